#include "mainwindow.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QSlider>
#include <QWindow>

#include "common/cdidentity.h"
#include "common/files.h"
#include "common/inifile.h"
#include "common/messagebox.h"
#include "common/shellopen.h"
#include "common/textroutines.h"
#include "common/wait.h"
#include "platform/audio/replaygain.h"
#include "platform/drives/drives.h"
#include "platform/fs/fs.h"
#include "platform/mci/mci.h"
#include "platform/mpris/mprisservice.h"
#include "platform/text/text.h"
#include "platform/ui/qtansi.h"
#include "platform/ui/rtflabel.h"
#include "ruvobox/cdinfo/acquire.h"
#include "ruvobox/cdinfo/discloader.h"
#include "ruvobox/cdinfo/localdb.h"
#include "ruvobox/cdinfo/localdbcommands.h"
#include "ruvobox/dialogs/autoplay.h"
#include "ruvobox/dialogs/option.h"
#include "ruvobox/dialogs/version.h"
#include "ruvobox/images/jacketloader.h"
#include "ruvobox/images/jacketshow.h"
#include "ruvobox/images/skin.h"
#include "ruvobox/images/skinpictures.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/playback/mixerpanel.h"
#include "ruvobox/playback/mixers.h"
#include "ruvobox/playback/mixertexts.h"
#include "ruvobox/playback/transport.h"
#include "ruvobox/playlist/gridcolumns.h"
#include "ruvobox/playlist/playlistfiles.h"
#include "ruvobox/playlist/playlistgrid.h"
#include "ruvobox/playlist/playlistnames.h"
#include "ruvobox/playlist/timetext.h"
#include "ruvobox/shell/appexception.h"
#include "ruvobox/shell/idlehook.h"
#include "ruvobox/shell/mprislink.h"
#include "ruvobox/shell/shelltexts.h"
#include "ruvobox/shell/statusfields.h"
#include "ruvobox/songinfo/rtfcaptions.h"
#include "ruvobox/songinfo/songinfo.h"
#include "ruvobox/songinfo/songpanel.h"
#include "platform/ui/handlerguard.h"

using namespace platform;

