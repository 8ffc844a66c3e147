#pragma once

// Naming a loaded disc: the local CD database, then the disc's CD-Text read by RuvoTrax, then
// the media player's data fetched by RuvoMeta, then default names. The helper programs are
// separate processes that leave files behind; every wait for them keeps the main thread's
// events running and ends at a time limit. All texts are ANSI (CP932 bytes); paths are host
// paths with "/" separators.

#include <string>
#include <string_view>
#include <vector>

#include "common/cdtrack.h"
#include "common/datetimetext.h"

namespace ruvobox {

// What the pipeline sees of the main window; the window implements it.
class TCdInfoHost
{
public:
    virtual ~TCdInfoHost() = default;

    // The status line lblStatusBar3.
    virtual void ShowStatusText(const std::string& text) = 0;
    // The source button lblKindInfomation of the song information panel ("[LD]", "[TX]", ...).
    virtual void ShowSourceCaption(const std::string& text) = 0;
    // The hourglass cursor on (true) and back to the normal cursor (false); calls are paired.
    virtual void SetBusyCursor(bool busy) = 0;
    // The caption of Label1 in the song information panel ("False" / "True" while the fetcher
    // runs and after it has ended).
    virtual void SetLabel1Caption(const std::string& text) = 0;
    // The drive selector's current entry ("D:\"), empty when nothing is selected.
    virtual std::string SelectedDriveEntry() = 0;
    // The window's DiscKey (set by the disc loading before the pipeline runs) and CurrentDisc.
    virtual std::string& DiscKeyRef() = 0;
    virtual TLocalCDDB& CurrentDiscRef() = 0;
    // The local CD database file (LocalDbPath of the setting); empty: there is no database.
    virtual std::string LocalDbFilePath() = 0;
};

// The name of RuvoMeta's answer that always counts as no answer (in the program folder).
inline constexpr char kNoAnswerFileName[] = "ruvo00.ini";
// The batch file through which RuvoTrax runs.
inline constexpr char kBatchFileName[] = "ruvobat.bat";

class TCdInfoAcquirer
{
public:
    // programFolder: where RuvoTrax and RuvoMeta live (ANSI, with a trailing "/").
    TCdInfoAcquirer(TCdInfoHost& host, std::string programFolder);

    // Names CurrentDisc for the selected drive and DiscKey; shows the source in the status line
    // and on the source button; returns which source answered: 0 the local database, 1 the
    // CD-Text, 2 the media player's data, -1 none (default names). CurrentDisc gets as many
    // tracks as the drive has track stubs (the disc's TOC): tracks the source did not name get
    // the default names, tracks beyond the disc's are dropped. Only when no stub can be read
    // does the source's count stand.
    int AcquireCdInfo();

    // Runs RuvoTrax on the drive ("D:\", only the letter is used) and returns its report
    // without comment lines; empty when the drive is blank or the run gave nothing.
    std::string RunCdTextReader(std::string_view drive);
    // Runs one POSIX shell command line (host encoding, UTF-8) through the batch file with its
    // standard output redirected into a report file in the private temp folder; returns the
    // report's non-blank lines that do not begin with "//", each ended by CR LF, trimmed. Both
    // files are deleted afterwards. Empty when the run could not start or reached the limit.
    std::string RunBatchCapture(std::string_view commandLine);

    // Runs RuvoMeta and waits for it (Label1 "False" while it runs, "True" after); true when
    // it left its file for key and no "ruvo00.ini" is in the program folder.
    bool RunMetaFetcher(std::string_view key);
    // Fills disc from RuvoMeta's file for key; without the file the disc gets no track.
    void ReadMetaFile(std::string_view key, TLocalCDDB& disc);

    // The folder where the batch file and RuvoMeta's file are (the program folder, or the
    // private temp folder when the program folder cannot be written).
    std::string ExchangeFolder() const;

    // Time limits for the helpers in milliseconds; a helper still running then is ended and
    // counts as giving no answer.
    void SetTimeLimits(int cdTextReaderMs, int metaFetcherMs);

private:
    TCdInfoHost& m_host;
    std::string m_programFolder;
    int m_cdTextReaderLimitMs = 30000;
    int m_metaFetcherLimitMs = 60000;
};

// A report file name: folder (a "/" added when missing), "h", seven digits derived from the
// date and time (to the millisecond), ".htm". The first form takes the current local time.
std::string MakeTempName(std::string_view folder);
std::string MakeTempName(std::string_view folder, const TLocalDateTime& time);

// Fills disc from the lines of a RuvoTrax report; trackLines receives the number of track
// lines (at most 99 are taken). True when the report has a "Title" line whose title is not "?".
bool ParseCdTextReport(const std::vector<std::string>& lines, TLocalCDDB& disc, int& trackLines);

// Fills disc from the text of a RuvoMeta file for key (lines of "name=value"; the first line
// of a name, compared without regard to case, counts). At most 99 tracks are taken.
void FillDiscFromMetaText(std::string_view text, std::string_view key, TLocalCDDB& disc);

// Default names for count tracks ("Track 01", ... by the unknown performer).
void FillDefaultDisc(TLocalCDDB& disc, int count);

// The text as one single-quoted POSIX shell word ("'" written as '\'').
std::string ShellQuote(std::string_view text);

} // namespace ruvobox
