/*
 * Keeps the playlist queue in a four-column string grid: row 0 is the header, rows 1..TrackCount
 * hold songs (number, time, name, path), and empty numbered rows may follow. TPlaylist adds songs
 * at the end or as one block at the top, measures their play times lazily in IdlePass, and keeps
 * the list's total seconds, both counters being the window's variables held by reference. Rows are
 * reordered by keys, by the move button and by a header-click sort that draws a triangle in the
 * sorted column's header. Hooks report the player's state, so row 1, the open song, can stay in
 * place, and each reordering runs with the idle hook detached.
 */
#include "playlistgrid.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QApplication>
#include <QCollator>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include "common/messagebox.h"
#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "platform/ui/qtansi.h"
#include "ruvobox/playlist/gridcolumns.h"
#include "ruvobox/playlist/playlistnames.h"
#include "ruvobox/playlist/playlisttexts.h"
#include "ruvobox/playlist/timetext.h"

namespace ruvobox {

namespace {

    // The grid's row count after a reset: the header plus 25 numbered empty rows.
    constexpr int kDesignRows = 26;
    // How many times the first song of an empty list is measured before a zero length is accepted.
    constexpr int kFirstSongMeasureAttempts = 6;

    // True when the text is empty or holds only blanks (as TrimBlanks counts them), without
    // copying.
    bool IsBlankText(std::string_view text)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            // Every byte up to 0x20 counts as blank, so tabs and line breaks do as well.
            const auto ch = static_cast<unsigned char>(text[i]);
            if (ch <= 0x20)
                continue;
            // The two-byte pair 0x81 0x40 is skipped as one blank; a lone 0x81, or one followed by
            // another byte, makes the text non-blank.
            if (ch == 0x81 && i + 1 < text.size()
                && static_cast<unsigned char>(text[i + 1]) == 0x40) {
                ++i;
                continue;
            }
            return false;
        }
        return true;
    }

    std::string RowNumber(int row)
    {
        char buffer[32];
        // Precision 3 pads with zeros to at least three digits: 7 gives "007" and 1234 stays
        // "1234".
        std::snprintf(buffer, sizeof buffer, "%-.3d", row);
        return buffer;
    }

    // Runs detach now and attach when the scope ends, whatever path the operation takes.
    class TIdleDetached
    {
    public:
        // Both hooks are optional, and a missing one is skipped.
        explicit TIdleDetached(const TPlaylistHooks& hooks)
            : m_hooks(hooks)
        {
            if (m_hooks.detachIdle)
                m_hooks.detachIdle();
        }
        ~TIdleDetached()
        {
            if (m_hooks.attachIdle)
                m_hooks.attachIdle();
        }
        TIdleDetached(const TIdleDetached&) = delete;
        TIdleDetached& operator=(const TIdleDetached&) = delete;

    private:
        // A reference, so the hooks object must outlive the guard; the guards here live inside
        // TPlaylist methods, whose member holds them.
        const TPlaylistHooks& m_hooks;
    };

    // Quicksort of idx[lo..hi] with a pivot drawn at random in each range (Hoare partition, so
    // runs of equal keys split evenly instead of degrading to quadratic time).
    template <typename Less>
    void RandomPivotSort(std::vector<int>& idx, int lo, int hi, const Less& less,
        const std::function<int(int)>& random)
    {
        while (lo < hi) {
            // random(span) is expected to return 0..span-1; a source that always returns 0 gives
            // the first element as pivot. The pivot is a row index, compared through less like
            // every other element.
            const int pivot = idx[static_cast<size_t>(lo + random(hi - lo + 1))];
            // i and j start one outside the range, because each loop step moves them before it
            // compares.
            int i = lo - 1;
            int j = hi + 1;
            for (;;) {
                do
                    ++i;
                while (less(idx[static_cast<size_t>(i)], pivot));
                do
                    --j;
                while (less(pivot, idx[static_cast<size_t>(j)]));
                // When the scans meet, idx[lo..j] holds no key above the pivot and idx[j+1..hi]
                // none below it.
                if (i >= j)
                    break;
                std::swap(idx[static_cast<size_t>(i)], idx[static_cast<size_t>(j)]);
            }
            // Recurse into the smaller half, loop on the larger: the stack stays logarithmic.
            if (j - lo < hi - j) {
                RandomPivotSort(idx, lo, j, less, random);
                lo = j + 1;
            } else {
                RandomPivotSort(idx, j + 1, hi, less, random);
                hi = j;
            }
        }
    }

} // namespace

