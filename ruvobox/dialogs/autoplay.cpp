#include "ruvobox/dialogs/autoplay.h"

#include <climits>
#include <cstdlib>

#include <unistd.h>

#include "platform/drives/drives.h"
#include "platform/fs/fs.h"
#include "platform/registry/hostfile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

using platform::Registry;
using platform::RegistryRoot;

namespace {

std::string EventKey()
{
    return std::string(platform::kAutoPlayEventHandlersKey) + "\\" + platform::kAudioCdArrivalEvent;
}
std::string HandlersKey() { return platform::kAutoPlayHandlersKey; }
std::string HandlerKey() { return HandlersKey() + "\\" + kAutoPlayHandlerName; }
std::string IdentifierKey() { return kAutoPlayProgId; }
std::string CommandKey() { return IdentifierKey() + "\\shell\\" + kAutoPlayVerb + "\\command"; }
std::string DefaultSelectionKey() { return platform::kAutoPlayDefaultSelectionKey; }
std::string SavedDefaultKey() { return DefaultSelectionKey() + "\\" + kAutoPlaySavedDefaultName; }

// The registry accessor of one operation: its notices go to the host when it is freed, also
// when the operation ends by an error.
class TAccessor
{
public:
    explicit TAccessor(const TAutoPlayHost& host)
        : m_host(host)
        , m_registry(
              host.registryFolder.empty() ? platform::DefaultRegistryFolder() : host.registryFolder)
    {
    }
    ~TAccessor()
    {
        if (!m_host.report)
            return;
        for (const auto& notice : m_registry.Notices())
            m_host.report(notice);
    }
    Registry& operator*() { return m_registry; }
    Registry* operator->() { return &m_registry; }

private:
    const TAutoPlayHost& m_host;
    Registry m_registry;
};

// The run that made a registration, kept beside the handler's values so that a later start
// can tell a leftover of a run that never reached its end (killed, display lost) from an
// installer's registration, which carries no mark.
struct TOwner
{
    std::string host; // host name
    std::string boot; // the kernel's boot id
    std::string process; // process id, decimal
    std::string start; // the process's start, in clock ticks since boot, decimal
    bool operator==(const TOwner&) const = default;
};

constexpr const char* kOwnerValues[] = { "OwnerHost", "OwnerBoot", "OwnerProcess", "OwnerStart" };

std::string FirstLine(std::optional<std::string> text)
{
    if (!text)
        return {};
    return text->substr(0, text->find('\n'));
}

bool IsDecimal(std::string_view text)
{
    return !text.empty() && text.size() < 20
        && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The start of a running process (field 22 of its stat line), empty when it does not run or
// is a zombie.
std::string ProcessStart(const std::string& process)
{
    const std::string stat = FirstLine(platform::hostfile::Read("/proc/" + process + "/stat"));
    // The command name in parentheses may hold blanks and parentheses: fields count after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::vector<std::string_view> fields;
    std::string_view rest = std::string_view(stat).substr(close + 1);
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const size_t end = rest.find(' ');
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // fields[0] is the state (field 3), so field 22 is fields[19].
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return {};
    return std::string(fields[19]);
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string BootId()
{
    return FirstLine(platform::hostfile::Read("/proc/sys/kernel/random/boot_id"));
}

// This run; nullopt when the system does not tell enough to mark it.
std::optional<TOwner> ThisRun()
{
    TOwner owner { HostName(), BootId(), std::to_string(::getpid()), {} };
    owner.start = ProcessStart(owner.process);
    if (owner.host.empty() || owner.boot.empty() || owner.start.empty())
        return std::nullopt;
    return owner;
}

// The mark of the registration, nullopt when it has none.
std::optional<TOwner> MarkOf(Registry& reg, const std::string& handlerKey)
{
    if (!reg.ValueExists(RegistryRoot::LocalMachine, handlerKey, "OwnerProcess"))
        return std::nullopt;
    TOwner owner;
    std::string* fields[] = { &owner.host, &owner.boot, &owner.process, &owner.start };
    for (size_t i = 0; i < 4; ++i)
        *fields[i] = reg.ReadString(RegistryRoot::LocalMachine, handlerKey, kOwnerValues[i]);
    return owner;
}

// Whether the run that made the mark has ended. A run on another machine sharing these files
// cannot be asked and counts as running.
bool HasEnded(const TOwner& owner)
{
    if (owner.host != HostName())
        return false;
    if (owner.boot != BootId() || !IsDecimal(owner.process))
        return true;
    const std::string start = ProcessStart(owner.process);
    return start.empty() || start != owner.start;
}

void TellDesktop(const TAutoPlayHost& host, Registry& registry)
{
    for (const auto& notice : platform::NotifyAssociationsChanged(registry, host.desktop)) {
        if (host.report)
            host.report(notice);
    }
}

} // namespace

TAutoPlayHost TAutoPlayHost::FromEnvironment()
{
    TAutoPlayHost host;
    host.programPath = platform::ExecutablePath();
    host.desktop = platform::DesktopFolders::FromEnvironment();
    return host;
}

bool IsAutoPlayRegistered(const TAutoPlayHost& host, bool* isDefault)
{
    TAccessor reg(host);
    const bool listed
        = reg->ValueExists(RegistryRoot::LocalMachine, EventKey(), kAutoPlayHandlerName);
    const bool handler = reg->KeyExists(RegistryRoot::LocalMachine, HandlerKey());
    const bool identifier = reg->KeyExists(RegistryRoot::ClassesRoot, IdentifierKey());
    const auto mark = handler ? MarkOf(*reg, HandlerKey()) : std::nullopt;
    if (reg->KeyExists(RegistryRoot::CurrentUser, DefaultSelectionKey()) && isDefault != nullptr) {
        *isDefault = reg->ReadString(RegistryRoot::CurrentUser, DefaultSelectionKey(),
                         platform::kAudioCdArrivalEvent)
            == kAutoPlayHandlerName;
    }
    // A leftover of a run that has ended is not complete: this start makes it its own and
    // takes it back at its end.
    return listed && handler && identifier && !(mark && HasEnded(*mark));
}

void RegisterAutoPlay(const TAutoPlayHost& host, bool makeDefault)
{
    TAccessor reg(host);
    // Marked as this run's unless it is complete already and an installer's (unmarked) or
    // another running jukebox's.
    const bool complete
        = reg->ValueExists(RegistryRoot::LocalMachine, EventKey(), kAutoPlayHandlerName)
        && reg->KeyExists(RegistryRoot::LocalMachine, HandlerKey())
        && reg->KeyExists(RegistryRoot::ClassesRoot, IdentifierKey());
    const auto mark = MarkOf(*reg, HandlerKey());
    const auto thisRun = ThisRun();
    const bool markAsOurs
        = thisRun && (!complete || (mark && (*mark == *thisRun || HasEnded(*mark))));
    if (reg->KeyExists(RegistryRoot::LocalMachine, EventKey()))
        reg->WriteString(RegistryRoot::LocalMachine, EventKey(), kAutoPlayHandlerName, "");
    if (reg->KeyExists(RegistryRoot::LocalMachine, HandlersKey())) {
        const std::string key = HandlerKey();
        reg->CreateKey(RegistryRoot::LocalMachine, key);
        // The mark comes before the values that may complete the registration, so that no
        // complete registration of ours is ever without it.
        if (markAsOurs) {
            const std::string* fields[]
                = { &thisRun->host, &thisRun->boot, &thisRun->process, &thisRun->start };
            for (size_t i = 0; i < 4; ++i)
                reg->WriteString(RegistryRoot::LocalMachine, key, kOwnerValues[i], *fields[i]);
        }
        reg->WriteString(RegistryRoot::LocalMachine, key, "Action", kAutoPlayAction);
        reg->WriteString(RegistryRoot::LocalMachine, key, "DefaultIcon", host.programPath + ",1");
        reg->WriteString(RegistryRoot::LocalMachine, key, "InvokeProgID", kAutoPlayProgId);
        reg->WriteString(RegistryRoot::LocalMachine, key, "InvokeVerb", kAutoPlayVerb);
        reg->WriteString(RegistryRoot::LocalMachine, key, "Provider", kAutoPlayProvider);
    }
    if (!reg->KeyExists(RegistryRoot::ClassesRoot, IdentifierKey())) {
        reg->CreateKey(RegistryRoot::ClassesRoot, IdentifierKey());
        reg->CreateKey(RegistryRoot::ClassesRoot, CommandKey());
        reg->WriteString(
            RegistryRoot::ClassesRoot, CommandKey(), "", "\"" + host.programPath + "\" \"%L\"");
    }
    if (makeDefault && reg->KeyExists(RegistryRoot::CurrentUser, DefaultSelectionKey())) {
        const std::string current = reg->ReadString(
            RegistryRoot::CurrentUser, DefaultSelectionKey(), platform::kAudioCdArrivalEvent);
        if (!current.empty() && current != kAutoPlayHandlerName) {
            reg->CreateKey(RegistryRoot::CurrentUser, SavedDefaultKey());
            reg->WriteString(RegistryRoot::CurrentUser, SavedDefaultKey(), "", current);
        }
        reg->WriteString(RegistryRoot::CurrentUser, DefaultSelectionKey(),
            platform::kAudioCdArrivalEvent, kAutoPlayHandlerName);
    }
    TellDesktop(host, *reg);
}

void UnregisterAutoPlay(const TAutoPlayHost& host)
{
    TAccessor reg(host);
    if (reg->KeyExists(RegistryRoot::LocalMachine, EventKey()))
        reg->DeleteValue(RegistryRoot::LocalMachine, EventKey(), kAutoPlayHandlerName);
    if (reg->KeyExists(RegistryRoot::LocalMachine, HandlersKey()))
        reg->DeleteKey(RegistryRoot::LocalMachine, HandlerKey());
    if (reg->KeyExists(RegistryRoot::ClassesRoot, IdentifierKey()))
        reg->DeleteKey(RegistryRoot::ClassesRoot, IdentifierKey());
    if (reg->KeyExists(RegistryRoot::CurrentUser, DefaultSelectionKey())) {
        const auto event = platform::kAudioCdArrivalEvent;
        if (reg->ReadString(RegistryRoot::CurrentUser, DefaultSelectionKey(), event)
            == kAutoPlayHandlerName)
            reg->WriteString(RegistryRoot::CurrentUser, DefaultSelectionKey(), event, "");
        if (reg->KeyExists(RegistryRoot::CurrentUser, SavedDefaultKey())) {
            reg->WriteString(RegistryRoot::CurrentUser, DefaultSelectionKey(), event,
                reg->ReadString(RegistryRoot::CurrentUser, SavedDefaultKey(), ""));
        }
    }
    TellDesktop(host, *reg);
}

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiUpper(text[i]) != AsciiUpper(prefix[i]))
            return false;
    }
    return true;
}

