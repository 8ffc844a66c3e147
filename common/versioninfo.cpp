#include "common/versioninfo.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/version/version.h"

namespace {

// "情報の取得に失敗しました"
constexpr const char* kQueryFailed = "\x8F\xEE\x95\xF1\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94\x73\x82\xB5"
                                     "\x82\xDC\x82\xB5\x82\xBD";

constexpr const char* kKeyNames[] = {
    "Comments",
    "CompanyName",
    "FileDescription",
    "FileVersion",
    "InternalName",
    "LegalCopyright",
    "LegalTrademarks",
    "OriginalFilename",
    "PrivateBuild",
    "ProductName",
    "ProductVersion",
    "SpecialBuild",
    "Homepage",
};

// The first translation entry as eight hexadecimal digits: language, then code page.
std::optional<std::string> FirstTranslation(const platform::VersionResource& resource)
{
    std::optional<std::string> table = platform::QueryVersionValue(resource, "\\VarFileInfo\\Translation");
    if (!table || table->size() < 4)
        return std::nullopt;
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>((*table)[i])); };
    uint32_t language = byte(0) | (byte(1) << 8);
    uint32_t codePage = byte(2) | (byte(3) << 8);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04X%04X", language, codePage);
    return std::string(digits);
}

std::string UpToNul(const std::string& text, size_t limit)
{
    size_t nul = text.find('\0');
    std::string result = nul == std::string::npos ? text : text.substr(0, nul);
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

} // namespace

const char* VersionKeyName(int keyNumber)
{
    if (keyNumber < 0 || keyNumber >= static_cast<int>(std::size(kKeyNames)))
        return nullptr;
    return kKeyNames[keyNumber];
}

std::string GetVersionInfoText(int keyNumber)
{
    const platform::VersionResource* resource = platform::OwnVersionResource();
    if (platform::VersionResourceSize(resource) == 0)
        return {};
    std::optional<std::string> translation = FirstTranslation(*resource);
    if (!translation)
        throw std::runtime_error(kQueryFailed);
    const char* key = VersionKeyName(keyNumber);
    if (key == nullptr)
        return {};
    std::optional<std::string> value
        = platform::QueryVersionValue(*resource, "\\StringFileInfo\\" + *translation + "\\" + key);
    return value ? UpToNul(*value, value->size()) : std::string();
}

std::string GetVersionInfoText(VersionKey key)
{
    return GetVersionInfoText(static_cast<int>(key));
}

std::string GetFileVersionText()
{
    static std::optional<std::string> keptTranslation;
    const platform::VersionResource* resource = platform::OwnVersionResource();
    if (platform::VersionResourceSize(resource) == 0)
        return {};
    if (!keptTranslation) {
        keptTranslation = FirstTranslation(*resource);
        if (!keptTranslation)
            return {};
    }
    std::optional<std::string> value
        = platform::QueryVersionValue(*resource, "\\StringFileInfo\\" + *keptTranslation + "\\FileVersion");
    return value ? UpToNul(*value, 256) : std::string();
}
