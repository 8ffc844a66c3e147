// A song file from outside: the picture its tags carry, whatever kind of file it turns out to be.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ruvobox/images/embeddedart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto picture = ruvobox::ReadEmbeddedPictureBytes(bytes))
        ruvobox::PictureExtension(picture->mimeType);
    return 0;
}