// Percent-decoding of a URI part; nullopt for a malformed escape or an escaped NUL.
std::optional<std::string> PercentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = platform::HexDigitValue(text[i + 1]);
        const int low = platform::HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// An absolute path with "//", "." and ".." steps and a trailing "/" removed; nullopt for a
// path that is not absolute.
std::optional<std::string> NormalPath(std::string_view path)
{
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    std::vector<std::string_view> steps;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view step = path.substr(start, slash - start);
        start = slash + 1;
        if (step.empty() || step == ".")
            continue;
        if (step == "..") {
            if (!steps.empty())
                steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    std::string out;
    for (auto step : steps) {
        out += '/';
        out += step;
    }
    return out.empty() ? std::string("/") : out;
}

// The path an argument names: a cdda URI's device, a file URI's path, or a plain path.
std::optional<std::string> ArgumentPath(std::string_view argument)
{
    if (StartsWithNoCase(argument, "cdda://")) {
        auto rest = PercentDecoded(argument.substr(7));
        if (!rest)
            return std::nullopt;
        if (!rest->empty() && (*rest)[0] == '/')
            return NormalPath(*rest);
        const size_t slash = rest->find('/');
        const std::string device = rest->substr(0, slash);
        // Only the disc itself ("cdda://sr0" or "cdda://sr0/"), not a track inside it.
        if (slash != std::string::npos && slash + 1 != rest->size())
            return std::nullopt;
        if (device.empty() || device == "." || device == "..")
            return std::nullopt;
        for (char c : device) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
            if (!plain)
                return std::nullopt;
        }
        return "/dev/" + device;
    }
    if (StartsWithNoCase(argument, "file://")) {
        std::string_view rest = argument.substr(7);
        if (StartsWithNoCase(rest, "localhost/"))
            rest.remove_prefix(9);
        auto decoded = PercentDecoded(rest);
        if (!decoded)
            return std::nullopt;
        return NormalPath(*decoded);
    }
    return NormalPath(argument);
}

