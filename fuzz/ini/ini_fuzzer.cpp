// INI text from outside: reading must not fail, and a value just set must read back.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view content(reinterpret_cast<const char*>(data), size);
    const char* sections[] = { "A", "COMMON", "\x83\x5D", "" };
    for (const char* section : sections) {
        IniFindValue(content, section, "x");
        std::string updated = IniSetValue(content, section, "x", "\"v\"");
        std::optional<std::string> back = IniFindValue(updated, section, "x");
        if (*section != '\0' && (!back || *back != "\"v\""))
            std::abort();
    }
    return 0;
}