// The grid, the track count and the total belong to the window; the playlist only keeps
// references, so it must not outlive them.
TPlaylist::TPlaylist(
    platform::TStringGrid& grid, int& trackCount, int& listTotalSeconds, TPlaylistHooks hooks)
    : m_grid(grid)
    , m_trackCount(trackCount)
    , m_listTotalSeconds(listTotalSeconds)
    , m_hooks(std::move(hooks))
    , m_random(ClockSeededRandom())
{
}

void TPlaylist::ResetGrid()
{
    // Only the width is fixed at 300 pixels; the height stays as it was.
    m_grid.resize(300, m_grid.height());
    m_grid.SetColCount(4);
    m_grid.SetRowCount(kDesignRows);
    m_grid.SetDefaultRowHeight(15);
    // The path column is one pixel wide, so paths stay in the grid without being seen.
    const int widths[] = { kNumberColumnWidth, 36, kNameColumnWidth, 1 };
    for (int c = 0; c < 4; ++c)
        m_grid.SetColWidth(c, widths[c]);
    // Each numbered row gets the number and three empty cells through the comma text.
    for (int r = 1; r < kDesignRows; ++r)
        m_grid.SetRowCommaText(r, RowNumber(r) + ",,,");
    m_grid.SetCell(kColNumber, 0, "");
    m_grid.SetCell(kColTime, 0, playlisttexts::kGridTimeHeader);
    m_grid.SetCell(kColName, 0, playlisttexts::kGridNameHeader);
    m_grid.SetCell(kColPath, 0, "");
}

// A row counts as a song by its name cell alone; a blank name makes the move and delete operations
// refuse the row.
bool TPlaylist::HoldsSong(int row) const { return !IsBlankText(m_grid.Cell(kColName, row)); }

void TPlaylist::SetNumber(int row) { m_grid.SetCell(kColNumber, row, RowNumber(row)); }

void TPlaylist::CopyRow(int from, int to)
{
    m_grid.SetRowCells(to, m_grid.RowCells(from));
    // The copied cells carry the source row's number, so the target is renumbered to its own
    // position.
    SetNumber(to);
}

TFileTime TPlaylist::Measure(const std::string& path)
{
    if (m_hooks.fileLength)
        return m_hooks.fileLength(path);
    // Without a length hook, every song measures as 0 seconds with the text "000:00".
    return TFileTime { 0, "000:00" };
}

bool TPlaylist::HasUnprocessableCharacter(const std::string& path)
{
    // "?" stands for a character no code was left for; a line break would split the name in
    // a hand-off and in a saved list.
    return path.find_first_of("?\r\n") != std::string::npos;
}

// A single song takes the same path as a list, with its refusal message and the add-at-end choice.
void TPlaylist::AddSongFile(const std::string& path) { AddSongFiles({ path }); }

void TPlaylist::AddSongFiles(
    const std::vector<std::string>& paths, const std::vector<std::string>& refusedBefore)
{
    const std::vector<std::string> accepted = AcceptSongFiles(paths, refusedBefore);
    if (accepted.empty())
        return;
    // The add-at-end setting appends after the last song; otherwise the songs go in at the top as
    // one block.
    if (Ask(m_hooks.addAtEnd))
        AppendSongs(accepted);
    else
        InsertSongs(accepted);
}

// Always inserts at the top, whatever the add-at-end setting says.
void TPlaylist::InsertSongFiles(const std::vector<std::string>& paths)
{
    const std::vector<std::string> accepted = AcceptSongFiles(paths, {});
    if (!accepted.empty())
        InsertSongs(accepted);
}

