// READ TOC answers from a drive: the first byte chooses the parser, the rest is the answer,
// held in a buffer of exactly its size so a read past it is caught.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ruvotrax/discinfo.h"
#include "ruvotrax/ruvotrax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> answer(data + 1, data + size);
    ruvotrax::DiscInfo disc;
    if (data[0] & 1) {
        ruvotrax::ParseToc(disc, answer.data(), answer.size());
        ruvotrax::ParseCdText(disc, answer.data(), answer.size());
    } else {
        ruvotrax::ParseCdText(disc, answer.data(), answer.size());
        if (answer.size() >= 4 && answer[2] == 1)
            ruvotrax::ParseToc(disc, answer.data(), answer.size());
    }
    ruvotrax::FormatDiscReport(disc);
    return 0;
}