namespace {

constexpr int kScreenWidth = 328;
constexpr int kScreenHeight = 463;
// At the latest this long after the window was shown, the start's disc is named.
constexpr int kDiscLoadLatestMs = 500;
constexpr int kSwShowNormal = 1; // window state of a document opened from the help menu

std::string Format(const char* pattern, int value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string Format(const char* pattern, const std::string& value)
{
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += value;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

TImgBtn* PictureButton(QWidget* parent, const char* hint, int left, int top, int width, int height)
{
    auto* button = new TImgBtn(parent);
    SetBounds(button, left, top, width, height);
    if (hint)
        SetHint(button, hint);
    return button;
}

TLabel* SkinLabel(QWidget* parent, const std::string& text, const QColor& color, int left, int top,
    int width, int height)
{
    auto* label = new TLabel(parent, text);
    SetBounds(label, left, top, width, height);
    SetFontColor(label, color);
    return label;
}

} // namespace

std::string StateLetter(TPlayState state)
{
    switch (state) {
    case TPlayState::Playing:
        return kLetterPlaying;
    case TPlayState::Stopped:
        return kLetterStopped;
    case TPlayState::Paused:
    case TPlayState::Closed:
        return kLetterPaused;
    case TPlayState::Seeking:
        return kLetterSeeking;
    case TPlayState::Open:
        return kLetterOpen;
    case TPlayState::NotReady:
        break;
    }
    return kLetterNotReady;
}

std::string ChangeFileExt(const std::string& path, const std::string& ext)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

std::string InstalledCommand(const std::string& exePath)
{
    // An installed copy lives in <prefix>/lib/ruvobox/ and has its command in <prefix>/bin/.
    const std::string folder = ExtractFolder(exePath);
    const std::string command = folder + "../../bin/ruvobox";
    char resolved[PATH_MAX];
    char own[PATH_MAX];
    if (::realpath(ToHostPath(command).c_str(), resolved) == nullptr
        || ::realpath(ToHostPath(exePath).c_str(), own) == nullptr
        || std::string_view(resolved) != std::string_view(own))
        return exePath;
    // The command's own name, without the "..": what a user would type.
    char commandFolder[PATH_MAX];
    if (::realpath(ToHostPath(folder + "../../bin").c_str(), commandFolder) == nullptr)
        return exePath;
    return HostPathToAnsi(std::string(commandFolder) + "/ruvobox");
}

std::vector<std::string>& StartArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

TFormEnvironment DefaultFormEnvironment()
{
    TFormEnvironment env;
    env.exePath = platform::ExecutablePath();
    env.tempFolder = GetTempFolder();
    const std::string programFolder = platform::ExtractFolder(env.exePath);
    env.installed = !IsWritableFolder(programFolder);
    if (env.installed) {
        env.settingsFolder = SettingsFolderFor(programFolder);
        // Nowhere of the user's to store the database and the playlists: the private temp
        // folder keeps them for this session rather than the read-only program folder.
        env.dataFolder = DataFolderFor(programFolder);
        if (env.dataFolder.empty())
            env.dataFolder = env.tempFolder;
    }
    if (!StartArguments().empty()) {
        // The bytes the system gave: Qt's own list has lost what is not valid UTF-8.
        for (const std::string& arg : StartArguments())
            env.arguments.push_back(platform::CommandLineArgumentToAnsi(arg));
    } else if (QCoreApplication::instance()) {
        const QStringList args = QCoreApplication::arguments();
        for (qsizetype i = 1; i < args.size(); ++i)
            env.arguments.push_back(QPathToAnsi(args[i]));
    }
    return env;
}

// The window as the transport sees it: its grid, display, tick, idle hook, settings and the
// operations of the other parts.
class TForm1::TTransportLink : public ruvobox::TTransportHost
{
public:
    explicit TTransportLink(TForm1& form)
        : f(form)
    {
    }
    std::string GridCell(int col, int row) override { return f.StringGrid1->Cell(col, row); }
    void SetGridCell(int col, int row, const std::string& text) override
    {
        f.StringGrid1->SetCell(col, row, text);
    }
    void SelectGridRow(int row) override
    {
        if (row >= 1 && row < f.StringGrid1->RowCount())
            f.StringGrid1->SetRow(row);
    }
    void RepaintGrid() override { f.StringGrid1->Repaint(); }
    void ShowModeLetter(const std::string& letter) override { f.lblMode->SetCaption(letter); }
    void ShowStatusText(const std::string& text) override { f.lblStatusBar3->SetCaption(text); }
    void ShowTrackText(const std::string& text) override { f.lblCdTrack->SetCaption(text); }
    void ShowTime(const std::string& text) override { f.lblTime->SetCaption(text); }
    void ShowGauge(int percent) override { f.Gauge1->SetProgress(percent); }
    void ShowSpinner(const std::string& frame) override { f.btnOnPlayingStr->SetCaption(frame); }
    void SetTickEnabled(bool enabled) override { f.Timer1.SetEnabled(enabled); }
    bool IsTickEnabled() override { return f.Timer1.Enabled(); }
    void MovedOn() override { f.NotifyMpris(); }
    void DetachIdleHook() override
    {
        if (f.m_idle)
            f.m_idle->Detach();
    }
    void AttachIdleHook() override
    {
        if (f.m_idle)
            f.m_idle->Attach();
    }
    bool IsRepeatPlay() override { return f.m_option && f.m_option->chkAutoRewind->Checked(); }
    bool IsGapless() override { return f.m_option && f.m_option->chkGapless->Checked(); }
    bool CheckSelectedDrive(std::string& key) override
    {
        key.clear();
        const std::string root = f.cbDrive->Text();
        return !root.empty() && CheckAudioCd(root, key);
    }
    void LoadDisc() override { f.LoadDisc(); }
    void ShowTrackInformation(int index) override { f.ShowTrackInformation(index); }
    void ShowSongInfo(int row) override { f.ShowSongInfo(row); }
    void BuildRtfCaptions(const std::string& title, const std::string& artist) override
    {
        f.BuildRtfCaptions(title, artist);
    }
    void MatchSongJackets() override { f.MatchSongJackets(); }
    void RecomputePlaylistTotal() override { f.RecomputePlaylistTotal(); }

private:
    TForm1& f;
};

// What the song information needs of the window: the grid, the player's file state, the status
// field and the settings of the local database.
class TForm1::TSongInfoLink : public ruvobox::TSongInfoHost
{
public:
    explicit TSongInfoLink(TForm1& form)
        : f(form)
    {
    }
    std::string GridCell(int col, int row) override { return f.StringGrid1->Cell(col, row); }
    int SelectedGridRow() override { return f.StringGrid1->Row(); }
    void SelectGridRow(int row) override
    {
        if (row >= 1 && row < f.StringGrid1->RowCount())
            f.StringGrid1->SetRow(row);
    }
    bool IsFilePlayingOrPaused() override
    {
        if (!f.CDP1)
            return false;
        const ruvobox::TCDPMode state = f.CDP1->GetFileState();
        return state == ruvobox::cdpPlaying || state == ruvobox::cdpPaused;
    }
    void ShowStatusText(const std::string& text) override { f.lblStatusBar3->SetCaption(text); }
    std::string LocalDbPath() override
    {
        if (!f.m_option)
            return {};
        return ::LocalDbPath(
            TfrmOption::PathValue(f.m_option->edtLocalCDDBPath), f.DataFolder());
    }
    std::string DateText() override { return DateTimeText(f.DateTimeFormats, LocalNow()); }

private:
    TForm1& f;
};

// What the disc loader needs of the window: the drive selector, the grid, the status fields,
// the song information panel, the options and the naming pipeline.
class TForm1::TDiscLink : public ruvobox::TDiscLoaderHost
{
public:
    explicit TDiscLink(TForm1& form)
        : f(form)
    {
    }
    std::string SelectedDrive() override { return f.cbDrive->Text(); }
    int SelectedDriveIndex() override { return f.cbDrive->ItemIndex(); }
    void ShowPlayMode(bool cdMode) override { f.ShowPlayMode(cdMode); }
    void ResetPlaylistGrid() override { f.ResetPlaylistGrid(); }
    void SetGridCell(int col, int row, const std::string& text) override
    {
        // Rows beyond the grid's rows (a disc of many tracks) get no cell.
        if (row < f.StringGrid1->RowCount())
            f.StringGrid1->SetCell(col, row, text);
    }
    void SelectGridRow(int row) override
    {
        if (row >= 1 && row < f.StringGrid1->RowCount())
            f.StringGrid1->SetRow(row);
    }
    void ShowStatus(int field, const std::string& text) override
    {
        TTransparentButton* label = field == 1 ? f.lblStatusBar1
            : field == 2                       ? f.lblStatusBar2
                                               : f.lblStatusBar3;
        label->SetCaption(text);
    }
    void ShowModeLetter(const std::string& letter) override { f.lblMode->SetCaption(letter); }
    void ShowTrackText(const std::string& text) override { f.lblCdTrack->SetCaption(text); }
    void ShowAutoRunText(const std::string& text) override { f.lblAutoRun->SetCaption(text); }
    void ShowGauge(int percent) override { f.Gauge1->SetProgress(percent); }
    void SetLogLines(const std::vector<std::string>& lines) override
    {
        f.Memo2->Clear();
        for (const std::string& line : lines)
            f.Memo2->AddLine(line);
    }
    ruvobox::TSongFields SongFields() override { return f.m_songPanel->Fields(); }
    void SetSongFields(const ruvobox::TSongFields& fields) override
    {
        f.m_songPanel->SetFields(fields);
    }
    bool IsSaveToLocalDb() override { return Option(&TfrmOption::chkSaveToLocalCDDB); }
    bool IsShufflePlay() override { return Option(&TfrmOption::chkShuffle); }
    bool IsAutoStartPlay() override { return Option(&TfrmOption::chkAutoStartPlay); }
    bool IsCdAutoPlay() override { return Option(&TfrmOption::chkCdAutoPlayOnSetting); }
    bool IsRefusingAutoPlay() override { return Option(&TfrmOption::chkNoAutoPlay); }
    int AcquireCdInfo() override { return f.AcquireCdInfo(); }
    void SaveToLocalDb(const std::string& discKey, const TLocalCDDB& disc) override
    {
        ::SaveToLocalDb(
            f.m_songInfoLink->LocalDbPath(), discKey, disc, f.m_songInfoLink->DateText());
    }
    bool IsAutoPlayRegistered() override { return f.IsAutoPlayRegistered(nullptr); }
    void SetTickEnabled(bool enabled) override { f.Timer1.SetEnabled(enabled); }
    void ShowStateLetter() override
    {
        if (f.m_transport)
            f.m_transport->ShowStateLetter();
    }

private:
    bool Option(TCheckBox* TfrmOption::*box) { return f.m_option && (f.m_option->*box)->Checked(); }
    TForm1& f;
};

// What the jacket display needs of the window: the skin picture with the jacket square, the
// picture-name label, the count on the system screen, the log, the song caption, the slide-show
// timer, the jacket options and the current song's names.
class TForm1::TJacketLink : public ruvobox::TJacketHost
{
public:
    explicit TJacketLink(TForm1& form)
        : f(form)
    {
    }
    QImage& JacketSurface() override { return f.Image1->Picture; }
    void RepaintJacketSurface() override { f.Image1->repaint(); }
    void RepaintTitle() override { f.ImgBtn1Click(); }
    void SetPictureCaption(const std::string& text) override { f.Label3->SetCaption(text); }
    void SetPictureCaptionVisible(bool visible) override { f.Label3->setVisible(visible); }
    void ShowPictureCount(const std::string& text) override
    {
        f.lblNumberOfImageFiles->SetCaption(text);
    }
    void AddLogLine(const std::string& line) override { f.Memo2->AddLine(line); }
    void ShowSongCaption(bool on) override
    {
        f.lblSongInformation->move(on ? 16 : -400, f.lblSongInformation->y());
        f.lblSongInformation->setVisible(on);
        f.lblSongInformation->repaint();
    }
    // The desktop's player shows the song's picture: it hears of a new one.
    void SongPictureChanged() override { f.NotifyMpris(); }
    bool IsJacketScreen() override { return f.mnuTopGamen && f.mnuTopGamen->Checked(); }
    bool IsSlideShowEnabled() override { return f.timSlideShow.Enabled(); }
    void SetSlideShowEnabled(bool enabled) override { f.timSlideShow.SetEnabled(enabled); }
    void SetSlideShowInterval(int ms) override { f.timSlideShow.SetInterval(ms); }
    ruvobox::TJacketSettings JacketSettings() override
    {
        ruvobox::TJacketSettings s;
        if (!f.m_option)
            return s;
        s.folderSetting = TfrmOption::PathValue(f.m_option->edtImagePath);
        s.defaultSetting = TfrmOption::PathValue(f.m_option->edtImageDefaultPath);
        s.slideShow = f.m_option->chkJacketSlideShow->Checked();
        s.stayTime = f.m_option->spnStayTime->Value();
        s.slideCaption = f.m_option->chkSlideCaption->Checked();
        s.displayFileName = f.m_option->chkDisplayImageFilename->Checked();
        return s;
    }
    ruvobox::TJacketSongTexts CurrentSongTexts() override
    {
        return { f.m_songPanel->edtAlbumId->Text(), f.m_songPanel->edtAlbum->Text(),
            f.m_songPanel->edtTitle->Text(),
            f.CdMode ? std::string() : f.StringGrid1->Cell(ruvobox::kColPath, 1) };
    }

private:
    TForm1& f;
};

// The three mixer controls of the window.
class TForm1::TMixerLink : public ruvobox::TMixerPanelHost
{
public:
    explicit TMixerLink(TForm1& form)
        : f(form)
    {
    }
    int VolumePosition() override { return f.TrackBarVolume->Position(); }
    void SetVolumePosition(int position) override
    {
        f.TrackBarVolume->SetPosition(position);
        if (f.m_mpris)
            f.m_mpris->VolumeChanged();
    }
    int BalancePosition() override { return f.TrackBarBalance->value(); }
    void SetBalancePosition(int position) override { f.TrackBarBalance->setValue(position); }
    bool MuteChecked() override { return f.CheckBoxMute->Checked(); }
    void SetMuteChecked(bool checked) override { f.CheckBoxMute->SetChecked(checked); }

private:
    TForm1& f;
};

// What the naming pipeline needs of the window.
class TForm1::TCdInfoLink : public ruvobox::TCdInfoHost
{
public:
    explicit TCdInfoLink(TForm1& form)
        : f(form)
    {
    }
    void ShowStatusText(const std::string& text) override { f.lblStatusBar3->SetCaption(text); }
    void ShowSourceCaption(const std::string& text) override
    {
        f.lblKindInfomation->SetCaption(text);
    }
    void SetBusyCursor(bool busy) override
    {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    void SetLabel1Caption(const std::string& text) override
    {
        f.m_songPanel->Label1->SetCaption(text);
    }
    std::string SelectedDriveEntry() override { return f.cbDrive->Text(); }
    std::string& DiscKeyRef() override { return f.DiscKey; }
    TLocalCDDB& CurrentDiscRef() override { return f.CurrentDisc; }
    std::string LocalDbFilePath() override { return f.m_songInfoLink->LocalDbPath(); }

private:
    TForm1& f;
};

TForm1::TForm1(TFormEnvironment env)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_env(std::move(env))
{
    setWindowTitle(QStringLiteral("Ruvobox"));
    setFont(FormFont(12));
    m_autoPlay = std::make_unique<TAutoPlayHost>(TAutoPlayHost::FromEnvironment());
    m_autoPlay->programPath = m_env.installed ? InstalledCommand(m_env.exePath) : m_env.exePath;
    // Side notes of the registration (a damaged registry file kept aside) go to the log memo.
    m_autoPlay->report = [this](const std::string& note) {
        if (Memo2)
            Memo2->AddLine(note);
    };
    BuildControls();
    BuildMenu();
    BuildPlaylist();
    BuildSongInfo();
    FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::AttachDialogs(TfrmOption* option, TfrmVersion* version)
{
    m_option = option;
    m_version = version;
}

std::string TForm1::ProgramFolder() const { return ExtractFolder(m_env.exePath); }

std::string TForm1::SettingsFolder() const
{
    return m_env.settingsFolder.empty() ? ProgramFolder() : m_env.settingsFolder;
}

std::string TForm1::DataFolder() const
{
    return m_env.dataFolder.empty() ? ProgramFolder() : m_env.dataFolder;
}

std::string TForm1::MainSettingsPath() const
{
    return SettingsFolder() + ExtractFileName(ChangeFileExt(m_env.exePath, ".ini"));
}

void TForm1::BuildControls()
{
    Image1 = new TImage(this);
    SetBounds(Image1, 0, 0, 314, 406);

    // The three screens' panels lie over the jacket square.
    pnlPlayList = new TPanel(this);
    pnlSongInformation = new TPanel(this);
    pnlSystem = new TPanel(this);
    StringGrid1 = new TStringGrid(pnlPlayList);
    StringGrid1->setContextMenuPolicy(Qt::NoContextMenu);
    {
        // The time column is 36 pixels wide: "000:00" fits it only in the fixed-pitch face, whose
        // digits are half an em, at 11 pixels.
        QFont gridFont = FormFont(11);
        gridFont.setFamilies({ QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
            QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("monospace") });
        StringGrid1->setFont(gridFont);
    }
    Panel8 = new TPanel(pnlSongInformation, TPanel::Bevel::Lowered);
    SetBounds(Panel8, 4, 4, 296, 56);
    lblKindInfomation = new TTransparentButton(pnlSongInformation, "[--]");
    SetBounds(lblKindInfomation, 4, 64, 40, 16);

    cbDrive = new TComboBox(pnlSystem);
    SetBounds(cbDrive, 4, 4, 72, 20);
    lblAutoRun = new TPanel(pnlSystem, TPanel::Bevel::Lowered);
    SetBounds(lblAutoRun, 80, 4, 120, 20);
    lblNumberOfImageFiles = new TLabel(pnlSystem);
    SetBounds(lblNumberOfImageFiles, 206, 8, 94, 14);
    edtShuffleRes = new TMemo(pnlSystem);
    edtShuffleRes->setReadOnly(true);
    SetBounds(edtShuffleRes, 4, 28, 60, 178);
    Memo2 = new TMemo(pnlSystem);
    Memo2->setReadOnly(true);
    SetBounds(Memo2, 68, 28, 232, 178);
    Memo1 = new TMemo(pnlSystem);
    Memo1->setReadOnly(true);
    SetBounds(Memo1, 4, 210, 296, 46);
    // The system output's balance and mute (the volume is the face's track bar).
    GroupBoxVolume = new TGroupBox(pnlSystem, kMixerGroupCaption);
    SetBounds(GroupBoxVolume, 4, 258, 296, 42);
    lblBalance = new TLabel(GroupBoxVolume, kMixerBalanceLabel);
    SetBounds(lblBalance, 6, 18, 70, 16);
    TrackBarBalance = new QSlider(Qt::Horizontal, GroupBoxVolume);
    TrackBarBalance->setRange(0, 100);
    TrackBarBalance->setTickPosition(QSlider::TicksBothSides);
    TrackBarBalance->setTickInterval(10);
    TrackBarBalance->setValue(ruvobox::kBalanceDesignValue);
    SetBounds(TrackBarBalance, 78, 14, 140, 24);
    CheckBoxMute = new TCheckBox(GroupBoxVolume, kMixerMuteCaption, ruvobox::kMuteDesignValue);
    SetBounds(CheckBoxMute, 222, 16, 70, 20);
    for (QWidget* w : std::initializer_list<QWidget*> { cbDrive, edtShuffleRes, Memo2, Memo1 })
        w->setContextMenuPolicy(Qt::NoContextMenu);

    ImgBtn1 = PictureButton(this, kHintImgBtn1, 5, 3, 24, 24);
    lblAppTitle = SkinLabel(this, "[[TITLE]]/[[ARTIST]]", QColor(0, 0, 64), 36, 8, 213, 18);
    btnMinimize = PictureButton(this, kHintMinimize, 249, 9, 29, 16);
    btnEnd = PictureButton(this, kHintEnd, 279, 9, 29, 16);
    btnEject = PictureButton(this, kHintEject, 14, 34, 22, 17);
    btnEject->hide();
    btnWavMp3TxtOpen = PictureButton(this, kHintOpen, 14, 34, 22, 17);
    btnRewind = PictureButton(this, kHintRewind, 37, 34, 22, 17);
    btnPlay = PictureButton(this, kHintPlay, 60, 34, 22, 17);
    btnPause = PictureButton(this, kHintPause, 83, 34, 22, 17);
    btnStop = PictureButton(this, kHintStop, 106, 34, 22, 17);
    btnNext = PictureButton(this, kHintNext, 129, 34, 22, 17);
    btnBack = PictureButton(this, kHintBack, 152, 34, 22, 17);
    btnFoward = PictureButton(this, kHintFoward, 175, 34, 22, 17);
    btnCdMode = PictureButton(this, kHintCdMode, 198, 34, 22, 17);
    btnPlayMode = PictureButton(this, kHintPlayMode, 221, 34, 22, 17);
    btnConfig = PictureButton(this, kHintConfig, 244, 34, 22, 17);
    lblCdTrack = SkinLabel(this, "WMp3", QColor(0, 255, 255), 271, 36, 30, 12);
    lblCdTrack->setFont(FormFont(11));
    Gauge1 = new TGauge(this);
    SetBounds(Gauge1, 14, 57, 100, 16);
    Gauge1->SetShowText(false);
    Gauge1->SetForeColor(QColor(0, 128, 255));
    Gauge1->SetBackColor(QColor(24, 32, 48));
    lblTime = SkinLabel(this, "000:00/000:00", Qt::yellow, 120, 59, 70, 12);
    lblTime->setFont(FormFont(9));
    TrackBarVolume = new TjanTracker(this);
    TrackBarVolume->SetPosition(ruvobox::kVolumeDesignValue);
    SetBounds(TrackBarVolume, 210, 57, 72, 16);
    btnOnPlayingStr = new TTransparentButton(this, kSpinner0);
    SetBounds(btnOnPlayingStr, 287, 59, 16, 16);
    btnOnPlayingStr->SetTextColor(QColor(255, 0, 255));
    btnOnPlayingStr->setFont(FormFont(13));
    lblSongInformation = SkinLabel(this, "[[[DBID]]]", Qt::white, -350, 84, 293, 289);
    // The song caption belongs to the picture: it lies on the jacket, under the screens that
    // cover the picture (play list, song information, system), and lets the mouse through to
    // the picture (its double click, the window's drag).
    lblSongInformation->stackUnder(pnlPlayList);
    lblSongInformation->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label3 = SkinLabel(this, "", Qt::yellow, 16, 361, 281, 12);
    const int statusLefts[] = { 6, 48, 106 };
    const int statusWidths[] = { 41, 57, 182 };
    TTransparentButton** statusBars[] = { &lblStatusBar1, &lblStatusBar2, &lblStatusBar3 };
    for (int i = 0; i < 3; ++i) {
        auto* bar = new TTransparentButton(this);
        SetBounds(bar, statusLefts[i], 385, statusWidths[i], 18);
        bar->SetTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
        bar->SetTextColor(Qt::black);
        SetHint(bar, kStatusHint);
        bar->SetShowHint(false);
        *statusBars[i] = bar;
    }
    lblMode = new TPanel(this, TPanel::Bevel::Raised);
    SetBounds(lblMode, 288, 384, 17, 17);
    lblMode->SetCaption(kModeNotReadyDesign);
    SetHint(lblMode, kModeHint);
    lblMon = new TLabel(this);
    lblMon->hide();

    ImgBtn1->OnClick = [this]() { ImgBtn1Click(); };
    btnMinimize->OnClick = [this]() { btnMinimizeClick(); };
    btnEnd->OnClick = [this]() { btnEndClick(); };
    btnPlayMode->OnClick = [this]() { btnPlayModeClick(); };
    btnConfig->OnClick = [this]() { btnConfigClick(); };
    BindDragHandlers();
    LoadButtonPictures();
    FitCaptions(this);
}

void TForm1::BindDragHandlers()
{
    auto drag = [this](QMouseEvent* event) { Image1MouseMove(event); };
    Image1->OnMouseMove = drag;
    ImgBtn1->OnMouseMove = drag;
    lblStatusBar1->OnMouseMove = drag;
    lblStatusBar2->OnMouseMove = drag;
    lblStatusBar3->OnMouseMove = drag;
    btnOnPlayingStr->OnMouseMove = drag;
    lblTime->OnMouseMove = drag;
    lblCdTrack->OnMouseMove = drag;
    lblMode->OnMouseMove = drag;
    pnlSystem->OnMouseMove = drag;
    pnlSongInformation->OnMouseMove = drag;
    lblAppTitle->OnMouseMove = drag;
    // The presses and releases on these parts reach the window through its application-wide
    // event filter (eventFilter).
    m_dragParts = { Image1, ImgBtn1, lblStatusBar1, lblStatusBar2, lblStatusBar3, btnOnPlayingStr,
        lblTime, lblCdTrack, lblMode, pnlSystem, pnlSongInformation, lblAppTitle };
}

void TForm1::LoadButtonPictures()
{
    struct Entry
    {
        TImgBtn* button;
        const char* name;
    };
    const Entry entries[] = { { ImgBtn1, "ImgBtn1" }, { btnMinimize, "btnMinimize" },
        { btnEnd, "btnEnd" }, { btnEject, "btnEject" }, { btnWavMp3TxtOpen, "btnWavMp3TxtOpen" },
        { btnRewind, "btnRewind" }, { btnPlay, "btnPlay" }, { btnPause, "btnPause" },
        { btnStop, "btnStop" }, { btnNext, "btnNext" }, { btnBack, "btnBack" },
        { btnFoward, "btnFoward" }, { btnCdMode, "btnCdMode" }, { btnPlayMode, "btnPlayMode" },
        { btnConfig, "btnConfig" } };
    for (const Entry& e : entries) {
        const ruvobox::TButtonImages pictures = ruvobox::BuiltInButtonImages(e.name);
        if (!pictures.normal.isNull())
            e.button->SetPictures(QPixmap::fromImage(pictures.normal),
                QPixmap::fromImage(pictures.hover), QPixmap::fromImage(pictures.down));
    }
    Image1->SetPicture(ruvobox::BuiltInSkin());
}

void TForm1::BuildMenu()
{
    PopupMenu1 = new TPopupMenu(this);
    TPopupMenu* open = PopupMenu1->AddSubMenu(kMenuOpen);
    Mp3Wav1 = open->AddItem(kMenuOpenSongs);
    N4 = open->AddItem(kMenuOpenPlaylist);
    N7 = open->AddItem(kMenuOpenFolder);
    N5 = PopupMenu1->AddItem(kMenuSavePlaylist);
    TPopupMenu* screen = PopupMenu1->AddSubMenu(kMenuScreen);
    mnuTopGamen = screen->AddItem(kMenuJacket);
    mnuPlayList = screen->AddItem(kMenuPlayList);
    mnuSongInformation = screen->AddItem(kMenuSongInformation);
    mnuSystem = screen->AddItem(kMenuSystem);
    for (TMenuItem* item : { mnuTopGamen, mnuPlayList, mnuSongInformation, mnuSystem }) {
        item->SetChecked(item == mnuPlayList);
        item->OnClick = [this, item]() { mnuPlayListClick(item); };
    }
    screen->AddSeparator();
    N12 = screen->AddItem(kMenuOptions, [this]() { N12Click(); });
    TPopupMenu* tools = PopupMenu1->AddSubMenu(kMenuTools);
    CD1 = tools->AddItem(kMenuReloadCd, [this]() { CD1Click(); });
    CD2 = tools->AddItem(kMenuSaveCdInfo, [this]() { CD2Click(); });
    N14 = tools->AddItem(kMenuSaveSongInfo);
    N16 = tools->AddItem(kMenuClearPlaylist);
    CDDB1 = tools->AddItem(kMenuClearLocalDb, [this]() { CDDB1Click(); });
    TPopupMenu* help = PopupMenu1->AddSubMenu(kMenuHelp);
    N8 = help->AddItem(kMenuManual, [this]() { N8Click(); });
    N9 = help->AddItem(kMenuVersion, [this]() { N9Click(); });
    Ruvobox1 = help->AddItem(kMenuAbout, [this]() { Ruvobox1Click(); });
    Exit1 = PopupMenu1->AddItem(kMenuExit, [this]() { Exit1Click(); });
    N14->OnClick = [this]() { N14Click(); };
}

void TForm1::FormCreate()
{
    ManualPath = ChangeFileExt(m_env.exePath, ".mht");
    SettingsFilePath = MainSettingsPath();

    ImgBtn1->move(5, 3);
    const std::string icon = IniReadString(SettingsFilePath, "FORM", "ICON", "");
    if (UpperAscii(icon) == "APPICON.BMP") {
        const std::string iconPath = JoinPath(ProgramFolder(), icon);
        if (FileExists(iconPath)) {
            const QPixmap picture(AnsiToQString(iconPath));
            if (!picture.isNull())
                ImgBtn1->SetPictures(picture, picture, picture);
        }
    }

    for (TImgBtn* button : { btnMinimize, btnEnd, btnEject, btnWavMp3TxtOpen, btnRewind, btnPlay,
             btnPause, btnStop, btnNext, btnBack, btnFoward, btnCdMode, btnPlayMode, btnConfig })
        button->ShowNormal();
    btnEject->move(btnEject->x(), btnRewind->y());
    btnWavMp3TxtOpen->move(btnWavMp3TxtOpen->x(), btnRewind->y());
    // The window sees key presses before its controls.
    qApp->installEventFilter(this);

    QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                platform::Guarded(this, [this] { AppActivate(); });
        });
    m_jacketLink = std::make_unique<TJacketLink>(*this);
    m_jackets = std::make_unique<ruvobox::TJacketShow>(*m_jacketLink, SongJacketsReady,
        ProgramFolder(), std::make_unique<ruvobox::TThreadJacketLoader>(CurrentDispatcher()));
    timSlideShow.SetInterval(6000);
    timSlideShow.OnTimer = [this]() { m_jackets->timSlideShowTimer(); };
    m_idle = std::make_unique<TIdleHook>([this]() { FormIdle(); });
    m_idle->Attach();
    setAcceptDrops(true);

    SpinnerFrames = { kSpinner0, kSpinner1, kSpinner2, kSpinner3, kSpinner0, kSpinner1, kSpinner2,
        kSpinner3 };
    SpinnerIndex = 0;
    btnOnPlayingStr->SetCaption(SpinnerFrames[0]);
    CurrentIndex = 0;
    Timer1.SetEnabled(false);
    CDP1 = std::make_unique<ruvobox::TCDP>(platform::mci::CurrentMci(), CurrentDispatcher());
    // The player as the window keeps it: 30-second skips, no time notice, tracks in disc
    // order, CD mode, and the three event handlers.
    CDP1->Seconds = 30;
    CDP1->SetNotifyAt(0);
    CDP1->SetShufflePlay(false);
    CDP1->TimeFormat = "%.2d:%.2d";
    CDP1->IsCdMode = true;
    CDP1->OnCDInsert = [this](ruvobox::TCDP*) { CDP1CDInsert(); };
    CDP1->OnCDExit = [this](ruvobox::TCDP*) { CDP1CDExit(); };
    CDP1->OnSongChange = [this](ruvobox::TCDP*) { CDP1SongChange(); };
    BuildTransport();
    BuildDiscLoader();

    BuildMixer();
    ShowMixerState();

    const std::vector<std::string> drives = ListCdDriveRoots();
    cbDrive->SetItems(drives);
    HasCdDrive = !drives.empty();
    if (HasCdDrive) {
        cbDrive->SetItemIndex(0);
        // Discs put in or taken out of any drive; an arrival is followed by the desktop's
        // AutoPlay question, as a separate event.
        platform::DriveTable& table = platform::CurrentDriveTable();
        m_mediaHandler = table.AddMediaChangeHandler([this](const platform::MediaChange& change) {
            WMDeviceChange(static_cast<unsigned>(change.event));
            if (change.event == platform::MediaEvent::Arrival) {
                std::weak_ptr<int> alive = m_alive;
                CurrentDispatcher().Post([this, alive]() {
                    if (alive.lock())
                        QueryCancelAutoPlay();
                });
            }
        });
        table.StartMediaWatch();
    } else {
        // Without a drive the jukebox still runs, in file mode only. An installed copy says so
        // in the status line: a laptop without a drive would meet the box at every start.
        if (m_env.installed)
            m_noDriveNotice = true;
        else
            ShowMessageBox("[No CD Drive]", "Ruvobox", kMbOk);
    }

    PlayOrder.clear();
    for (TPanel* panel : { pnlPlayList, pnlSystem, pnlSongInformation })
        SetBounds(panel, 5, 77, 304, 304);
    pnlPlayList->show();
    pnlSongInformation->hide();
    pnlSystem->hide();
    SetColor(pnlSongInformation, QColor(191, 205, 219));
    SetColor(pnlSystem, QColor(191, 205, 219));
    SetColor(Panel8, QColor(153, 180, 209));
    SetColor(pnlPlayList, QColor(191, 205, 219));
    SetBounds(StringGrid1, 2, 2, 300, 300);

    ResetPlaylistGrid();
    SetBounds(TrackBarVolume, 210, 57, 72, 16);
    ApplySkin();
}

void TForm1::FormShow()
{
    if (m_shown)
        return;
    m_shown = true;
    LoadSettings();
    ApplyPlaybackOptions();
    ApplyScreen();
    SetUpJackets();
    if (m_option) {
        timSlideShow.SetInterval(m_option->spnStayTime->Value() * 1000);
        timSlideShow.SetEnabled(m_option->chkJacketSlideShow->Checked());
    }
    TrackCount = 0;
    // Started by the desktop as the audio-CD handler: that drive's disc, in CD mode.
    const bool handlerStart = HasCdDrive && TakeHandlerStart(m_env.arguments);
    if (handlerStart && m_option)
        m_option->chkCdPlayMode->SetChecked(true);
    const int added = ReadCommandLineSongs();
    if (added > 0 && !handlerStart) {
        if (m_option)
            m_option->chkCdPlayMode->SetChecked(false);
        ShowPlayMode(CdMode);
    } else {
        CdMode = m_option && m_option->chkCdPlayMode->Checked() && HasCdDrive;
        ShowPlayMode(CdMode);
    }
    LoadLastPlaylist();
    if (CdMode) {
        bool defaultSelection = false;
        WasRegisteredAtStart = IsAutoPlayRegistered(&defaultSelection);
        lblAutoRun->SetCaption(WasRegisteredAtStart ? kAutoRunOn : kAutoRunOff);
        RegisterAutoPlay(defaultSelection);
        // Naming the disc may wait on its helpers for many seconds: the window shows first.
        LoadDiscAfterShowing();
    } else {
        SetFileStateStopped();
        if (m_option && m_option->chkAutoStartPlay->Checked() && TrackCount > 0)
            PressPlay();
    }
    // The desktop's media controls (when there is a session bus).
    m_mprisLink = std::make_unique<TMprisLink>(*this);
    platform::TMprisOptions mprisOptions;
    // An installed desktop file, else the one written while the jukebox is the CD handler.
    std::string handlerEntry = platform::HandlerDesktopId(kAutoPlayHandlerName);
    handlerEntry.erase(handlerEntry.size() - std::string_view(".desktop").size());
    mprisOptions.desktopEntries = { "ruvobox", "Ruvobox", handlerEntry };
    m_mpris
        = platform::TMprisService::Start(*m_mprisLink, QDBusConnection::sessionBus(), mprisOptions);
}

void TForm1::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_option && m_option->chkSavePlayList->Checked())
        SavePlaylist();
    SaveSettings();
}