std::vector<std::string> TPlaylist::AcceptSongFiles(
    const std::vector<std::string>& paths, const std::vector<std::string>& refusedBefore)
{
    std::vector<std::string> accepted;
    // Names refused before, such as those a playlist file held, open the message ahead of those
    // refused here.
    std::vector<std::string> refused = refusedBefore;
    for (const std::string& path : paths) {
        // The existence test takes "?" as a wildcard, so a name with "?" can pass it and then
        // meets the refusal.
        if (!platform::FileExists(path))
            continue;
        // Missing files are dropped silently before this test; only existing names reach the
        // refusal.
        if (HasUnprocessableCharacter(path))
            refused.push_back(path);
        else
            accepted.push_back(path);
    }
    // One message for the names refused together, not one box after another.
    if (!refused.empty()) {
        std::string names;
        // At most kMaxNamesInRefusal names are listed; if three more are refused, the last line
        // reads "(+3)".
        const size_t shown = std::min<size_t>(refused.size(), kMaxNamesInRefusal);
        for (size_t i = 0; i < shown; ++i)
            names += (i > 0 ? "\r\n" : "") + refused[i];
        if (refused.size() > shown)
            names += "\r\n(+" + std::to_string(refused.size() - shown) + ")";
        ShowMessageBox(UnprocessableNameText(names), playlisttexts::kAppTitle, platform::kMbOk);
    }
    return accepted;
}

// Grows the grid for added songs before any of them is written, so every target row already
// exists.
void TPlaylist::GrowFor(int added)
{
    // Each added song gives the grid one more row while it has at most TrackCount + 2 rows,
    // so that there is always room for the next one.
    int rows = m_grid.RowCount();
    int count = m_trackCount;
    for (int i = 0; i < added; ++i) {
        // Rows grow only while they are at most TrackCount + 2, keeping the header, the songs and
        // one empty row; 26 rows with 24 songs and 2 added become 28 rows.
        if (rows <= count + 2)
            ++rows;
        ++count;
    }
    if (rows != m_grid.RowCount())
        m_grid.SetRowCount(rows);
}

void TPlaylist::AppendSongs(const std::vector<std::string>& paths)
{
    // Taken before the loop, because the loop raises the track count.
    const bool wasEmpty = m_trackCount == 0;
    GrowFor(static_cast<int>(paths.size()));
    for (const std::string& path : paths) {
        // Songs land after the last one in the given order; their time cells are left for the idle
        // pass.
        const int row = m_trackCount + 1;
        SetNumber(row);
        m_grid.SetCell(kColPath, row, path);
        m_grid.SetCell(kColName, row, SongNameOf(path));
        ++m_trackCount;
    }
    // Only a list that was empty has its first song measured at once, so the head song shows its
    // time before playback.
    if (wasEmpty) {
        TFileTime time;
        // Measuring stops at the first positive length; after six zero results the last one is
        // written as it came.
        for (int attempt = 0; attempt < kFirstSongMeasureAttempts; ++attempt) {
            time = Measure(paths.front());
            if (time.seconds > 0)
                break;
        }
        // The head's time goes into row 1 and its seconds into the total; the other rows wait for
        // IdlePass.
        m_grid.SetCell(kColTime, 1, time.text);
        AddToTotal(time.seconds);
    }
    UpdateStatus();
}

void TPlaylist::InsertSongs(const std::vector<std::string>& paths)
{
    // Songs added together keep their order as one block, placed where the first one goes:
    // row 1, or row 2 while the current song is playing or paused (it keeps row 1).
    const int target = m_trackCount > 0 && Ask(m_hooks.isPlayingOrPaused) ? 2 : 1;
    InsertBlock(target, paths);
    UpdateStatus();
    m_grid.Repaint();
}

void TPlaylist::InsertBlock(int target, const std::vector<std::string>& paths)
{
    const int added = static_cast<int>(paths.size());
    GrowFor(added);
    // Rows are shifted from the bottom up, so no row is overwritten before it is copied; 3 songs
    // with 2 inserted at row 2 copy row 3 to 5 and row 2 to 4.
    for (int r = m_trackCount; r >= target; --r)
        CopyRow(r, r + added);
    // The new rows get blank time cells, which marks them for IdlePass.
    for (int i = 0; i < added; ++i) {
        const int row = target + i;
        const std::string& path = paths[static_cast<size_t>(i)];
        SetNumber(row);
        m_grid.SetCell(kColTime, row, "");
        m_grid.SetCell(kColName, row, SongNameOf(path));
        m_grid.SetCell(kColPath, row, path);
    }
    // A song that lands in row 1 gets its time at once; the others are left to the idle pass,
    // which measures them one by one without holding up the window.
    if (target == 1) {
        const TFileTime time = Measure(paths.front());
        m_grid.SetCell(kColTime, 1, time.text);
        AddToTotal(time.seconds);
    }
    // Raised only after the block is in place, because the shift above walks the old count.
    m_trackCount += added;
}

