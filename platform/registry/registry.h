#pragma once

// A registry store of our own: three hives (machine, user, classes), each kept as a text file
// in the registry folder ($XDG_CONFIG_HOME/Ruvobox/registry/, by default
// ~/.config/Ruvobox/registry/). Keys form a tree under each hive's root and hold string values
// (the unnamed value is a key's default value). Key and value names are ANSI text (CP932),
// compared without regard to ASCII case, as the system this stands in for does; "\" separates
// the steps of a key path, and a leading "\" is allowed. Data is ANSI text stored byte for byte.
//
// A hive file that does not exist yet is seeded with the keys that an installed system has
// (the AutoPlay event and handlers keys, the user's default-selection key). Every change is
// written at once, by replacing the hive's file safely. A damaged hive file is kept aside as
// "<name>.bad" (".bad.1" ... when that exists), the hive starts again from the seed, and a
// notice says so; a hive file that cannot be read is left alone and its hive refuses writes.

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };

// A key or value that could not be written (the hive file could not be replaced, the hive is
// not writable, the key does not exist, or a name is invalid). The message is ANSI text.
class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The AutoPlay keys of an installed system, relative to their hive's root.
inline constexpr char kAutoPlayEventHandlersKey[]
    = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\EventHandlers";
inline constexpr char kAutoPlayHandlersKey[]
    = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\Handlers";
inline constexpr char kAutoPlayDefaultSelectionKey[]
    = "Software\\Microsoft\\Windows\\CurrentVersion\\"
      "Explorer\\AutoplayHandlers\\EventHandlersDefaultSelection";
// The event of an audio CD arriving in a drive.
inline constexpr char kAudioCdArrivalEvent[] = "PlayCDAudioOnArrival";

// The registry folder (host path, ending with "/"): $XDG_CONFIG_HOME/Ruvobox/registry/, with
// $HOME/.config when XDG_CONFIG_HOME is unset, empty or relative.
std::string DefaultRegistryFolder();

// One key of a hive file: its path below the root ("" for the root) and its values in order.
struct RegistryKeyRecord
{
    std::string path;
    std::vector<std::pair<std::string, std::string>> values; // name ("" = default), data
};

// The name a hive file gives its root ("HKEY_LOCAL_MACHINE", ...).
std::string_view RegistryRootName(RegistryRoot root);
// Reads a hive file's text: a signature line, then "[<root>\<path>]" lines, each followed by
// its values ("name"="data", @="data" for the default value; "\\", "\"", "\n", "\r" and
// "\xHH" escapes); blank lines and lines starting with ";" are ignored. nullopt, with the line
// and the reason in error, when the text is not such a file or names another root.
std::optional<std::vector<RegistryKeyRecord>> ParseHiveText(
    std::string_view text, RegistryRoot root, std::string* error = nullptr);
// The hive file text of the keys (every key gets its own section, in the order given).
std::string FormatHiveText(const std::vector<RegistryKeyRecord>& keys, RegistryRoot root);

// The store of one registry folder. Hives are read when first used, so each accessor sees what
// the files hold at that time. Not shared between threads.
class Registry
{
public:
    // folder: host path of the registry folder (created, private, on the first write).
    explicit Registry(std::string folder = DefaultRegistryFolder());
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    bool KeyExists(RegistryRoot root, std::string_view path);
    bool ValueExists(RegistryRoot root, std::string_view path, std::string_view name);
    // The data of a value; nullopt when the key or the value is missing.
    std::optional<std::string> Value(
        RegistryRoot root, std::string_view path, std::string_view name);
    // The data of a value; the empty string when the key or the value is missing.
    std::string ReadString(RegistryRoot root, std::string_view path, std::string_view name);
    // Names of the key's direct subkeys and of its values, in stored order.
    std::vector<std::string> SubKeyNames(RegistryRoot root, std::string_view path);
    std::vector<std::string> ValueNames(RegistryRoot root, std::string_view path);

    // Creates the key and its missing parents. Throws RegistryError when it cannot be stored.
    void CreateKey(RegistryRoot root, std::string_view path);
    // Sets a value of an existing key (replacing one of the same name in its place). Throws
    // RegistryError when the key is missing or the change cannot be stored.
    void WriteString(
        RegistryRoot root, std::string_view path, std::string_view name, std::string_view data);
    // Removes a value; false when there was none. Throws RegistryError when it cannot be stored.
    bool DeleteValue(RegistryRoot root, std::string_view path, std::string_view name);
    // Removes a key with everything below it; false when there was none (or path is the root).
    // Throws RegistryError when it cannot be stored.
    bool DeleteKey(RegistryRoot root, std::string_view path);

    // What went wrong with hive files while loading them (damaged files kept aside, unreadable
    // files, seeds that could not be stored), as ANSI text, one line each.
    const std::vector<std::string>& Notices() const { return m_notices; }
    // The host path of a hive's file.
    std::string HiveFilePath(RegistryRoot root) const;

private:
    struct Node;
    struct Hive;
    std::string m_folder;
    std::array<std::unique_ptr<Hive>, 3> m_hives;
    std::vector<std::string> m_notices;

    static void Collect(
        const Node& node, const std::string& path, std::vector<RegistryKeyRecord>& out);
    Hive& Loaded(RegistryRoot root);
    Node* Find(RegistryRoot root, std::string_view path);
    void Save(RegistryRoot root, Hive& hive);
};

} // namespace platform