void TForm1::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_mpris.reset();
    qApp->removeEventFilter(this);
    if (m_mediaHandler != 0) {
        platform::CurrentDriveTable().RemoveMediaChangeHandler(m_mediaHandler);
        platform::CurrentDriveTable().StopMediaWatch();
        m_mediaHandler = 0;
    }
    m_idle.reset();
    Timer1.SetEnabled(false);
    timSlideShow.SetEnabled(false);
    if (!IsCdPlaying()) {
        StopAndCloseFile();
    } else {
        StopCd();
        CloseCd();
    }
    if (!WasRegisteredAtStart) {
        // Runs from the destructor: nothing may escape.
        try {
            UnregisterAutoPlay();
        } catch (const std::exception&) {
            AppException(this);
        }
    }
    PlayOrder.clear();
    m_transport.reset();
    CDP1.reset();
}

void TForm1::CDP1CDInsert()
{
    ShowEventLetter(kLetterInserted);
    NotifyMpris();
}

void TForm1::CDP1CDExit()
{
    ShowEventLetter(kLetterRemoved);
    NotifyMpris();
}

void TForm1::CDP1SongChange()
{
    ShowEventLetter(kLetterTrackChanged);
    NotifyMpris();
}

TScreen TForm1::CheckedScreen() const
{
    if (mnuPlayList->Checked())
        return TScreen::PlayList;
    if (mnuSongInformation->Checked())
        return TScreen::SongInformation;
    if (mnuSystem->Checked())
        return TScreen::System;
    return TScreen::Jacket;
}