void TPlaylist::TrimGridRows()
{
    // Only long lists shrink, to the header plus the songs; 40 rows with 25 songs become 26.
    if (m_grid.RowCount() > 20 && m_trackCount > 20 && m_grid.RowCount() > m_trackCount + 1)
        m_grid.SetRowCount(m_trackCount + 1);
}

void TPlaylist::FitNumberColumn()
{
    // Numbers of five or more digits widen the number column; the name column gives the room.
    const int widest = std::max(m_trackCount, m_grid.RowCount() - 1);
    // The widest number shown is measured in the grid's font, plus 4 pixels of room.
    const int needed = QFontMetrics(m_grid.font()).horizontalAdvance(
                           platform::AnsiToQString(RowNumber(widest)))
        + 4;
    // The number column never goes below its design width nor beyond it plus half the name column.
    const int number = std::clamp(needed, kNumberColumnWidth, kNumberColumnWidth + kNameColumnWidth / 2);
    if (m_grid.ColWidth(kColNumber) == number)
        return;
    m_grid.SetColWidth(kColNumber, number);
    // The name column gives up exactly what the number column gains, so the total width stays the
    // same.
    m_grid.SetColWidth(kColName, kNameColumnWidth - (number - kNumberColumnWidth));
}

void TPlaylist::UpdateStatus()
{
    FitNumberColumn();
    // The column fit always runs, but without a status hook QueueChanged is not called from here.
    if (!m_hooks.showStatus)
        return;
    char count[64];
    std::snprintf(count, sizeof count, playlisttexts::kSongCountFormat, m_trackCount);
    std::string total = playlisttexts::kTotalTimeFormat;
    // The first "%s" of the total format is replaced by the list's total in minutes and seconds.
    total.replace(total.find("%s"), 2, FormatMinSec(m_listTotalSeconds, false));
    m_hooks.showStatus(count, total);
    // Every status update also reports a changed queue, so most adds and measurements reach the
    // listeners.
    QueueChanged();
}

void TPlaylist::RecomputeTotal()
{
    // Summed in 64 bits, so many long times cannot overflow before the clamp to the int range.
    long long total = 0;
    for (int r = 1; r <= m_trackCount; ++r) {
        const std::string time = m_grid.Cell(kColTime, r);
        if (!IsBlankText(time))
            total += ParseTimeText(time);
    }
    // Rebuilt from the time cells, so a row deleted or cleared no longer counts.
    m_listTotalSeconds = static_cast<int>(std::clamp<long long>(total, 0, 0x7FFFFFFF));
    UpdateStatus();
}

void TPlaylist::AddToTotal(int seconds)
{
    // Clamped at both ends: a negative length cannot push the total below zero, nor many lengths
    // push it past the int maximum.
    m_listTotalSeconds = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(m_listTotalSeconds) + seconds, 0, 0x7FFFFFFF));
}

bool TPlaylist::IdlePass()
{
    // Nothing is measured in CD mode or for an empty list, and false tells the caller to stop
    // calling.
    if (Ask(m_hooks.cdMode) || m_trackCount == 0)
        return false;
    // The search for a row to measure goes on from where the last pass stopped and goes round
    // the list once, so a long list is measured in linear time; rows added anywhere meanwhile
    // are still found.
    const int n = m_trackCount;
    auto nextToMeasure = [this, n](int from) {
        for (int i = 0; i < n; ++i) {
            // Walks each row once starting at from and wrapping: with 5 songs and from 4 it checks
            // 4, 5, 1, 2, 3.
            const int r = (from - 1 + i) % n + 1;
            // Only rows with a blank time and an existing file are measured; a row whose file is
            // gone stays blank.
            if (IsBlankText(m_grid.Cell(kColTime, r))
                && platform::FileExists(m_grid.Cell(kColPath, r)))
                return r;
        }
        return 0;
    };
    // The cursor is clamped, because the list may have shrunk since the last pass.
    const int r = nextToMeasure(std::clamp(m_measureCursor, 1, n));
    // When nothing is left, the total is rebuilt from the cells, replacing the sums added pass by
    // pass.
    if (r == 0) {
        RecomputeTotal();
        return false;
    }
    const std::string path = m_grid.Cell(kColPath, r);
    const TFileTime length = Measure(path);
    // The optional hook gets only the file name of each measured song.
    if (m_hooks.logMeasured)
        m_hooks.logMeasured(platform::ExtractFileName(path));
    m_grid.SetCell(kColTime, r, length.text);
    AddToTotal(length.seconds);
    // One file per pass keeps the window responsive; the caller comes back for the next.
    m_measureCursor = r % n + 1;
    // Looking ahead here lets the method return false as soon as the list is done, so the caller
    // does not need one more empty pass.
    const int next = nextToMeasure(m_measureCursor);
    if (next != 0) {
        m_measureCursor = next;
        UpdateStatus();
        return true;
    }
    RecomputeTotal();
    return false;
}

