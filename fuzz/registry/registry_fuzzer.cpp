// Registry hive files, mimeapps.list texts and handler-start arguments from outside: reading
// must not fail, a hive read back from its own text must be the same, and setting the default
// application twice must give the same text as setting it once.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/associations.h"
#include "platform/registry/registry.h"
#include "ruvobox/dialogs/autoplay.h"

namespace {

bool SameRecords(const std::vector<platform::RegistryKeyRecord>& a,
    const std::vector<platform::RegistryKeyRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].values != b[i].values)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    using platform::RegistryRoot;
    for (auto root :
        { RegistryRoot::LocalMachine, RegistryRoot::CurrentUser, RegistryRoot::ClassesRoot }) {
        auto records = platform::ParseHiveText(text, root);
        if (!records)
            continue;
        auto again = platform::ParseHiveText(platform::FormatHiveText(*records, root), root);
        if (!again || !SameRecords(*records, *again))
            std::abort();
    }

    const char type[] = "x-content/audio-cdda";
    const char id[] = "ruvobox-autoplay-h.desktop";
    const std::string set = platform::SetDefaultApplication(text, type, id);
    if (platform::SetDefaultApplication(set, type, id) != set)
        std::abort();
    const std::string removed = platform::RemoveDefaultApplication(set, type, id);
    if (platform::RemoveDefaultApplication(removed, type, id) != removed)
        std::abort();

    const std::vector<TCdDriveIdentity> drives = { { 'D', "/dev/sr0" }, { 'E', "/tmp/VirtualCD" } };
    HandlerStartDrive(text, drives);
    platform::ExecFromCommand(text);
    return 0;
}
