// Bytes from outside through the caption RTF reader: no failure, sizes within their range, and
// any bytes escaped into a document come back as exactly their decoded text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/text.h"
#include "platform/ui/rtfreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& run : platform::ParseRtf(bytes)) {
        if (run.halfPoints < 1 || run.halfPoints > 3276 || run.rgb > 0xFFFFFF)
            std::abort();
    }
    std::u16string text;
    for (const auto& run :
        platform::ParseRtf("{\\rtf1\\ansicpg932 " + platform::RtfEscape(bytes) + "}"))
        text += run.text;
    if (text != platform::AnsiToUtf16(bytes))
        std::abort();
    return 0;
}