void TPlaylist::MoveSongUp()
{
    // The idle hook stays detached until the method returns, early returns included.
    TIdleDetached detached(m_hooks);
    const int r = m_grid.Row();
    const bool locked = Ask(m_hooks.isFirstRowLocked);
    // Refused for a row without a song, for row 1, for row 2 while row 1 is locked (it cannot rise
    // into the locked row), and when the row above holds no song.
    if (!HoldsSong(r) || r == 1 || (locked && r <= 2) || !HoldsSong(r - 1))
        return;
    // Only time, name and path are swapped, so each row keeps its own number.
    for (int c : { kColTime, kColName, kColPath }) {
        const std::string upper = m_grid.Cell(c, r - 1);
        m_grid.SetCell(c, r - 1, m_grid.Cell(c, r));
        m_grid.SetCell(c, r, upper);
    }
    QueueChanged();
    m_grid.setFocus();
}

void TPlaylist::MoveSongDown()
{
    TIdleDetached detached(m_hooks);
    const int r = m_grid.Row();
    const bool locked = Ask(m_hooks.isFirstRowLocked);
    // The last grid row and the locked row 1 cannot move down, nor can a song with no song below
    // it.
    if (!HoldsSong(r) || r == m_grid.RowCount() - 1 || (locked && r == 1) || !HoldsSong(r + 1))
        return;
    for (int c : { kColTime, kColName, kColPath }) {
        const std::string lower = m_grid.Cell(c, r + 1);
        m_grid.SetCell(c, r + 1, m_grid.Cell(c, r));
        m_grid.SetCell(c, r, lower);
    }
    QueueChanged();
    m_grid.setFocus();
}

void TPlaylist::MoveSongToTop()
{
    TIdleDetached detached(m_hooks);
    const int r = m_grid.Row();
    // While row 1 is locked, the top is row 2, below the open song.
    const int top = Ask(m_hooks.isFirstRowLocked) ? 2 : 1;
    if (!HoldsSong(r) || r <= top)
        return;
    const std::vector<std::string> song = m_grid.RowCells(r);
    // Rows from top to r - 1 move down one from the bottom up, which frees the top row for the
    // saved song.
    for (int from = r - 1; from >= top; --from)
        CopyRow(from, from + 1);
    m_grid.SetRowCells(top, song);
    // The song's cells carry its old number, so the top row is renumbered.
    SetNumber(top);
    m_grid.SetRow(top);
    QueueChanged();
    m_grid.Repaint();
    m_grid.setFocus();
}

void TPlaylist::MoveSongToBottom()
{
    TIdleDetached detached(m_hooks);
    const int r = m_grid.Row();
    if (!HoldsSong(r) || r == m_grid.RowCount() - 1 || (Ask(m_hooks.isFirstRowLocked) && r == 1))
        return;
    const std::vector<std::string> song = m_grid.RowCells(r);
    // Rows after r move up one; the loop stops once a copied row holds no song, because the rows
    // after it are empty too.
    for (int from = r + 1; from <= m_trackCount; ++from) {
        CopyRow(from, from - 1);
        if (!HoldsSong(from - 1))
            break;
    }
    // The saved song takes the last song row, TrackCount, which the shift has freed.
    m_grid.SetRowCells(m_trackCount, song);
    SetNumber(m_trackCount);
    // The selection goes to the row above the moved song.
    m_grid.SetRow(m_trackCount - 1);
    QueueChanged();
    m_grid.Repaint();
}