void TForm1::CheckScreen(TScreen screen)
{
    mnuTopGamen->SetChecked(screen == TScreen::Jacket);
    mnuPlayList->SetChecked(screen == TScreen::PlayList);
    mnuSongInformation->SetChecked(screen == TScreen::SongInformation);
    mnuSystem->SetChecked(screen == TScreen::System);
}

void TForm1::SyncScreenRadios()
{
    if (!m_option)
        return;
    m_option->rdioDefault->SetChecked(mnuTopGamen->Checked());
    m_option->edoPlayList->SetChecked(mnuPlayList->Checked());
    m_option->rdoSongInformation->SetChecked(mnuSongInformation->Checked());
    m_option->rdoSystem->SetChecked(mnuSystem->Checked());
}

void TForm1::mnuPlayListClick(TMenuItem* item)
{
    for (TMenuItem* each : { mnuTopGamen, mnuPlayList, mnuSongInformation, mnuSystem })
        each->SetChecked(false);
    item->SetChecked(true);
    SyncScreenRadios();
    ApplyScreen();
}

void TForm1::btnConfigClick()
{
    RememberedLeft = x();
    RememberedTop = y();
    switch (CheckedScreen()) {
    case TScreen::PlayList:
        CheckScreen(TScreen::SongInformation);
        break;
    case TScreen::SongInformation:
    case TScreen::System:
        CheckScreen(TScreen::Jacket);
        break;
    case TScreen::Jacket:
        CheckScreen(TScreen::PlayList);
        break;
    }
    SyncScreenRadios();
    ApplyScreen();
}

