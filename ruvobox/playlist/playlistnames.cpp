/*
 * Implements the playlist's window-free name and text rules as independent functions. They
 * classify names by extension, derive the grid's song name, shuffle a name list, split a hand-off
 * command line into tokens and a playlist file into lines, build playlist file text and a proposed
 * file name, and resolve the playlist folder. LowerAscii feeds the extension check, and randomness
 * comes in only through a TRandomSource, so a caller can pass a fixed sequence.
 */
#include "playlistnames.h"

#include <chrono>
#include <memory>
#include <random>
#include <utility>

#include "common/textroutines.h"
#include "platform/audio/songtypes.h"
#include "platform/fs/fs.h"
#include "ruvobox/playlist/playlisttexts.h"

namespace ruvobox {

std::string LowerAscii(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

namespace {

    // Every byte up to and including space counts as blank, so tabs, CR and LF separate hand-off
    // tokens too.
    bool IsBlank(char ch) { return static_cast<unsigned char>(ch) <= 0x20; }

} // namespace

bool IsMusicFileName(std::string_view path)
{
    return EntryKindOf(path) == TEntryKind::Song;
}

TEntryKind EntryKindOf(std::string_view path)
{
    const std::string ext = LowerAscii(platform::ExtractExtension(path));
    if (ext.empty())
        return TEntryKind::Other;
    // A substring search: ".wav" sits at 0, ".mp3" at 4 and ".txt" at 8, so a shorter extension
    // such as ".mp" matches at 4 as well.
    const size_t at = std::string_view(".wav.mp3.txt").find(ext);
    if (at == 0 || at == 4)
        return TEntryKind::Song;
    if (at == 8)
        return TEntryKind::Playlist;
    // The leading dot is dropped before asking the audio module; ext is known to be non-empty
    // here.
    if (platform::audio::IsSongFileSuffix(std::string_view(ext).substr(1)))
        return TEntryKind::Song;
    return TEntryKind::Other;
}

std::string SongNameOf(std::string_view path)
{
    std::string name = platform::ExtractFileName(path);
    // The dot is searched only after the folder is removed, so "song.live.mp3" becomes
    // "song.live".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

TRandomSource ClockSeededRandom()
{
    // The engine sits in a shared_ptr, so every copy of the returned function draws from one
    // continuing sequence.
    auto engine = std::make_shared<std::mt19937>(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return [engine](int n) {
        if (n <= 1)
            return 0;
        return std::uniform_int_distribution<int>(0, n - 1)(*engine);
    };
}

void ShuffleNames(
    std::vector<std::string>& names, std::vector<std::string>& order, const TRandomSource& random)
{
    const int n = static_cast<int>(names.size());
    if (n == 0)
        return;
    order.clear();
    for (int i = 1; i <= n; ++i)
        order.push_back(std::to_string(i));
    for (int b = n - 1; b >= 1; --b) {
        // c runs from 0 to b - 2 only, so entry b never stays where it is (b = 1 takes c = 0).
        const int c = b == 1 ? 0 : random(b - 1);
        std::swap(order[static_cast<size_t>(b)], order[static_cast<size_t>(c)]);
    }
    // Example with names A B C, where the draw for b = 2 gives 0: order ends as 2 3 1, and the
    // swaps (0,1), (1,2), (2,0) give A C B.
    for (int i = 0; i < n; ++i) {
        const int k = StrToIntLoose(order[static_cast<size_t>(i)]);
        if (k >= 1 && k <= n)
            std::swap(names[static_cast<size_t>(i)], names[static_cast<size_t>(k - 1)]);
    }
}

std::vector<std::string> HandOffTokens(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string rest = TrimBlanks(text);
    while (!rest.empty()) {
        std::string token;
        // A quoted token keeps its blanks and loses its quotes; "" yields an empty token.
        if (rest.front() == '"') {
            const size_t close = rest.find('"', 1);
            if (close == std::string::npos)
                break;
            token = rest.substr(1, close - 1);
            rest = TrimBlanks(std::string_view(rest).substr(close + 1));
        } else {
            size_t blank = 0;
            while (blank < rest.size() && !IsBlank(rest[blank]))
                ++blank;
            token = rest.substr(0, blank);
            rest = blank < rest.size() ? TrimBlanks(std::string_view(rest).substr(blank)) : "";
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // CR LF counts as one line end, so "a\r\n\nb" gives "a", "" and "b"; a final line end adds
        // no empty line.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string PlaylistFileText(const std::vector<std::string>& paths, std::string_view programFolder)
{
    std::string text;
    for (const std::string& path : paths) {
        text += platform::RelativePath(path, programFolder);
        text += "\r\n";
    }
    return text;
}

std::string ProposePlaylistPath(std::string_view folder, std::string_view date8,
    const std::function<bool(const std::string&)>& exists)
{
    const std::string stem = "MyPlayList" + std::string(date8);
    std::string name = stem + ".txt";
    // The first retry is "(2)", and the search continues until exists answers false.
    for (int counter = 2; exists(platform::JoinPath(folder, name)); ++counter)
        name = stem + "(" + std::to_string(counter) + ").txt";
    return platform::JoinPath(folder, name);
}

std::string ResolvePlaylistFolder(std::string_view setting, std::string_view programFolder)
{
    const std::string trimmed = TrimBlanks(setting);
    std::string folder;
    if (setting.empty())
        folder = platform::JoinPath(programFolder, "PlayList");
    else if (platform::IsAbsolutePath(trimmed))
        folder = trimmed;
    else
        folder = platform::JoinPath(programFolder, trimmed);
    // A slash is added only when missing, so callers can append a file name directly.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string UnprocessableNameText(std::string_view path)
{
    // The path comes first, then a colon and CR LF, then the fixed refusal text.
    return std::string(path) + ":\r\n" + playlisttexts::kUnprocessableNameText;
}

} // namespace ruvobox
