// The hive reader on deep key paths, in one run beside a rescan splitter:
//  - ruvobox: ParseHiveText, which splits a key path in one pass and refuses a path deeper than
//    512 levels or longer than 32,767 bytes as damage;
//  - rescan: a splitter that decides for each "\" whether it is a separator by walking the path
//    from its start (a CP932 lead byte takes the next byte with it), the way a path is split when
//    each separator is checked on its own. It reads the whole path, however deep.
// Each case is a hive text with one key of the given depth (steps "k" and "ソ", whose second
// byte is 0x5C). Times are medians over the repetitions, in milliseconds.
//
//   registry_bench [repetitions]     (default 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// True when the "\" at index at is a separator: the bytes before it are walked from the start.
bool IsSeparatorAt(std::string_view path, size_t at)
{
    for (size_t i = 0; i < at; ++i) {
        if (IsLeadByte(static_cast<unsigned char>(path[i])))
            ++i;
        if (i == at)
            return false; // the "\" is a trail byte
    }
    return true;
}

size_t RescanSplit(std::string_view path)
{
    size_t steps = 1;
    for (size_t at = path.find('\\'); at != std::string_view::npos; at = path.find('\\', at + 1)) {
        if (IsSeparatorAt(path, at))
            ++steps;
    }
    return steps;
}

std::string KeyPath(size_t depth)
{
    std::string path;
    for (size_t i = 0; i < depth; ++i) {
        if (i > 0)
            path += '\\';
        path += i % 2 == 0 ? "k" : "\x83\x5C"; // ソ
    }
    return path;
}

template <typename Work> double MedianMs(int repetitions, Work work)
{
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("%-10s %10s %14s %12s %12s\n", "depth", "bytes", "ruvobox", "ruvobox ms", "rescan ms");
    for (size_t depth : { size_t { 500 }, size_t { 40000 }, size_t { 200000 } }) {
        const std::string path = KeyPath(depth);
        const std::string hive = "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_CURRENT_USER\\" + path
            + "]\n\"value\"=\"1\"\n";
        bool read = false;
        const double ours = MedianMs(repetitions, [&] {
            read = platform::ParseHiveText(hive, platform::RegistryRoot::CurrentUser).has_value();
        });
        size_t steps = 0;
        // The rescan of 200,000 levels takes minutes: it is timed once.
        const double peer = MedianMs(depth > 50000 ? 1 : repetitions, [&] { steps = RescanSplit(path); });
        if (steps != depth)
            std::fprintf(stderr, "rescan found %zu steps, not %zu\n", steps, depth);
        std::printf("%-10zu %10zu %14s %12.3f %12.1f\n", depth, hive.size(),
            read ? "read" : "refused", ours, peer);
    }
    return 0;
}