void TForm1::ApplyScreen()
{
    const TScreen screen = CheckedScreen();
    pnlPlayList->setVisible(screen == TScreen::PlayList);
    pnlSongInformation->setVisible(screen == TScreen::SongInformation);
    pnlSystem->setVisible(screen == TScreen::System);
    move(RememberedLeft, RememberedTop);
    resize(kScreenWidth, kScreenHeight);
}

void TForm1::btnPlayModeClick()
{
    const TPlayState state = PlayerStateOfCurrentMode();
    if (state == TPlayState::Playing || state == TPlayState::Paused)
        return;
    // Without a CD drive there is no CD mode to switch to.
    if (!CdMode && !HasCdDrive)
        return;
    CdMode = !CdMode;
    TrackCount = 0;
    ClearTrackDisplay();
    lblMode->SetCaption(kLetterNotReady);
    lblStatusBar1->SetCaption("");
    lblStatusBar2->SetCaption("");
    lblStatusBar3->SetCaption("");
    lblMode->SetCaption(kModeNotReadyDesign);
    Gauge1->SetProgress(0);
    Memo2->Clear();
    LoadDisc();
}

void TForm1::ShowPlayMode(bool cd)
{
    btnEject->setVisible(cd);
    btnWavMp3TxtOpen->setVisible(!cd);
    BuildRtfCaptions("[Title]", "[Artist]");
    lblCdTrack->SetCaption(cd ? "T:00" : "WMp3");
    lblStatusBar1->SetCaption("0");
    lblStatusBar2->SetCaption("00:00");
    lblStatusBar3->SetCaption(cd ? kCdModeText : m_noDriveNotice ? "[No CD Drive]" : kFileModeText);
    lblKindInfomation->SetCaption("[--]");
}

void TForm1::ShowStateLetter(TPlayState state) { lblMode->SetCaption(StateLetter(state)); }

void TForm1::ShowEventLetter(const char* letter) { lblMode->SetCaption(letter); }

bool TForm1::ConfirmExit()
{
    if (TrackCount > 0) {
        const std::string question
            = std::string(kExitQuestion) + kExitRemaining + std::to_string(TrackCount) + " ";
        // While it is open, another request to end (the desktop's) is this one.
        struct TAsking
        {
            bool& flag;
            ~TAsking() { flag = false; }
        } asking { m_askingToQuit = true };
        if (!ConfirmOkCancel(question, kExitCaption))
            return false;
    }
    if (IsCdPlaying())
        StopCd();
    if (CdMode)
        CloseCd();
    close();
    return true;
}

void TForm1::btnEndClick() { ConfirmExit(); }

void TForm1::Exit1Click() { ConfirmExit(); }

void TForm1::btnMinimizeClick() { showMinimized(); }

void TForm1::FormKeyDown(int, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier))
        ShiftHeld = (modifiers & Qt::ShiftModifier) != 0;
}

void TForm1::FormKeyUp(int, Qt::KeyboardModifiers) { ShiftHeld = false; }

void TForm1::AppActivate() { RedrawJacket(); }

void TForm1::N12Click()
{
    if (!m_option)
        return;
    const TScreen before = CheckedScreen();
    const std::string imagePathBefore = TfrmOption::PathValue(m_option->edtImagePath);
    SyncScreenRadios();
    if (m_option->ShowModal() != QDialog::Accepted)
        return;
    TScreen chosen = before;
    if (m_option->edoPlayList->Checked())
        chosen = TScreen::PlayList;
    else if (m_option->rdoSongInformation->Checked())
        chosen = TScreen::SongInformation;
    else if (m_option->rdoSystem->Checked())
        chosen = TScreen::System;
    else if (m_option->rdioDefault->Checked())
        chosen = TScreen::Jacket;
    CheckScreen(chosen);
    // The default picture, a changed jacket folder (scanned again), the slide-show timer and
    // the song caption.
    m_jackets->ApplyOptions(imagePathBefore);
    ApplyPlaybackOptions();
    Label3->setVisible(m_option->chkDisplayImageFilename->Checked());
    Label3->update();
    lblSongInformation->update();
    Image1->update();
    if (chosen != before)
        ApplyScreen();
    NotifyMpris();
}

void TForm1::ApplyPlaybackOptions()
{
    if (!m_option)
        return;
    using platform::audio::GainMode;
    const int choice = m_option->cmbReplayGain->ItemIndex();
    const GainMode mode = choice == 1 ? GainMode::Track
        : choice == 2                 ? GainMode::Album
                                      : GainMode::Off;
    platform::mci::CurrentMci().SetReplayGain(mode);
    if (m_transport)
        m_transport->UpdateCue();
}

void TForm1::N8Click()
{
    if (!FileExists(ManualPath))
        return;
    ShellOpenDocument(ExpandPath(ManualPath, ProgramFolder()), kSwShowNormal);
}

void TForm1::N9Click()
{
    if (m_version)
        m_version->ShowModal();
}

void TForm1::Ruvobox1Click() { OpenUrl(MakerHomepage()); }

