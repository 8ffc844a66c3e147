#pragma once

// Songs from outside into the playlist, and playlists on disk: lists of names (drops, the open
// dialog), folder scans, playlist text files (load, save with the dated name, reload at start,
// delete all to the Trash), the start-up command line and command lines handed over by a
// second start. Dialogs and messages go through the process's dialog provider.

#include <functional>
#include <string>
#include <vector>

#include "common/datetimetext.h"
#include "ruvobox/playlist/playlistgrid.h"
#include "ruvobox/playlist/playlistnames.h"

namespace platform {
class TMemo;
class TEdit;
} // namespace platform

namespace ruvobox {

struct TPlaylistFilesHooks
{
    std::string programFolder; // ANSI, ends with "/"
    std::function<bool()> cdMode;
    std::function<bool()> shuffle; // "shuffle the playing order" setting
    std::function<bool()> includeSubfolders; // folder scans take subfolders too
    std::function<std::string()> playlistFolderSetting; // the playlist folder option
    // The order the last shuffle drew, one number per line.
    std::function<void(const std::vector<std::string>& order)> showShuffleOrder;
    std::function<TLocalDateTime()> now; // empty: the clock
};

class TPlaylistFiles
{
public:
    TPlaylistFiles(TPlaylist& playlist, TPlaylistFilesHooks hooks);

    // The first steps of adding a list of names: the last name goes to the front, the list is
    // shuffled when the setting is on, then each name goes by its extension to the songs or to
    // LoadPlaylistFile. False when the list was empty.
    bool AddNames(std::vector<std::string> names);
    void ShuffleNames(std::vector<std::string>& names);
    void SetRandomSource(TRandomSource random) { m_random = std::move(random); }

    // The open dialog (filter 1 songs, 2 playlists); the chosen files, empty on Cancel.
    std::vector<std::string> OpenMusicFiles(int filterIndex);
    // The folder dialog and the scan: WAV files first, then MP3 files. False on Cancel.
    bool AddMusicFolder();
    // The folder the folder dialog opens on (the process's current folder at first).
    std::string FolderDialogFolder() const { return m_folderDialogFolder; }
    void SetFolderDialogFolder(std::string folder) { m_folderDialogFolder = std::move(folder); }

    // Adds the songs a playlist text file lists (relative entries against the program folder,
    // "\" or "/" separators, drive paths through the drive provider). Missing files are skipped.
    void LoadPlaylistFile(const std::string& path);
    // The save dialog with a new dated name; writes the list and sets lastPlaylistPath. A file
    // that cannot be written gets a message and changes nothing. formats.ShortDate becomes
    // "yyyymmdd" for the rest of the run.
    void SavePlaylist(TDateTimeFormats& formats, std::string& lastPlaylistPath);
    // The playlist saved last (its path from the settings), at start.
    void LoadLastPlaylist(const std::string& path);
    // After a confirmation, every ".txt" file of the playlist folder goes to the Trash.
    void DeleteAllPlaylists();
    std::string PlaylistFolder() const;

    // The songs of a handed-over command line; returns how many music names it held.
    int AddHandOffFiles(const std::string& text);
    // The idle step for hand-offs: a text in memo1 that differs from lastHandOffText is taken
    // in, and the count goes to the relay field. True when one was handled.
    bool ReceiveHandOff(
        platform::TMemo& memo1, platform::TEdit& droppedFiles, std::string& lastHandOffText);
    // The relay field's change: memo1 gets its earlier line count and the field's words.
    static void DroppedFilesChanged(platform::TMemo& memo1, platform::TEdit& droppedFiles);
    // The start-up command line (parameters without the program); returns TrackCount after.
    int ReadCommandLine(const std::vector<std::string>& args);

private:
    bool Ask(const std::function<bool()>& hook) const { return hook && hook(); }
    // Songs are gathered and added together; a playlist entry first adds those gathered.
    void Dispatch(const std::vector<std::string>& names);
    // The songs a playlist file lists that exist, as full paths, in its order; lines with
    // names that cannot be processed go into refused.
    std::vector<std::string> PlaylistFileSongs(
        const std::string& path, std::vector<std::string>& refused);

    TPlaylist& m_playlist;
    TPlaylistFilesHooks m_hooks;
    TRandomSource m_random;
    std::string m_folderDialogFolder;
};

} // namespace ruvobox
