// Cue sheets from outside: parse, lay out against made-up file sizes, encode the CD-Text;
// and WAVE file headers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/drives/cdtextencoder.h"
#include "platform/drives/cuesheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The same bytes as the head of a WAVE file named by a sheet.
    platform::FindWaveData(bytes, static_cast<int64_t>(size));
    auto sheet = platform::ParseCueSheet(bytes);
    if (!sheet)
        return 0;
    // Files of a few sizes, including an empty one and an odd one.
    std::vector<int64_t> sizes;
    for (size_t i = 0; i < sheet->files.size(); ++i)
        sizes.push_back(i % 3 == 0 ? 3000 * 2352 : i % 3 == 1 ? 0 : 1234567);
    platform::LayOutDisc(*sheet, sizes);

    platform::CdTextContent content;
    content.firstTrack = sheet->tracks.front().number;
    content.lastTrack = sheet->tracks.back().number;
    auto add = [&](int index, std::string platform::CueText::*field) {
        content.strings[index].push_back(sheet->text.*field);
        for (const auto& t : sheet->tracks)
            content.strings[index].push_back(t.text.*field);
    };
    add(0, &platform::CueText::title);
    add(1, &platform::CueText::performer);
    add(2, &platform::CueText::songwriter);
    add(5, &platform::CueText::message);
    content.strings[14].push_back(sheet->catalog);
    for (const auto& t : sheet->tracks)
        content.strings[14].push_back(t.isrc);
    platform::EncodeCdText(content);
    return 0;
}