void TForm1::CDDB1Click()
{
    // The database is wherever the "lcddbpath" setting points now.
    if (!m_option)
        return;
    ::CDDB1Click(LocalDbPath(TfrmOption::PathValue(m_option->edtLocalCDDBPath), DataFolder()));
}

void TForm1::ApplySkin() { ruvobox::ApplySkin(*this, Image1->Picture); }

void TForm1::Image1MouseMove(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_mover.Move(event->globalPosition().toPoint());
}

void TForm1::ImgBtn1Click()
{
    lblAppTitle->repaint();
    update();
}

bool TForm1::SetControlText(int controlId, const std::string& text)
{
    if (controlId != kMailboxControlId)
        return false;
    // A start by the desktop as the audio-CD handler: the jukebox is asked, as for an inserted
    // disc, and loads that drive's disc (in CD mode, with "sysautoplay" on).
    std::vector<std::string> tokens = ruvobox::HandOffTokens(text);
    if (HasCdDrive && TakeHandlerStart(tokens)) {
        std::weak_ptr<int> alive = m_alive;
        CurrentDispatcher().Post([this, alive]() {
            if (alive.lock())
                QueryCancelAutoPlay();
        });
        if (tokens.empty())
            return true;
    }
    // Every hand-off waits here until the idle pass takes it in, so one that arrives before the
    // pass has run does not replace the one before it.
    m_handOffQueue.push_back(text);
    Memo1->SetText(text);
    return true;
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown)
        platform::Guarded(this, [this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    platform::Guarded(this, [this] { FormClose(); });
    event->accept();
}

void TForm1::LoadDiscAfterShowing()
{
    m_discLoadWaitsForShowing = true;
    // A window that is not painted soon (started minimised) loads its disc all the same.
    QTimer::singleShot(kDiscLoadLatestMs, this, [this]() { RunDiscLoadAfterShowing(); });
}

void TForm1::RunDiscLoadAfterShowing()
{
    if (!m_discLoadWaitsForShowing)
        return;
    m_discLoadWaitsForShowing = false;
    platform::Guarded(this, [this] { LoadDisc(); });
}

void TForm1::paintEvent(QPaintEvent*)
{
    // The first painting is on screen once this returns: the disc is named after it.
    if (m_discLoadWaitsForShowing)
        QTimer::singleShot(0, this, [this]() { RunDiscLoadAfterShowing(); });
    // The skin is the background; nothing is painted in a plain colour first.
    if (Image1->Picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, Image1->Picture);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
    event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Key preview: the window sees every key meant for one of its controls first and lets it
    // go on to the control.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            platform::Guarded(this, [&] {
                if (event->type() == QEvent::KeyPress)
                    FormKeyDown(key->key(), key->modifiers());
                else
                    FormKeyUp(key->key(), key->modifiers());
            });
        }
    }
    // A double click on the picture holds the default jacket for a while.
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick)
        platform::Guarded(Image1, [this] { Image1DblClick(); });
    // The left button on a drag part starts and ends a drag of the window.
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
            || type == QEvent::MouseButtonRelease)
        && std::find(m_dragParts.begin(), m_dragParts.end(), watched) != m_dragParts.end()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (type == QEvent::MouseButtonRelease)
                m_mover.Release();
            else
                m_mover.Press(mouse->globalPosition().toPoint());
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {
TPlayState FromCdpMode(ruvobox::TCDPMode mode)
{
    switch (mode) {
    case ruvobox::cdpPlaying:
        return TPlayState::Playing;
    case ruvobox::cdpStopped:
        return TPlayState::Stopped;
    case ruvobox::cdpPaused:
        return TPlayState::Paused;
    case ruvobox::cdpSeeking:
        return TPlayState::Seeking;
    case ruvobox::cdpDoorOpen:
        return TPlayState::Open;
    case ruvobox::cdpNotReady:
        break;
    }
    return TPlayState::NotReady;
}
} // namespace

TPlayState TForm1::PlayerStateOfCurrentMode()
{
    if (!CDP1)
        return TPlayState::NotReady;
    return FromCdpMode(CdMode ? CDP1->Mode() : CDP1->GetFileState());
}

bool TForm1::IsCdPlaying() { return CDP1 && CDP1->Mode() == ruvobox::cdpPlaying; }

void TForm1::StopCd()
{
    if (CDP1)
        CDP1->StopDevice();
}

void TForm1::CloseCd()
{
    if (CDP1)
        CDP1->CloseDevice();
}

void TForm1::StopAndCloseFile()
{
    if (CDP1)
        CDP1->StopFile();
}

void TForm1::SetFileStateStopped()
{
    if (CDP1)
        CDP1->SetFileState(ruvobox::cdpStopped);
}

void TForm1::PressPlay() { btnPlayClick(); }

void TForm1::BuildDiscLoader()
{
    m_cdInfoLink = std::make_unique<TCdInfoLink>(*this);
    m_cdInfo = std::make_unique<ruvobox::TCdInfoAcquirer>(*m_cdInfoLink, ProgramFolder());
    m_discLink = std::make_unique<TDiscLink>(*this);
    m_discLoader = std::make_unique<ruvobox::TDiscLoader>(*CDP1, *m_discLink,
        ruvobox::TDiscState { CdMode, IsAudioCd, DiscKey, CurrentDisc, CdaTimes, TrackSeconds,
            TrackCount, PlayOrder, TrackLabels, CurrentIndex });
}

void TForm1::LoadDisc()
{
    m_discLoader->LoadDisc();
    NotifyMpris();
}

int TForm1::AcquireCdInfo() { return m_cdInfo->AcquireCdInfo(); }

void TForm1::CD1Click() { LoadDisc(); }

void TForm1::CD2Click()
{
    ::CD2Click(
        CdMode, DiscKey, CurrentDisc, m_songInfoLink->LocalDbPath(), m_songInfoLink->DateText());
}

void TForm1::CdTrayOpened()
{
    m_discLoader->CdTrayOpened();
    NotifyMpris();
}

void TForm1::ShowCdTrackList() { m_discLoader->ShowCdTrackList(); }

void TForm1::ClearSongPanel() { m_discLoader->ClearSongPanel(); }

void TForm1::WMDeviceChange(unsigned event)
{
    m_discLoader->WMDeviceChange(event);
    NotifyMpris();
}

int TForm1::QueryCancelAutoPlay() { return m_discLoader->QueryCancelAutoPlay(); }

void TForm1::ClearTrackDisplay()
{
    lblStatusBar1->SetCaption(Format(kSongCountFormat, 0));
    lblStatusBar2->SetCaption(Format(kTotalTimeFormat, std::string("00:00")));
    ResetPlaylistGrid();
}

void TForm1::ResetPlaylistGrid() { m_playlist->ResetGrid(); }

int TForm1::ReadCommandLineSongs() { return m_playlistFiles->ReadCommandLine(m_env.arguments); }

void TForm1::LoadLastPlaylist()
{
    if (!m_option || !m_option->chkSavePlayList->Checked() || CdMode)
        return;
    m_playlistFiles->LoadLastPlaylist(IniReadString(SettingsFilePath, "FILE", "lastPlayList", ""));
}

void TForm1::SavePlaylist() { m_playlistFiles->SavePlaylist(DateTimeFormats, LastPlaylistPath); }

bool TForm1::IsAutoPlayRegistered(bool* defaultSelection)
{
    if (defaultSelection)
        *defaultSelection = false;
    return ::IsAutoPlayRegistered(*m_autoPlay, defaultSelection);
}

void TForm1::RegisterAutoPlay(bool defaultSelection)
{
    ::RegisterAutoPlay(*m_autoPlay, defaultSelection);
}

void TForm1::UnregisterAutoPlay() { ::UnregisterAutoPlay(*m_autoPlay); }

bool TForm1::TakeHandlerStart(std::vector<std::string>& arguments)
{
    bool found = false;
    for (auto it = arguments.begin(); it != arguments.end();) {
        const std::optional<char> letter
            = HandlerStartDrive(platform::AnsiToUtf8(*it), platform::CurrentDriveTable());
        if (!letter) {
            ++it;
            continue;
        }
        it = arguments.erase(it);
        found = true;
        const std::vector<std::string> drives = cbDrive->Items();
        for (size_t i = 0; i < drives.size(); ++i) {
            if (!drives[i].empty()
                && std::toupper(static_cast<unsigned char>(drives[i][0])) == *letter)
                cbDrive->SetItemIndex(static_cast<int>(i));
        }
    }
    return found;
}

void TForm1::SetUpJackets() { m_jackets->SetUpJackets(); }

void TForm1::RedrawJacket() { m_jackets->AppActivate(); }

void TForm1::Image1DblClick() { m_jackets->Image1DblClick(); }

void TForm1::ShowMixerState()
{
    // Creation is not inside an event handler, so a mixer error is reported here; the jukebox
    // goes on with the controls' design values.
    try {
        MixerPanel->FormCreate();
    } catch (const ruvobox::EMixerError&) {
        AppException(this);
    }
}

