// MCI command strings carry file names from outside (song paths), so the word splitter sees
// arbitrary bytes. Besides never failing on them, every word must come back unchanged after
// QuoteMciName and a second split: a quoted name can never turn into more than one word.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mci/commandstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::mci;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CommandWord> words;
    if (SplitCommandString(text, &words)) {
        for (const CommandWord& word : words) {
            std::vector<CommandWord> again;
            const std::string command = "status " + QuoteMciName(word.text) + " length";
            if (!SplitCommandString(command, &again) || again.size() != 3
                || again[1].text != word.text || !again[1].quoted)
                std::abort();
            uint32_t value = 0;
            ParseMciNumber(word.text, &value);
        }
    }
    // The input itself as a name.
    std::vector<CommandWord> named;
    if (!SplitCommandString("open " + QuoteMciName(text) + " alias music", &named)
        || named.size() != 4 || named[1].text != text)
        std::abort();
    return 0;
}
