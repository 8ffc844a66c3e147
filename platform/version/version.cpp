#include "platform/version/version.h"


namespace platform {
namespace {

    struct Override
    {
        bool isActive = false;
        const VersionResource* resource = nullptr;
    };
    Override g_override;

    bool EqualsIgnoringCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
            char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
            if (x != y)
                return false;
        }
        return true;
    }

} // namespace

const VersionResource* OwnVersionResource()
{
    if (g_override.isActive)
        return g_override.resource;
    return &BuiltInVersionResource();
}

void SetOwnVersionResource(const VersionResource* resource)
{
    g_override = Override { true, resource };
}

void ResetOwnVersionResource()
{
    g_override = Override {};
}

size_t VersionResourceSize(const VersionResource* resource)
{
    if (resource == nullptr)
        return 0;
    size_t size = 64 + resource->translations.size() * 4;
    for (const auto& [id, table] : resource->stringTables) {
        size += id.size() + 8;
        for (const auto& [key, value] : table)
            size += key.size() + value.size() + 8;
    }
    return size;
}

std::optional<std::string> QueryVersionValue(const VersionResource& resource, std::string_view path)
{
    if (EqualsIgnoringCase(path, "\\VarFileInfo\\Translation")) {
        if (resource.translations.empty())
            return std::nullopt;
        std::string bytes;
        for (uint32_t entry : resource.translations) {
            for (int shift = 0; shift < 32; shift += 8)
                bytes += static_cast<char>((entry >> shift) & 0xFF);
        }
        return bytes;
    }
    constexpr std::string_view prefix = "\\StringFileInfo\\";
    if (path.size() <= prefix.size() || !EqualsIgnoringCase(path.substr(0, prefix.size()), prefix))
        return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    size_t slash = rest.find('\\');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view tableId = rest.substr(0, slash);
    std::string_view key = rest.substr(slash + 1);
    for (const auto& [id, table] : resource.stringTables) {
        if (!EqualsIgnoringCase(id, tableId))
            continue;
        for (const auto& [name, value] : table) {
            if (EqualsIgnoringCase(name, key))
                return value;
        }
    }
    return std::nullopt;
}

} // namespace platform