void TPlaylist::DeleteSong()
{
    TIdleDetached detached(m_hooks);
    const int r = m_grid.Row();
    if (!HoldsSong(r) || (Ask(m_hooks.isFirstRowLocked) && r == 1))
        return;
    // Taken before the shift, because the count drops below.
    const bool wasLast = r == m_trackCount;
    for (int from = r + 1; from <= m_trackCount; ++from) {
        CopyRow(from, from - 1);
        if (!HoldsSong(from - 1))
            break;
    }
    // The last song row is emptied and renumbered, so it remains a numbered empty row.
    for (int c : { kColTime, kColName, kColPath })
        m_grid.SetCell(c, m_trackCount, "");
    SetNumber(m_trackCount);
    --m_trackCount;
    // The total is rebuilt from the remaining cells, dropping the deleted song's seconds.
    RecomputeTotal();
    // After deleting the last song, the selection moves to the new last song, or to row 1 when
    // none is left.
    if (wasLast)
        m_grid.SetRow(std::max(1, m_trackCount));
    m_grid.Repaint();
}

bool TPlaylist::ClearPlaylist()
{
    TIdleDetached detached(m_hooks);
    // The question starts with the number of songs, followed by the fixed tail text.
    const std::string question = std::to_string(m_trackCount) + playlisttexts::kClearQuestionTail;
    if (ShowMessageBox(question, playlisttexts::kClearCaption,
            platform::kMbOkCancel | platform::kMbIconInformation)
        != platform::kIdOk)
        return false;
    // A paused song goes with the list: nothing stays open that the emptied list no longer shows.
    if (m_hooks.closeSong)
        m_hooks.closeSong();
    // The grid goes back to its design size and layout, dropping any rows it had grown.
    ResetGrid();
    m_listTotalSeconds = 0;
    m_trackCount = 0;
    // With the count at zero the sum is zero; the call updates the status line and reports the
    // changed queue.
    RecomputeTotal();
    m_grid.SetRow(1);
    return true;
}

void TPlaylist::MoveButtonClick(bool shiftHeld)
{
    if (Ask(m_hooks.cdMode) || m_trackCount == 0)
        return;
    const int r = m_grid.Row();
    // Shift moves the selected song down and the selection follows it; without Shift it moves up,
    // for rows below row 1.
    if (shiftHeld && r < m_trackCount) {
        MoveSongDown();
        m_grid.SetRow(r + 1);
    } else if (!shiftHeld && r > 1) {
        MoveSongUp();
        m_grid.SetRow(r - 1);
    }
}

void TPlaylist::SortGridByColumn(int col)
{
    // An out-of-range column falls back to column 0, the numbers.
    if (col < 0 || col >= m_grid.ColCount())
        col = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int n = m_trackCount;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<size_t>(n));
    // Names are compared with a Japanese-locale collator and case is ignored.
    QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(n));
    std::vector<int> order;
    for (int r = 1; r <= n; ++r) {
        rows.push_back(m_grid.RowCells(r));
        // A sort key is built once per row, so each comparison in the sort is a key compare.
        keys.push_back(collator.sortKey(platform::AnsiToQString(m_grid.Cell(col, r))));
        order.push_back(r - 1);
    }
    auto less = [&keys](int a, int b) {
        return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
    };
    // Without a random source every pivot is the first element of its range.
    auto random = [this](int span) { return m_random ? m_random(span) : 0; };
    // The open song (playing or paused) keeps row 1: the end of the song removes row 1.
    const int first = Ask(m_hooks.isFirstRowLocked) || Ask(m_hooks.isPlayingOrPaused) ? 1 : 0;
    // Sorting starts after index 0 when row 1 must stay, and only when at least two rows remain to
    // order.
    if (n - first > 1)
        RandomPivotSort(order, first, n - 1, less, random);
    // The rows were copied out beforehand, so writing them back in the new order overwrites
    // nothing still needed.
    for (int i = 0; i < n; ++i)
        m_grid.SetRowCells(i + 1, rows[static_cast<size_t>(order[static_cast<size_t>(i)])]);
    // The grid's tag records the sorted column plus one, which DrawCell reads to mark the header.
    m_grid.SetTag(col + 1);
    m_grid.SetRow(1);
    QueueChanged();
    QApplication::restoreOverrideCursor();
}

