#pragma once

// The file playlist held in the playlist grid: the grid's cells are the list (row 1 is the
// current song; columns number, play time, song name, full path). Adding songs, the play-time
// measuring of the idle pass, moving, deleting, clearing and sorting rows, the key and mouse
// rules of the grid, its drawing and the song count / total time of the status area.
// Sees only the grid and the window state it is given; everything else comes through hooks.

#include <functional>
#include <string>
#include <vector>

#include <Qt>

#include "platform/ui/stringgrid.h"
#include "ruvobox/playback/cdp.h"

class QPainter;
class QRect;

namespace ruvobox {

// What the playlist asks of the window around it. Every hook may be left empty: it then
// answers false / does nothing.
struct TPlaylistHooks
{
    // The play time of a file (0 seconds and "000:00" when it cannot be measured).
    std::function<TFileTime(const std::string& path)> fileLength;
    std::function<bool()> cdMode;
    std::function<bool()> isPlaying; // the song file is playing
    std::function<bool()> isPlayingOrPaused;
    // The progress bar is not at 0: row 1's song has been started and stays in row 1.
    std::function<bool()> isFirstRowLocked;
    std::function<bool()> addAtEnd; // "add at the end of the list" setting
    std::function<void()> detachIdle;
    std::function<void()> attachIdle;
    std::function<void(const std::string& name)> logMeasured; // a measured file's name
    // The two status fields: "曲=n" and "時=mm:ss".
    std::function<void(const std::string& count, const std::string& total)> showStatus;
    std::function<void()> refreshStateLetter; // the mode indicator, before a key acts
    std::function<void()> closeSong; // stops and closes the open song, the queue left alone
    // The songs or their order may have changed (after adding, moving, deleting, sorting).
    std::function<void()> queueChanged;
};

class TPlaylist
{
public:
    // trackCount and listTotalSeconds are the window's TrackCount and ListTotalSeconds; they
    // and the grid must outlive this object.
    TPlaylist(
        platform::TStringGrid& grid, int& trackCount, int& listTotalSeconds, TPlaylistHooks hooks);

    platform::TStringGrid& Grid() { return m_grid; }
    int TrackCount() const { return m_trackCount; }

    // Header, widths and 25 numbered empty rows; TrackCount is left to the caller.
    void ResetGrid();

    // Adds WAV/MP3 files in order: missing files are skipped quietly, names with "?" after the
    // refusal message; at the end of the list or near the top, as the setting says.
    void AddSongFile(const std::string& path);
    // refusedBefore: names a caller has already found unprocessable; they share the one message.
    void AddSongFiles(
        const std::vector<std::string>& paths, const std::vector<std::string>& refusedBefore = {});
    // The same, always near the top: row 1, or row 2 while the current song is playing or
    // paused (a song asked for by name, to be played next).
    void InsertSongFiles(const std::vector<std::string>& paths);
    // True when the path holds "?" (a character no code was free for) or a line break.
    static bool HasUnprocessableCharacter(const std::string& path);
    static constexpr size_t kMaxNamesInRefusal = 20;
    // Cuts surplus empty rows of a long list (after a drop).
    void TrimGridRows();

    void UpdateStatus();
    void RecomputeTotal();

    // One step of the idle pass: sums the known play times and measures the first row whose
    // time is still missing. True when another row is left to measure.
    bool IdlePass();

    // Row operations on the selected row.
    void MoveSongUp();
    void MoveSongDown();
    void MoveSongToTop();
    void MoveSongToBottom();
    void DeleteSong();
    // Asks first; false when the answer was not OK.
    bool ClearPlaylist();
    // The move button: down with Shift held, else up; the selection follows.
    void MoveButtonClick(bool shiftHeld);

    // Sorts the songs by a column's text (locale-aware, ignoring case); the number cells go
    // with their rows, so sorting by column 0 restores the order before the sorts.
    void SortGridByColumn(int col);
    int SortMark() const { return m_grid.Tag(); }
    // Random pivots for the sort; tests put their own.
    void SetRandomSource(std::function<int(int n)> random) { m_random = std::move(random); }

    // Grid handlers. playlistVisible: the playlist screen is shown.
    void KeyDown(int key, Qt::KeyboardModifiers modifiers, bool playlistVisible, bool& shiftHeld);
    void MouseUp(int x, int y, bool playlistVisible);
    void DrawCell(int col, int row, const QRect& rect,
        const platform::TStringGrid::DrawState& state, QPainter& painter);

    // A row holds a song when its name cell is not blank.
    bool HoldsSong(int row) const;
    // The header column under x; 0 when none.
    int HeaderColumnAt(int x) const;

private:
    static constexpr int kNumberColumnWidth = 24; // design widths
    static constexpr int kNameColumnWidth = 213;
    void FitNumberColumn();
    void AddToTotal(int seconds); // a newly measured song's time joins the list's total
    int m_measureCursor = 1; // where the idle pass looks for the next row to measure
    bool Ask(const std::function<bool()>& hook) const { return hook && hook(); }
    void SetNumber(int row);
    void CopyRow(int from, int to);
    TFileTime Measure(const std::string& path);
    // The paths that can be listed; the refused ones (with refusedBefore) are told in one
    // message.
    std::vector<std::string> AcceptSongFiles(
        const std::vector<std::string>& paths, const std::vector<std::string>& refusedBefore);
    void AppendSongs(const std::vector<std::string>& paths);
    void InsertSongs(const std::vector<std::string>& paths);
    void InsertBlock(int target, const std::vector<std::string>& paths);
    void GrowFor(int added);
    void QueueChanged()
    {
        if (m_hooks.queueChanged)
            m_hooks.queueChanged();
    }

    platform::TStringGrid& m_grid;
    int& m_trackCount;
    int& m_listTotalSeconds;
    TPlaylistHooks m_hooks;
    std::function<int(int n)> m_random;
};

} // namespace ruvobox
