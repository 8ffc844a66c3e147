// Feeds outside bytes to the local CD database document (as a whole file and as the text
// of an entry read back), to ParseInfoKeys, SplitTrackTitle and MakeSongId. The first byte
// picks the section looked up and written; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/cdtrack.h"
#include "ruvobox/cdinfo/localdb.h"
#include "ruvobox/cdinfo/localdbfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kSections[] = { "1700", "N65C500DF9079CB00", "abcd", "[x]", "" };
    const std::string_view section = kSections[data[0] % 5];
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);

    const TLocalDbFile lookup(content, section);
    if (const auto index = lookup.FindSection(section)) {
        (void)lookup.SectionValues(*index);
        (void)lookup.Value(*index, "numplay");
    }

    // Values reach the document on one line (SaveToLocalDb sees to that).
    std::string value = content.substr(0, 64);
    for (char& c : value) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    TLocalDbFile file(content);
    file.SetValue(section, "title", value);
    file.SetValue(section, "0", "a / b");
    // What is written reads back to the same document.
    const std::string written = file.Serialize();
    if (TLocalDbFile(written).Serialize() != written)
        __builtin_trap();

    const TInfoKeys keys = ParseInfoKeys(content);
    (void)keys;
    std::string title, artist;
    SplitTrackTitle(content, "artist", title, artist);
    (void)MakeSongId(content, 0);
    return 0;
}