void TPlaylist::KeyDown(
    int key, Qt::KeyboardModifiers modifiers, bool playlistVisible, bool& shiftHeld)
{
    if (m_trackCount == 0 || Ask(m_hooks.cdMode) || !playlistVisible)
        return;
    if (m_hooks.refreshStateLetter)
        m_hooks.refreshStateLetter();
    // No reordering while a song plays (paused is allowed).
    if (Ask(m_hooks.isPlaying))
        return;
    // Ctrl counts like Shift; the flag goes back to the caller, which MoveButtonClick reads later.
    shiftHeld = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    if (!shiftHeld)
        return;
    // Home clears the list after confirmation, Left and Right move the song to the top or the
    // bottom, Up and Down move it one row, and Delete removes it.
    switch (key) {
    case Qt::Key_Home:
        ClearPlaylist();
        break;
    case Qt::Key_Left:
        MoveSongToTop();
        break;
    case Qt::Key_Up:
        MoveSongUp();
        break;
    case Qt::Key_Right:
        MoveSongToBottom();
        break;
    case Qt::Key_Down:
        MoveSongDown();
        break;
    case Qt::Key_Delete:
        DeleteSong();
        break;
    default:
        break;
    }
}

int TPlaylist::HeaderColumnAt(int x) const
{
    for (int c = 0; c < m_grid.ColCount(); ++c) {
        const QRect rect = m_grid.CellRect(c, 0);
        // Columns without a header rectangle are passed over.
        if (rect.isNull())
            continue;
        // The edges are excluded, so a click on a border pixel falls through to column 0.
        if (rect.left() < x && rect.left() + rect.width() > x)
            return c;
    }
    return 0;
}

void TPlaylist::MouseUp(int x, int y, bool playlistVisible)
{
    // Only a click inside the header row sorts, and only with at least three grid rows, a visible
    // list and no song playing.
    if (m_trackCount == 0 || Ask(m_hooks.cdMode) || Ask(m_hooks.isPlaying) || !playlistVisible
        || m_grid.RowCount() < 3 || y < 0 || y >= m_grid.DefaultRowHeight())
        return;
    SortGridByColumn(HeaderColumnAt(x));
}

void TPlaylist::DrawCell(int col, int row, const QRect& rect,
    const platform::TStringGrid::DrawState& state, QPainter& painter)
{
    const QPalette palette = m_grid.palette();
    QColor back = palette.color(QPalette::Base);
    // Fixed cells take the grid's fixed color, selected cells the palette's midlight, and the rest
    // the base color.
    if (state.fixed)
        back = m_grid.FixedColor();
    else if (state.selected)
        back = palette.color(QPalette::Midlight);
    painter.fillRect(rect, back);
    const QString text = platform::AnsiToQString(m_grid.Cell(col, row));
    painter.setPen(palette.color(QPalette::Text));
    // The text is inset 2 pixels from the cell's top left.
    painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    // Only the header cell of the sorted column carries the triangle, and a tag of 0 marks no
    // column.
    if (row != 0 || col + 1 != m_grid.Tag())
        return;
    const int w = QFontMetrics(painter.font()).horizontalAdvance(text);
    // The triangle scales with the row height; a 15-pixel header gives a = 5.
    const int a = rect.height() / 3;
    // The column widens to fit the text, the triangle and 6 pixels; a text 40 pixels wide with a =
    // 5 needs 51.
    if (m_grid.ColWidth(col) < w + a + 6)
        m_grid.SetColWidth(col, w + a + 6);
    const int left = rect.left();
    const int top = rect.top();
    // With w = 40 and a = 5 the corners are (44, 10), (47, 10) and (45, 4) from the cell's top
    // left, a triangle pointing up.
    const QPolygon triangle({ QPoint(left + w + 4, top + 2 * a),
        QPoint(left + w + 2 + a, top + 2 * a), QPoint(left + w + 3 + a / 2, top + a / 2 + 2) });
    painter.setPen(Qt::black);
    painter.setBrush(Qt::blue);
    painter.drawPolygon(triangle);
}

} // namespace ruvobox