void TForm1::BuildMixer()
{
    m_mixerLink = std::make_unique<TMixerLink>(*this);
    Mixer1 = ruvobox::TMixerPanel::CreateMixer1();
    MixerPanel = std::make_unique<ruvobox::TMixerPanel>(*Mixer1, *m_mixerLink);
    MixerPanel->FollowChanges();
    TrackBarVolume->OnChange = [this]() {
        MixerPanel->TrackBarVolumeChangedValue();
        if (m_mpris)
            m_mpris->VolumeChanged();
    };
    QObject::connect(TrackBarBalance, &QSlider::valueChanged, this,
        [this](int) { platform::Guarded(TrackBarBalance, [this] { MixerPanel->TrackBarBalanceChange(); }); });
    QObject::connect(
        CheckBoxMute, &QCheckBox::toggled, this, [this](bool) {
            platform::Guarded(CheckBoxMute, [this] { MixerPanel->CheckBoxMuteClick(); });
        });
}

void TForm1::BuildSongInfo()
{
    m_songInfoLink = std::make_unique<TSongInfoLink>(*this);
    m_songInfo = std::make_unique<ruvobox::TSongInfo>(*m_songInfoLink,
        ruvobox::TSongInfoState { CdMode, TrackCount, CurrentDisc, TagTitle, TagArtist });
    m_songPanel
        = std::make_unique<ruvobox::TSongPanel>(pnlSongInformation, Panel8, lblKindInfomation);
    lblKindInfomation->OnClick = [this]() { lblKindInfomationClick(); };
    m_songPanel->SpeedButton1->OnClick = [this]() { SpeedButton1Click(); };
    m_songPanel->SpeedButton2->OnClick = [this]() { SpeedButton2Click(); };
}

void TForm1::ShowSongInfo(int row)
{
    // The panel's edits are the truth for what it shows; a tag that cannot be read leaves the
    // panel reset and the error goes on to the error report.
    m_songInfo->Fields = m_songPanel->Fields();
    try {
        m_songInfo->ShowSongInfo(row);
    } catch (...) {
        m_songPanel->SetFields(m_songInfo->Fields);
        throw;
    }
    m_songPanel->SetFields(m_songInfo->Fields);
    NotifyMpris();
}

void TForm1::lblKindInfomationClick()
{
    m_songInfo->Fields = m_songPanel->Fields();
    m_songInfo->Tag().UnicodeFrames = m_option && m_option->chkTagUnicode->Checked();
    const bool saved = m_songInfo->SaveSongInfo();
    // The artist may have taken the album performer's name.
    m_songPanel->SetFields(m_songInfo->Fields);
    // The song at the head of the list is the one the title caption, the window's title and the
    // desktop's player name: they show what was just saved into it.
    if (saved && !CdMode && TrackCount > 0
        && m_songInfo->LastShownPath == StringGrid1->Cell(ruvobox::kColPath, 1)) {
        TagTitle = m_songInfo->Tag().Title;
        TagArtist = m_songInfo->Tag().Artist;
        BuildRtfCaptions(TagTitle, TagArtist);
    }
}

void TForm1::N14Click() { lblKindInfomationClick(); }

void TForm1::SpeedButton1Click()
{
    if (CdMode) {
        const auto at = std::find(PlayOrder.begin(), PlayOrder.end(),
            std::to_string(StrToIntLoose(m_songPanel->edtTrack->Text())));
        const int position = static_cast<int>(at - PlayOrder.begin()) - 1;
        if (at != PlayOrder.end() && position >= 0) {
            m_songInfoLink->SelectGridRow(position + 1);
            ShowTrackInformation(position);
        }
        return;
    }
    m_songInfo->Fields = m_songPanel->Fields();
    if (m_songInfo->ShowPreviousRow())
        m_songPanel->SetFields(m_songInfo->Fields);
}

void TForm1::SpeedButton2Click()
{
    if (CdMode) {
        const auto at = std::find(PlayOrder.begin(), PlayOrder.end(),
            std::to_string(StrToIntLoose(m_songPanel->edtTrack->Text())));
        const int position = static_cast<int>(at - PlayOrder.begin()) + 1;
        if (at != PlayOrder.end() && position < static_cast<int>(PlayOrder.size())) {
            m_songInfoLink->SelectGridRow(position + 1);
            ShowTrackInformation(position);
        }
        return;
    }
    m_songInfo->Fields = m_songPanel->Fields();
    if (m_songInfo->ShowNextRow())
        m_songPanel->SetFields(m_songInfo->Fields);
}

void TForm1::ShowRtfCaption(TLabel* label, const std::string& rtf)
{
    // The RTF view fills the caption label and lets the mouse through to it, so the label still
    // drags the window.
    auto* view = label->findChild<TRtfLabelB*>(QString(), Qt::FindDirectChildrenOnly);
    if (!view) {
        view = new TRtfLabelB(label);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The title caption has room for one line: a long title is cut there, not wrapped.
        view->SetSingleLine(label == lblAppTitle);
        view->setGeometry(label->rect());
        view->show();
    }
    label->setText(QString());
    view->SetRtfText(rtf);
}

void TForm1::BuildRtfCaptions(const std::string& title, const std::string& artist)
{
    setWindowTitle(AnsiToQString(ruvobox::ApplicationTitle(title, artist)));
    LastShownTitle = title;
    ruvobox::TArtistDefault defaults;
    if (m_option) {
        defaults.useArtistDefault = m_option->chkArtistDefault->Checked();
        defaults.artistDefault = m_option->edtArtistDefault->Text();
    }

    SetHint(lblAppTitle, title + "/" + artist);
    lblAppTitle->move(-300, lblAppTitle->y());
    lblAppTitle->hide();
    lblAppTitle->repaint();
    TitleCaptionRtf = ruvobox::TitleCaptionRtf(title, artist, defaults);
    ShowRtfCaption(lblAppTitle, TitleCaptionRtf);
    lblAppTitle->move(36, lblAppTitle->y());
    lblAppTitle->show();
    lblAppTitle->repaint();

    if (!m_option || !m_option->chkSlideCaption->Checked())
        return;
    // No tick may change the song while the second caption is built.
    const bool slideShowWasOn = timSlideShow.Enabled();
    const bool tickWasOn = Timer1.Enabled();
    timSlideShow.SetEnabled(false);
    Timer1.SetEnabled(false);
    WaitWithMessages(300);

    m_songInfo->Fields = m_songPanel->Fields();
    SongCaptionRtf
        = ruvobox::SongInfoCaptionRtf(title, artist, m_songInfo->CaptionFields(), defaults);
    lblSongInformation->hide();
    lblSongInformation->move(-(lblSongInformation->width() + 50), lblSongInformation->y());
    lblSongInformation->repaint();
    // The jacket display draws the faded picture under this caption (RedrawJacket).
    ShowRtfCaption(lblSongInformation, SongCaptionRtf);
    lblSongInformation->move(16, lblSongInformation->y());
    lblSongInformation->show();
    lblSongInformation->repaint();

    timSlideShow.SetEnabled(slideShowWasOn);
    Timer1.SetEnabled(tickWasOn);
}

void TForm1::FormIdle()
{
    ReceiveHandOffs();
    // The pass measures one file per call; when more are waiting, a queued no-op brings the
    // next call after whatever input is pending, and with nothing to do the loop just sleeps.
    if (m_playlist->IdlePass())
        QMetaObject::invokeMethod(
            this, []() {}, Qt::QueuedConnection);
}

void TForm1::PlayHead()
{
    if (m_transport)
        m_transport->PlayHead();
}

void TForm1::ShowTrackInformation(int index)
{
    m_discLoader->ShowTrackInformation(index);
    NotifyMpris();
}

void TForm1::MatchSongJackets() { m_jackets->MatchSongJackets(); }

void TForm1::BuildTransport()
{
    m_transportLink = std::make_unique<TTransportLink>(*this);
    m_transport = std::make_unique<ruvobox::TTransport>(*CDP1, platform::mci::CurrentMci(),
        *m_transportLink,
        ruvobox::TTransportState { CdMode, TrackCount, PlayOrder, CurrentIndex, LastStartedTrack,
            LastShownTitle, SpinnerFrames, SpinnerIndex, DiscKey, IsAudioCd, SongJacketsReady,
            CurrentDisc, TagTitle, TagArtist });
    Timer1.SetInterval(500);
    Timer1.OnTimer = [this]() { Timer1Timer(); };
    btnPlay->OnClick = [this]() { btnPlayClick(); };
    btnPause->OnClick = [this]() { btnPauseClick(); };
    btnStop->OnClick = [this]() { btnStopClick(); };
    btnRewind->OnClick = [this]() { btnRewindClick(); };
    btnNext->OnClick = [this]() { btnNextClick(); };
    btnFoward->OnClick = [this]() { btnFowardClick(); };
    btnBack->OnClick = [this]() { btnBackClick(); };
    btnEject->OnClick = [this]() { btnEjectClick(); };
    StringGrid1->OnDblClick = [this]() { StringGrid1DblClick(); };
}

void TForm1::btnPlayClick()
{
    if (m_transport)
        m_transport->btnPlayClick();
    NotifyMpris();
}

void TForm1::btnPauseClick()
{
    if (m_transport)
        m_transport->btnPauseClick();
    NotifyMpris();
}

void TForm1::btnStopClick()
{
    if (m_transport)
        m_transport->btnStopClick();
    NotifyMpris();
}

void TForm1::btnRewindClick()
{
    if (m_transport)
        m_transport->btnRewindClick();
    NotifyMpris();
}

void TForm1::btnNextClick()
{
    if (m_transport)
        m_transport->btnNextClick();
    NotifyMpris();
}

