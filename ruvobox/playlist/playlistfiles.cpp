/*
 * Brings songs from outside into the playlist: names from drops or the open dialog, folder scans,
 * playlist text files, the start-up command line and hand-off texts all end in
 * TPlaylist::AddSongFiles, mostly as one list per request so the playlist shows one refusal
 * message for it. Entries are turned into full paths, with relative lines taken against the
 * program folder and list files read and written through the platform's stored-text encoding. The
 * hooks supply the settings (CD mode, shuffle, subfolders, playlist folder) and the clock, and
 * dialogs go through the current dialog provider. In CD mode, saving, reloading the last list and
 * taking hand-offs do nothing.
 */
#include "playlistfiles.h"

#include <algorithm>
#include <utility>

#include "common/files.h"
#include "common/messagebox.h"
#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogprovider.h"
#include "ruvobox/playlist/gridcolumns.h"
#include "ruvobox/playlist/playlisttexts.h"

namespace ruvobox {
namespace {

    // A line of a list as a full path. In a list of ours in UTF-8 a "\" is part of a name (we
    // write "/" only); a list written on Windows uses it as the separator.
    std::string ListLinePath(const std::string& line, const std::string& programFolder)
    {
        // The line is tried as written first, so a name holding "\" is found when such a file or
        // folder exists; for example "music\a.mp3" is looked up as one name before it is tried as
        // "music/a.mp3".
        const std::string full = platform::ExpandPath(line, programFolder);
        if (platform::FileExists(full) || platform::FolderExists(full))
            return full;
        const std::string windows
            = platform::ExpandPath(platform::BackslashesAsSeparators(line), programFolder);
        // When neither reading exists, the first one is returned, and the caller's existence tests
        // drop it.
        return platform::FileExists(windows) || platform::FolderExists(windows) ? windows : full;
    }

} // namespace

// The random source starts seeded from the clock; SetRandomSource can replace it, for example to
// make the shuffle repeatable.
TPlaylistFiles::TPlaylistFiles(TPlaylist& playlist, TPlaylistFilesHooks hooks)
    : m_playlist(playlist)
    , m_hooks(std::move(hooks))
    , m_random(ClockSeededRandom())
{
}

void TPlaylistFiles::ShuffleNames(std::vector<std::string>& names)
{
    // An empty list draws nothing, so the shuffle order display is left as it was.
    if (names.empty())
        return;
    std::vector<std::string> order;
    // The free function reorders names in place and writes the order it drew into order, which
    // goes to the display hook.
    ruvobox::ShuffleNames(names, order, m_random);
    if (m_hooks.showShuffleOrder)
        m_hooks.showShuffleOrder(order);
}

void TPlaylistFiles::Dispatch(const std::vector<std::string>& names)
{
    std::vector<std::string> songs;
    std::vector<std::string> refused;
    for (const std::string& name : names) {
        // Each name is classed by EntryKindOf; Other entries are dropped without a message.
        switch (EntryKindOf(name)) {
        case TEntryKind::Song:
            songs.push_back(name);
            break;
        case TEntryKind::Playlist: {
            // A list's songs join the others, so that everything given at once stays in order.
            const std::vector<std::string> listed = PlaylistFileSongs(name, refused);
            songs.insert(songs.end(), listed.begin(), listed.end());
            break;
        }
        case TEntryKind::Other:
            break;
        }
    }
    // One call for all the entries, so the names refused by every list read here come up in a
    // single message.
    m_playlist.AddSongFiles(songs, refused);
}

bool TPlaylistFiles::AddNames(std::vector<std::string> names)
{
    // An empty list returns false before the shuffle, so no shuffle order is shown.
    if (names.empty())
        return false;
    // The shuffle runs on the entries as given: a playlist file among them moves as one entry and
    // its songs keep the list's own order.
    if (Ask(m_hooks.shuffle))
        ShuffleNames(names);
    Dispatch(names);
    return true;
}

std::vector<std::string> TPlaylistFiles::OpenMusicFiles(int filterIndex)
{
    platform::FileDialogOptions options;
    // Opened on the playlist filter, the dialog is for playlists and says so.
    options.title = filterIndex == 2 ? playlisttexts::kOpenPlaylistDialogTitle
                                     : playlisttexts::kOpenDialogTitle;
    options.filter = playlisttexts::kOpenFilter;
    options.filterIndex = filterIndex;
    options.multiSelect = true;
    // A missing result means Cancel, which gives an empty list.
    const auto chosen = platform::CurrentDialogProvider().OpenFile(options);
    if (!chosen)
        return {};
    return chosen->files;
}

bool TPlaylistFiles::AddMusicFolder()
{
    std::string start = m_folderDialogFolder;
    // The folder remembered from the last choice is used only if it still exists; an empty one, or
    // one equal to "c:\windows" in any case, falls back to the program folder.
    if (start.empty() || !platform::FolderExists(start) || LowerAscii(start) == "c:\\windows")
        start = m_hooks.programFolder;
    const auto chosen = platform::CurrentDialogProvider().BrowseFolder(
        playlisttexts::kFolderDialogTitle, playlisttexts::kFolderDialogStatus, start);
    if (!chosen) {
        // After Cancel the remembered folder is cleared, so the next dialog opens on the program
        // folder.
        m_folderDialogFolder.clear();
        return false;
    }
    // The chosen folder is remembered before the scan, so the next dialog opens there.
    m_folderDialogFolder = *chosen;
    const bool recurse = Ask(m_hooks.includeSubfolders);
    // Every kind of song in one pass: an album comes in its names' order, whatever mix of
    // formats it was ripped to.
    std::vector<std::string> listed;
    ListFiles(listed, *chosen, "", recurse, true);
    std::vector<std::string> files;
    for (std::string& file : listed) {
        // Only music names are kept; moving them out leaves the entries of listed empty, which is
        // harmless because listed is not read again.
        if (IsMusicFileName(file))
            files.push_back(std::move(file));
    }
    m_playlist.AddSongFiles(files);
    return true;
}

void TPlaylistFiles::LoadPlaylistFile(const std::string& path)
{
    std::vector<std::string> refused;
    const std::vector<std::string> songs = PlaylistFileSongs(path, refused);
    m_playlist.AddSongFiles(songs, refused);
}

std::vector<std::string> TPlaylistFiles::PlaylistFileSongs(
    const std::string& path, std::vector<std::string>& refused)
{
    std::vector<std::string> songs;
    // A missing or unreadable list gives no songs and no refusals.
    if (!platform::FileExists(path))
        return songs;
    const auto content = platform::ReadWholeFile(path);
    if (!content)
        return songs;
    for (const std::string& line : SplitLines(platform::DecodeStoredText(*content, true))) {
        // Blank lines, as TrimBlanks counts them, are skipped before path resolution.
        if (TrimBlanks(line).empty())
            continue;
        // Relative entries are taken against the program folder, wherever the process runs.
        const std::string full = ListLinePath(line, m_hooks.programFolder);
        // Names without a music extension, and paths whose file-name part is blank, are left out
        // without a message.
        if (!IsMusicFileName(full) || TrimBlanks(platform::ExtractFileName(full)).empty())
            continue;
        // An unprocessable name is refused before the existence test, so it reaches the message
        // even when the file is missing.
        if (TPlaylist::HasUnprocessableCharacter(full)) {
            refused.push_back(full);
            continue;
        }
        if (platform::FileExists(full))
            songs.push_back(full);
    }
    return songs;
}

std::string TPlaylistFiles::PlaylistFolder() const
{
    // Without the hook the setting is empty, and ResolvePlaylistFolder decides from the program
    // folder alone.
    const std::string setting
        = m_hooks.playlistFolderSetting ? m_hooks.playlistFolderSetting() : std::string();
    return ResolvePlaylistFolder(setting, m_hooks.programFolder);
}

void TPlaylistFiles::SavePlaylist(TDateTimeFormats& formats, std::string& lastPlaylistPath)
{
    // An empty playlist and CD mode save nothing and open no dialog.
    if (m_playlist.TrackCount() == 0 || Ask(m_hooks.cdMode))
        return;
    platform::TStringGrid& grid = m_playlist.Grid();
    std::vector<std::string> paths;
    for (int r = 1; r <= m_playlist.TrackCount(); ++r) {
        const std::string path = grid.Cell(kColPath, r);
        // The scan ends at the first row with a blank path, so songs after it are not saved.
        if (TrimBlanks(path).empty())
            break;
        // Songs whose files are gone are left out of the saved list.
        if (platform::FileExists(path))
            paths.push_back(path);
    }
    if (paths.empty())
        return;
    std::string folder = PlaylistFolder();
    // A folder that can neither be found nor created gives way to the program folder.
    if (!platform::FolderExists(folder) && !platform::CreateFolders(folder))
        folder = m_hooks.programFolder;

    // The date part of the proposed name is always formatted as "yyyymmdd", and the caller's
    // format object keeps that setting.
    formats.ShortDate = "yyyymmdd";
    const TLocalDateTime now = m_hooks.now ? m_hooks.now() : LocalNow();
    // The predicate lets ProposePlaylistPath pass over names that already exist in the folder.
    const std::string proposed = ProposePlaylistPath(folder, FormatDateTime(formats.ShortDate, now),
        [](const std::string& candidate) { return platform::FileExists(candidate); });
    const std::string text = PlaylistFileText(paths, m_hooks.programFolder);

    platform::FileDialogOptions options;
    options.title = playlisttexts::kSaveDialogTitle;
    options.filter = playlisttexts::kSaveFilter;
    options.initialFolder = folder;
    options.fileName = proposed;
    const auto chosen = platform::CurrentDialogProvider().SaveFile(options);
    // Cancel, or a dialog result with no file, leaves lastPlaylistPath unchanged.
    if (!chosen || chosen->files.empty())
        return;
    std::string target = chosen->files.front();
    // A name without an extension gets ".txt": "list" becomes "list.txt", while "list.m3u" is kept
    // as it is.
    if (platform::ExtractExtension(target).empty())
        target += ".txt";
    std::string errorText;
    if (!platform::ReplaceFileSafely(target, platform::EncodeStoredText(text), &errorText)) {
        // The list stays as it is; the user learns where and why the file was not written.
        ShowMessageBox(std::string(playlisttexts::kSaveFailedText) + target + "\r\n" + errorText,
            playlisttexts::kAppTitle, platform::kMbOk | platform::kMbIconError);
        return;
    }
    // Only a written file updates lastPlaylistPath, stored as a full path against the program
    // folder.
    lastPlaylistPath = platform::ExpandPath(target, m_hooks.programFolder);
}

void TPlaylistFiles::LoadLastPlaylist(const std::string& path)
{
    // A blank or missing path, or CD mode, loads nothing at start.
    if (Ask(m_hooks.cdMode) || TrimBlanks(path).empty() || !platform::FileExists(path))
        return;
    const auto content = platform::ReadWholeFile(path);
    if (!content)
        return;
    std::vector<std::string> lines = SplitLines(platform::DecodeStoredText(*content, true));
    if (lines.empty())
        return;
    // Unlike LoadPlaylistFile, the lines are shuffled here when the setting is on, before they are
    // resolved to paths.
    if (Ask(m_hooks.shuffle))
        ShuffleNames(lines);
    for (std::string& line : lines)
        line = ListLinePath(line, m_hooks.programFolder);
    // Lines go through Dispatch, so a line naming another playlist file has that list's songs
    // added as well.
    Dispatch(lines);
}

void TPlaylistFiles::DeleteAllPlaylists()
{
    if (!ConfirmOkCancel(playlisttexts::kDeleteAllQuestion, playlisttexts::kDeleteAllCaption))
        return;
    const std::string folder = PlaylistFolder();
    std::vector<std::string> files;
    // The false argument takes the folder's own files only, not those of its subfolders.
    ListFiles(files, folder, "", false, true);
    for (const std::string& file : files) {
        // The extension is compared in lower case, so ".TXT" files go too.
        if (LowerAscii(platform::ExtractExtension(file)) == ".txt")
            MoveToRecycleBin(file);
    }
}

int TPlaylistFiles::AddHandOffFiles(const std::string& text)
{
    int count = 0;
    std::vector<std::string> songs;
    // Tokens without a music extension are neither counted nor added.
    for (const std::string& token : HandOffTokens(text)) {
        // Counted whether or not the playlist finally takes the file.
        if (IsMusicFileName(token)) {
            songs.push_back(token);
            ++count;
        }
    }
    // No earlier refusals are passed, so the playlist reports only the names it refuses itself.
    m_playlist.AddSongFiles(songs);
    return count;
}

void TPlaylistFiles::DroppedFilesChanged(platform::TMemo& memo1, platform::TEdit& droppedFiles)
{
    std::string words = droppedFiles.Text();
    std::string lines;
    // Each space starts a new line: "3 7" becomes "3", CRLF, "7".
    for (char ch : words) {
        if (ch == ' ')
            lines += "\r\n";
        else
            lines += ch;
    }
    // The line count is taken before the memo is rewritten; a memo of 5 lines and a field "3" give
    // "5", CRLF, "3".
    memo1.SetText(std::to_string(memo1.Lines().size()) + "\r\n" + lines);
}

bool TPlaylistFiles::ReceiveHandOff(
    platform::TMemo& memo1, platform::TEdit& droppedFiles, std::string& lastHandOffText)
{
    // In CD mode a hand-off waits in the memo until the player is next in file mode.
    if (Ask(m_hooks.cdMode))
        return false;
    const std::string text = memo1.Text();
    // A text equal to the last one handled is not taken again, so each hand-off is added once.
    if (text == lastHandOffText)
        return false;
    const std::string count = std::to_string(AddHandOffFiles(text));
    // The field and the memo are rewritten only when the count differs from what the field shows.
    if (droppedFiles.Text() != count) {
        droppedFiles.SetText(count);
        DroppedFilesChanged(memo1, droppedFiles);
    }
    // The memo text is read back after DroppedFilesChanged may have rewritten it, so the next idle
    // step does not take the rewritten memo as a new hand-off.
    lastHandOffText = memo1.Text();
    return true;
}

int TPlaylistFiles::ReadCommandLine(const std::vector<std::string>& args)
{
    // Arguments are classed like dropped names, so the command line can name songs and playlist
    // files alike.
    Dispatch(args);
    return m_playlist.TrackCount();
}

} // namespace ruvobox
