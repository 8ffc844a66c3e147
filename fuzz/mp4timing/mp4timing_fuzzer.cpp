// The moov box of an MP4 file from outside: the timing of its sound track and the length it
// gives.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/audio/mp4timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto timing = platform::audio::ParseMp4Moov(bytes))
        timing->PlayingTicks();
    platform::audio::ParseMp4Moov(bytes, 2);
    return 0;
}
