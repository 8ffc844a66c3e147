#pragma once

// INI files as the system stores them: CP932 text (UTF-8 with a byte-order mark when a value
// holds characters CP932 lacks), CR LF line breaks, section and key names
// matched without regard to case, every written value in double quotes. The whole file is
// read on each call; writing rewrites it through a safe replace, keeping every byte of the
// other lines as it was. TIniEditor does many writes with one read and one replace.

#include <optional>
#include <string>
#include <string_view>

// The value read for a missing key when the caller gives no default.
inline constexpr const char* IniMissingValue = "ER";

// The value of key in section; the default (or "ER" for an empty default) when the file or
// the key is missing. A value in double quotes comes back without them.
std::string IniReadString(std::string_view fileName, std::string_view section, std::string_view key,
    std::string_view defaultValue);

// Stores value in double quotes under section and key. A missing file is created (with its
// folders) only when createIfMissing is set. A read-only file is written only after the user
// agrees (ConfirmWritable). True when the value is stored; false when nothing was written:
// quietly for a missing file or a refusal, with errorText set when the file could not be read
// or written (the old file then stays as it was).
bool IniWriteString(std::string_view fileName, std::string_view section, std::string_view key,
    std::string_view value, bool createIfMissing, std::string* errorText = nullptr);

// An INI file opened for many writes: read once by Open, changed in memory by WriteString
// (each with exactly IniWriteString's effect on the text), stored by Save with one safe
// replace. Until Save succeeds the file on disk is untouched.
class TIniEditor
{
public:
    // IniWriteString's first steps: a missing file is nullopt (quietly) unless createIfMissing
    // is set, then it starts empty and is created, folders too, by Save; a read-only file is
    // nullopt when the user refuses (ConfirmWritable); an unreadable one is nullopt with
    // errorText set.
    static std::optional<TIniEditor> Open(
        std::string_view fileName, bool createIfMissing, std::string* errorText = nullptr);

    // Stores value in double quotes under section and key, in memory.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // IniReadString on the text in memory.
    std::string ReadString(
        std::string_view section, std::string_view key, std::string_view defaultValue) const;

    // Writes the text with one safe replace; an existing file whose text did not change is not
    // written again. False with errorText set when the folder or the file could not be
    // written; the old file then stays as it was.
    bool Save(std::string* errorText = nullptr);

private:
    TIniEditor(std::string fileName, std::string content, bool exists);

    std::string m_fileName;
    std::string m_content;
    bool m_exists = false; // the file was there when opened
    bool m_changed = false; // some write changed the text
};

// True when the file does not exist or may be written; for a read-only file asks the user and,
// on OK, makes it writable.
bool ConfirmWritable(std::string_view fileName);

// The same on INI text in memory. IniFindValue gives the stored value as written (blanks
// around it removed, quotes kept); nullopt when the section or key is missing.
std::optional<std::string> IniFindValue(
    std::string_view content, std::string_view section, std::string_view key);
// The text with key set to storedValue (written as given) in section: the key's line is
// rewritten in place, a new key goes after the last line of its section, a new section at
// the end. Line breaks inside the names and the value become spaces.
std::string IniSetValue(std::string_view content, std::string_view section, std::string_view key,
    std::string_view storedValue);