void TForm1::btnFowardClick()
{
    if (m_transport)
        m_transport->btnFowardClick();
    // The jump is told once, with what else changed.
    if (m_mpris && m_mprisLink)
        m_mpris->Seeked(m_mprisLink->PositionUs());
    else
        NotifyMpris();
}

void TForm1::btnBackClick()
{
    if (m_transport)
        m_transport->btnBackClick();
    // The jump is told once, with what else changed.
    if (m_mpris && m_mprisLink)
        m_mpris->Seeked(m_mprisLink->PositionUs());
    else
        NotifyMpris();
}

void TForm1::btnEjectClick()
{
    if (m_transport)
        m_transport->btnEjectClick();
    NotifyMpris();
}

void TForm1::StringGrid1DblClick()
{
    if (m_transport)
        m_transport->StringGrid1DblClick(StringGrid1->Row());
    NotifyMpris();
}

void TForm1::NotifyMpris()
{
    if (!m_mpris)
        return;
    m_mpris->StateChanged();
    m_mpris->SongChanged();
    m_mpris->OptionsChanged();
}

void TForm1::Timer1Timer()
{
    if (m_transport)
        m_transport->Timer1Timer();
    NotifyMpris();
}

void TForm1::UpdatePlaylistStatus() { m_playlist->UpdateStatus(); }

void TForm1::RecomputePlaylistTotal() { m_playlist->RecomputeTotal(); }

void TForm1::BuildPlaylist()
{
    edtDroppedFiles = new TEdit(pnlSystem);
    edtDroppedFiles->hide();

    auto fileState = [this]() { return PlayerStateOfCurrentMode(); };
    ruvobox::TPlaylistHooks hooks;
    hooks.fileLength = [this](const std::string& path) {
        return CDP1 ? CDP1->FileLength(path) : ruvobox::TFileTime { 0, "000:00" };
    };
    hooks.cdMode = [this]() { return CdMode; };
    hooks.isPlaying = [fileState]() { return fileState() == TPlayState::Playing; };
    hooks.isPlayingOrPaused = [fileState]() {
        const TPlayState state = fileState();
        return state == TPlayState::Playing || state == TPlayState::Paused;
    };
    hooks.isFirstRowLocked = [this]() { return Gauge1->Progress() != 0; };
    hooks.addAtEnd = [this]() { return m_option && m_option->chkListAddMode->Checked(); };
    hooks.closeSong = [this]() {
        if (m_transport)
            m_transport->CloseSong();
    };
    hooks.detachIdle = [this]() {
        if (m_idle)
            m_idle->Detach();
    };
    hooks.attachIdle = [this]() {
        if (m_idle)
            m_idle->Attach();
    };
    hooks.logMeasured = [this](const std::string& name) { Memo2->AddLine(name); };
    hooks.showStatus = [this](const std::string& count, const std::string& total) {
        lblStatusBar1->SetCaption(count);
        lblStatusBar2->SetCaption(total);
        ruvobox::LayOutStatusFields(*lblStatusBar1, *lblStatusBar2, *lblStatusBar3);
    };
    hooks.refreshStateLetter = [this]() { ShowStateLetter(PlayerStateOfCurrentMode()); };
    hooks.queueChanged = [this]() {
        if (m_transport)
            m_transport->UpdateCue();
    };
    m_playlist = std::make_unique<ruvobox::TPlaylist>(
        *StringGrid1, TrackCount, ListTotalSeconds, std::move(hooks));

    ruvobox::TPlaylistFilesHooks fileHooks;
    fileHooks.programFolder = DataFolder();
    fileHooks.cdMode = [this]() { return CdMode; };
    fileHooks.shuffle = [this]() { return m_option && m_option->chkShuffle->Checked(); };
    fileHooks.includeSubfolders
        = [this]() { return m_option && m_option->chkFindChildFolder->Checked(); };
    fileHooks.playlistFolderSetting = [this]() {
        return m_option ? TfrmOption::PathValue(m_option->edtPlayListPath) : std::string();
    };
    fileHooks.showShuffleOrder = [this](const std::vector<std::string>& order) {
        std::string text;
        for (const std::string& line : order)
            text += (text.empty() ? "" : "\r\n") + line;
        edtShuffleRes->SetText(text);
    };
    m_playlistFiles = std::make_unique<ruvobox::TPlaylistFiles>(*m_playlist, std::move(fileHooks));
    m_playlistFiles->SetFolderDialogFolder(QPathToAnsi(QDir::currentPath()));

    StringGrid1->OnDrawCell
        = [this](int col, int row, const QRect& rect, const TStringGrid::DrawState& state,
              QPainter& painter) { m_playlist->DrawCell(col, row, rect, state, painter); };
    StringGrid1->OnClick = [this]() { StringGrid1Click(); };
    StringGrid1->OnKeyDown
        = [this](int& key, Qt::KeyboardModifiers modifiers) { StringGrid1KeyDown(key, modifiers); };
    StringGrid1->OnKeyUp
        = [this](int& key, Qt::KeyboardModifiers modifiers) { StringGrid1KeyUp(key, modifiers); };
    StringGrid1->OnMouseUp = [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x,
                                 int y) { StringGrid1MouseUp(button, modifiers, x, y); };
    btnCdMode->OnClick = [this]() { btnCdModeClick(); };
    btnWavMp3TxtOpen->OnClick = [this]() { btnWavMp3TxtOpenClick(); };
    Mp3Wav1->OnClick = [this]() { Mp3Wav1Click(); };
    N4->OnClick = [this]() { N4Click(); };
    N7->OnClick = [this]() { N7Click(); };
    N5->OnClick = [this]() { N5Click(); };
    N16->OnClick = [this]() { N16Click(); };
}

void TForm1::ReceiveHandOffs()
{
    if (CdMode)
        return;
    if (m_handOffQueue.empty()) {
        m_playlistFiles->ReceiveHandOff(*Memo1, *edtDroppedFiles, LastHandOffText);
        return;
    }
    std::deque<std::string> queue;
    queue.swap(m_handOffQueue);
    for (const std::string& text : queue) {
        if (Memo1->Text() != text)
            Memo1->SetText(text);
        m_playlistFiles->ReceiveHandOff(*Memo1, *edtDroppedFiles, LastHandOffText);
    }
    NotifyMpris();
}

void TForm1::AddFileList(const std::vector<std::string>& names)
{
    if (!m_playlistFiles->AddNames(names))
        return;
    raise();
    activateWindow();
    if (TrackCount == 0)
        return;
    lblStatusBar3->SetCaption("");
    StringGrid1->SetRow(1);
    ShowSongInfo(1);
    BuildRtfCaptions(TagTitle, TagArtist);
    lblMon->SetCaption("G:" + LastShownTitle);
    if (m_option && m_option->chkAutoStartPlay->Checked())
        PlayHead();
    NotifyMpris();
}

void TForm1::DropFiles(const std::vector<std::string>& paths)
{
    if (!CdMode)
        AddFileList(paths);
    m_playlist->TrimGridRows();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    // Only files on this machine can be played; other addresses in the list are left out.
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.push_back(QPathToAnsi(QDir::cleanPath(url.toLocalFile())));
    }
    event->acceptProposedAction();
    platform::Guarded(this, [this, &paths] { DropFiles(paths); });
}

void TForm1::Mp3Wav1Click()
{
    if (CdMode)
        return;
    ShowStateLetter(PlayerStateOfCurrentMode());
    const std::vector<std::string> names = m_playlistFiles->OpenMusicFiles(1);
    if (!names.empty())
        AddFileList(names);
}

void TForm1::btnWavMp3TxtOpenClick() { Mp3Wav1Click(); }

void TForm1::N4Click()
{
    if (CdMode)
        return;
    ShowStateLetter(PlayerStateOfCurrentMode());
    const std::vector<std::string> names = m_playlistFiles->OpenMusicFiles(2);
    if (!names.empty())
        AddFileList(names);
}

void TForm1::N7Click()
{
    if (CdMode)
        return;
    ShowStateLetter(PlayerStateOfCurrentMode());
    if (!m_playlistFiles->AddMusicFolder() || TrackCount == 0)
        return;
    lblStatusBar3->SetCaption("");
    if (m_option && m_option->chkAutoStartPlay->Checked())
        PlayHead();
}

void TForm1::N5Click() { SavePlaylist(); }

void TForm1::N16Click() { m_playlistFiles->DeleteAllPlaylists(); }

void TForm1::btnCdModeClick() { m_playlist->MoveButtonClick(ShiftHeld); }

void TForm1::StringGrid1Click()
{
    const int row = StringGrid1->Row();
    if (row > TrackCount || CdMode)
        return;
    ShowSongInfo(row);
}

void TForm1::StringGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    m_playlist->KeyDown(key, modifiers, pnlPlayList->isVisible(), ShiftHeld);
}

void TForm1::StringGrid1KeyUp(int&, Qt::KeyboardModifiers) { ShiftHeld = false; }

void TForm1::StringGrid1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    m_playlist->MouseUp(x, y, pnlPlayList->isVisible());
}

std::vector<std::string> TForm1::ListCdDriveRoots()
{
    if (m_env.listCdDrives)
        return m_env.listCdDrives();
    // One "D:\" root per line, each line ended by CR LF.
    std::vector<std::string> roots;
    const std::string listing = ListCdDrives();
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = listing.size();
        if (end > start)
            roots.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}