// "E:", "e:\", "E:/" as a drive letter.
std::optional<char> DriveLetterOf(std::string_view argument)
{
    if (argument.size() < 2 || argument.size() > 3 || argument[1] != ':')
        return std::nullopt;
    const char letter = AsciiUpper(argument[0]);
    if (letter < 'A' || letter > 'Z')
        return std::nullopt;
    if (argument.size() == 3 && argument[2] != '\\' && argument[2] != '/')
        return std::nullopt;
    return letter;
}

std::optional<std::string> Resolved(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

} // namespace

std::optional<char> HandlerStartDrive(
    std::string_view argument, const std::vector<TCdDriveIdentity>& drives)
{
    if (auto letter = DriveLetterOf(argument)) {
        for (const auto& drive : drives) {
            if (AsciiUpper(drive.letter) == *letter)
                return AsciiUpper(drive.letter);
        }
        return std::nullopt;
    }
    auto path = ArgumentPath(argument);
    if (!path || *path == "/")
        return std::nullopt;
    for (const auto& drive : drives) {
        auto devicePath = NormalPath(drive.devicePath);
        if (devicePath && *devicePath == *path)
            return AsciiUpper(drive.letter);
    }
    return std::nullopt;
}

std::optional<char> HandlerStartDrive(std::string_view argument, const platform::DriveTable& table)
{
    std::vector<TCdDriveIdentity> drives;
    for (const auto& drive : table.Drives())
        drives.push_back({ drive->Letter(), drive->DevicePath() });
    if (auto letter = HandlerStartDrive(argument, drives))
        return letter;
    auto path = ArgumentPath(argument);
    if (!path)
        return std::nullopt;
    auto resolved = Resolved(*path);
    if (!resolved)
        return std::nullopt;
    for (auto& drive : drives) {
        if (auto real = Resolved(drive.devicePath))
            drive.devicePath = *real;
    }
    return HandlerStartDrive(*resolved, drives);
}
