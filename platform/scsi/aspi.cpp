#include "platform/scsi/aspi.h"

#include <dlfcn.h>

namespace platform {

std::optional<AspiEntryPoints> LoadAspiLibrary(const char* name)
{
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::nullopt;
    AspiEntryPoints entry;
    entry.getSupportInfo = reinterpret_cast<AspiSupportInfoFn>(::dlsym(library, "GetASPI32SupportInfo"));
    entry.sendCommand = reinterpret_cast<AspiSendCommandFn>(::dlsym(library, "SendASPI32Command"));
    if (!entry.getSupportInfo || !entry.sendCommand) {
        ::dlclose(library);
        return std::nullopt;
    }
    return entry;
}

} // namespace platform
