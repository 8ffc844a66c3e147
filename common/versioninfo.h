#pragma once

// The program's own version information (from the version table the build generates).

#include <string>

// The keys of the version string table, by number.
enum class VersionKey {
    Comments = 0,
    CompanyName = 1,
    FileDescription = 2,
    FileVersion = 3,
    InternalName = 4,
    LegalCopyright = 5,
    LegalTrademarks = 6,
    OriginalFilename = 7,
    PrivateBuild = 8,
    ProductName = 9,
    ProductVersion = 10,
    SpecialBuild = 11,
    Homepage = 12,
};

// "Comments", ..., "Homepage"; nullptr outside 0..12.
const char* VersionKeyName(int keyNumber);

// The value of key number keyNumber (0-12) for the first translation of the resource; empty
// when the program has no version resource, the key has no value or the number is out of
// range. Throws std::runtime_error("情報の取得に失敗しました", ANSI) when the resource has
// no translation table.
std::string GetVersionInfoText(int keyNumber);
std::string GetVersionInfoText(VersionKey key);

// The "FileVersion" value, at most 256 characters; empty when there is none. The translation
// is looked up on the first successful call and kept for the rest of the process.
std::string GetFileVersionText();
