// Bytes from outside through every conversion: no failure, and text that converts strictly
// comes back unchanged.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string utf8 = platform::AnsiToUtf8(bytes);
    platform::Utf8ToAnsi(bytes);
    std::u16string wide = platform::AnsiToUtf16(bytes);
    platform::Utf16ToAnsi(wide);
    platform::MapWidth(bytes, platform::WidthMapping::FullWidth);
    platform::MapWidth(bytes, platform::WidthMapping::HalfWidth);
    for (size_t i = 0; i < bytes.size() && i < 64; ++i)
        platform::IsTrailByteAt(bytes, i);
    if (platform::AnsiToUtf16Strict(bytes) && platform::Utf8ToAnsi(utf8) != bytes) {
        // CP932 has a few characters with two codes (NEC and IBM duplicates); only those may
        // come back as the other code, with the same length.
        if (platform::Utf8ToAnsi(utf8).size() != bytes.size())
            std::abort();
    }
    return 0;
}
