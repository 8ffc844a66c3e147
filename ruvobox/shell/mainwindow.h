#pragma once

// The main window: the skinned jukebox face with its transport strip, status strip, the four
// screens that share the jacket square, the pop-up menu, the window state that the other parts
// share, and the window's life cycle (creation, first showing, closing, destruction).
//
// Operations that belong to parts of the jukebox built elsewhere (playlist, transport, disc
// loading, jackets, mixer, AutoPlay) are virtual members grouped at the end: the life cycle
// calls each at its place, and each does only what is stated beside it.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "common/cdtrack.h"
#include "common/datetimetext.h"
#include "platform/ui/controls.h"
#include "platform/ui/imgbtn.h"
#include "platform/ui/stringgrid.h"
#include "platform/ui/windowmover.h"

class QSlider;
class TfrmOption;
struct TAutoPlayHost;
namespace platform {
class TMprisService;
}
class TfrmVersion;
class TIdleHook;
namespace ruvobox {
class TCDP;
class TPlaylist;
class TTransport;
class TPlaylistFiles;
class TSongInfo;
class TSongPanel;
class TDiscLoader;
class TCdInfoAcquirer;
class TMixer;
class TMixerPanel;
class TJacketShow;
}

// The player state of the current mode (the CD device's mode, or the open song file's state).
enum class TPlayState { NotReady, Stopped, Playing, Seeking, Paused, Open, Closed };

// The one-letter state display: 奏 playing, 止 stopped, 停 paused (and a closed file),
// 動 seeking, 否 not ready, 可 door open.
std::string StateLetter(TPlayState state);

// Where the window finds its files: the executable (the settings file and the manual sit
// beside it) and the fallback folder for the settings.
struct TFormEnvironment
{
    std::string exePath; // ANSI, absolute
    std::string tempFolder; // ANSI, ends with "/"
    // An installed copy (the program folder cannot be written): the settings and the stored
    // data have folders of the user's own (ANSI, ending with "/"). Empty: the program folder.
    bool installed = false;
    std::string settingsFolder;
    std::string dataFolder;
    // Lists the CD drives' roots ("D:\"); empty: the machine's drives (ListCdDrives).
    std::function<std::vector<std::string>()> listCdDrives;
    // The command-line parameters after the program (ANSI), as the start-up reads them.
    std::vector<std::string> arguments;
};
TFormEnvironment DefaultFormEnvironment();
// The command of an installed copy (<prefix>/bin/ruvobox) when it leads to exePath, else
// exePath (ANSI).
std::string InstalledCommand(const std::string& exePath);
// The program's parameters as the system gave them (Qt's own taken out), set at start.
std::vector<std::string>& StartArguments();

// The screen keys stored in the settings ("gamen").
enum class TScreen { Jacket, PlayList, SongInformation, System };

class TForm1 : public QWidget
{
public:
    explicit TForm1(TFormEnvironment env = DefaultFormEnvironment());
    ~TForm1() override;

    // The other two forms, created after the main window (the creation step must not touch
    // them). Not owned.
    void AttachDialogs(TfrmOption* option, TfrmVersion* version);
    TfrmOption* frmOption() const { return m_option; }
    TfrmVersion* frmVersion() const { return m_version; }

    // Life cycle.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    bool HasShown() const { return m_shown; }

    // Settings file.
    void LoadSettings();
    // Hands the options dialog's ReplayGain choice to the media layer, which scales the songs
    // it plays by it, and lets the player take up the gapless choice at once.
    void ApplyPlaybackOptions();
    void SaveSettings();

    // Screens.
    void mnuPlayListClick(platform::TMenuItem* item);
    void btnConfigClick();
    void ApplyScreen();
    TScreen CheckedScreen() const;
    void CheckScreen(TScreen screen);
    void SyncScreenRadios();

    // Play mode and status.
    void btnPlayModeClick();
    void ShowPlayMode(bool cd);
    void ShowStateLetter(TPlayState state);
    void ShowEventLetter(const char* letter);

    // Exit and window handlers.
    void btnEndClick();
    void Exit1Click();
    bool ConfirmExit();
    void btnMinimizeClick();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void FormKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void AppActivate();

    // Menu commands of the options, help and version dialogs.
    void N12Click();
    void N8Click();
    void N9Click();
    void Ruvobox1Click();
    // "ローカルCDDBをすべてクリア": moves the local CD database of the "lcddbpath" setting
    // aside once the user confirms.
    void CDDB1Click();

    // Skin.
    void ApplySkin();
    void Image1MouseMove(QMouseEvent* event);
    void ImgBtn1Click();
    // A double click on the picture: the default jacket stays for a while.
    void Image1DblClick();
    // Moves the window while the picture, the caption, the status fields and the other drag
    // parts are dragged; tests replace its system move.
    platform::TWindowMover& WindowMover() { return m_mover; }

    // The application's idle hook (FormIdle); parts detach it while they rewrite what the idle
    // pass reads and attach it again afterwards.
    TIdleHook& IdleHook() { return *m_idle; }

    // The folder of the program (ANSI, ending with "/").
    std::string ProgramFolder() const;
    // Where the settings file is kept, and where the local CD database and the playlists are:
    // the program folder, or the user's folders of an installed copy.
    std::string SettingsFolder() const;
    std::string DataFolder() const;
    // The settings file in SettingsFolder ("Ruvobox.ini" after the program's name).
    std::string MainSettingsPath() const;

    // Sets the text of the control with this id (kMailboxControlId is Memo1, the hand-off
    // mailbox).
    static constexpr int kMailboxControlId = 1100;
    bool SetControlText(int controlId, const std::string& text);

    // Playlist status: the song count and the total of the known play times of rows 1 to
    // TrackCount, shown in the first two status fields.
    void UpdatePlaylistStatus();
    void RecomputePlaylistTotal();

    // The file playlist: the grid's model and the songs and playlist files from outside.
    ruvobox::TPlaylist& Playlist() { return *m_playlist; }
    ruvobox::TPlaylistFiles& PlaylistFiles() { return *m_playlistFiles; }
    // Adds dropped or chosen names (songs and playlist files), then shows the first song.
    void AddFileList(const std::vector<std::string>& names);
    // The hand-off step of the idle pass: in file mode, every command line handed over since
    // the last pass is taken in, in the order received.
    void ReceiveHandOffs();
    // Files dropped on the window (full paths, ANSI): ignored in CD mode.
    void DropFiles(const std::vector<std::string>& paths);
    void Mp3Wav1Click();
    void btnWavMp3TxtOpenClick();
    void N4Click();
    void N7Click();
    void N5Click();
    void N16Click();
    void btnCdModeClick();
    void StringGrid1Click();
    void StringGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers);
    void StringGrid1KeyUp(int& key, Qt::KeyboardModifiers modifiers);
    void StringGrid1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

    // The audio CD: loading the disc of the selected drive ("CD情報の再読み込み" does it again),
    // storing its names ("CD情報をローカルに保存"), unloading it, the media change notices of
    // the drives and the desktop's AutoPlay question (1: cancel it, the jukebox loads the disc).
    ruvobox::TDiscLoader& DiscLoader() { return *m_discLoader; }
    void CD1Click();
    void CD2Click();
    void CdTrayOpened();
    void ShowCdTrackList();
    void ClearSongPanel();
    void WMDeviceChange(unsigned event);
    int QueryCancelAutoPlay();

    // Transport: the buttons, the grid's double click (CD mode) and the playback tick.
    ruvobox::TTransport& Transport() { return *m_transport; }
    void btnPlayClick();
    void btnPauseClick();
    void btnStopClick();
    void btnRewindClick();
    void btnNextClick();
    void btnFowardClick();
    void btnBackClick();
    void btnEjectClick();
    void StringGrid1DblClick();
    void Timer1Timer();

    // Song information screen: its fields and buttons, and saving the shown song's fields into
    // its file and the local database ("曲情報をローカルに保存" does the same as the marker).
    ruvobox::TSongInfo& SongInfo() { return *m_songInfo; }
    ruvobox::TSongPanel& SongPanel() { return *m_songPanel; }
    // The start's disc load is still waiting for the window's first painting.
    bool IsDiscLoadWaiting() const { return m_discLoadWaitsForShowing; }
    void lblKindInfomationClick();
    void N14Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    // The RTF texts last given to the title caption and the song information caption.
    std::string TitleCaptionRtf;
    std::string SongCaptionRtf;

    // Window state shared with the other parts.
    bool CdMode = false;
    int ListTotalSeconds = 0;
    std::string SettingsFilePath;
    std::string ManualPath;
    int RememberedLeft = 0;
    int RememberedTop = 0;
    int TrackCount = 0;
    std::vector<std::string> PlayOrder;
    int CurrentIndex = 0;
    int LastStartedTrack = 0;
    std::string LastShownTitle;
    bool ShiftHeld = false;
    bool WasRegisteredAtStart = false;
    std::vector<std::string> SpinnerFrames;
    int SpinnerIndex = 0;
    std::string LastHandOffText;
    std::string LastPlaylistPath;
    bool HasCdDrive = false;
    std::string DiscKey; // key of the loaded disc; empty: none
    bool IsAudioCd = false; // the selected drive held an audio CD at the last check
    TLocalCDDB CurrentDisc; // the loaded disc's titles
    std::vector<std::string> CdaTimes; // "length start" in seconds per track stub
    std::vector<int> TrackSeconds; // length in seconds per track stub
    std::vector<std::string> TrackLabels; // "performer / title" per position of PlayOrder
    bool SongJacketsReady = false;
    std::string TagTitle; // title and artist last read by the tag reader
    std::string TagArtist;
    TDateTimeFormats DateTimeFormats;

    // The skin picture and the window's controls.
    platform::TImage* Image1;
    platform::TImgBtn* ImgBtn1;
    platform::TLabel* lblAppTitle;
    platform::TImgBtn* btnMinimize;
    platform::TImgBtn* btnEnd;
    platform::TImgBtn* btnEject;
    platform::TImgBtn* btnWavMp3TxtOpen;
    platform::TImgBtn* btnRewind;
    platform::TImgBtn* btnPlay;
    platform::TImgBtn* btnPause;
    platform::TImgBtn* btnStop;
    platform::TImgBtn* btnNext;
    platform::TImgBtn* btnBack;
    platform::TImgBtn* btnFoward;
    platform::TImgBtn* btnCdMode;
    platform::TImgBtn* btnPlayMode;
    platform::TImgBtn* btnConfig;
    platform::TLabel* lblCdTrack;
    platform::TGauge* Gauge1;
    platform::TLabel* lblTime;
    platform::TjanTracker* TrackBarVolume;
    platform::TTransparentButton* btnOnPlayingStr;
    platform::TLabel* lblSongInformation;
    platform::TLabel* Label3;
    platform::TTransparentButton* lblStatusBar1;
    platform::TTransparentButton* lblStatusBar2;
    platform::TTransparentButton* lblStatusBar3;
    platform::TPanel* lblMode;
    platform::TLabel* lblMon;

    platform::TPanel* pnlPlayList;
    platform::TStringGrid* StringGrid1;
    platform::TPanel* pnlSongInformation;
    platform::TPanel* Panel8;
    platform::TTransparentButton* lblKindInfomation;
    platform::TPanel* pnlSystem;
    platform::TComboBox* cbDrive;
    platform::TPanel* lblAutoRun;
    platform::TMemo* edtShuffleRes;
    platform::TLabel* lblNumberOfImageFiles;
    platform::TMemo* Memo2;
    platform::TMemo* Memo1;
    platform::TGroupBox* GroupBoxVolume;
    platform::TLabel* lblBalance;
    QSlider* TrackBarBalance;
    platform::TCheckBox* CheckBoxMute;
    platform::TEdit* edtDroppedFiles; // hidden relay of the hand-off count

    platform::TPopupMenu* PopupMenu1;
    platform::TMenuItem* Mp3Wav1;
    platform::TMenuItem* N4;
    platform::TMenuItem* N7;
    platform::TMenuItem* N5;
    platform::TMenuItem* mnuTopGamen;
    platform::TMenuItem* mnuPlayList;
    platform::TMenuItem* mnuSongInformation;
    platform::TMenuItem* mnuSystem;
    platform::TMenuItem* N12;
    platform::TMenuItem* CD1;
    platform::TMenuItem* CD2;
    platform::TMenuItem* N14;
    platform::TMenuItem* N16;
    platform::TMenuItem* CDDB1;
    platform::TMenuItem* N8;
    platform::TMenuItem* N9;
    platform::TMenuItem* Ruvobox1;
    platform::TMenuItem* Exit1;

    // The player component: the CD device and the song file; lives as long as the window.
    std::unique_ptr<ruvobox::TCDP> CDP1;
    void CDP1CDInsert();
    void CDP1CDExit();
    void CDP1SongChange();

    // The system output's mixer and the window's three controls on it (the panel goes first).
    std::unique_ptr<ruvobox::TMixer> Mixer1;
    std::unique_ptr<ruvobox::TMixerPanel> MixerPanel;

    platform::TTimer Timer1; // the playback tick
    platform::TTimer timSlideShow; // the jacket slide show

    const TFormEnvironment& Environment() const { return m_env; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Operations of other parts of the jukebox, called by the life cycle.
    // The player state of the current mode; without a player nothing plays.
    virtual TPlayState PlayerStateOfCurrentMode();
    // The CD device reports playing.
    virtual bool IsCdPlaying();
    // Stops / closes the CD device; stops and closes the song file.
    virtual void StopCd();
    virtual void CloseCd();
    virtual void StopAndCloseFile();
    // Sets the player's file state to stopped.
    virtual void SetFileStateStopped();
    // Presses Play (starts row 1 or the current track).
    virtual void PressPlay();
    // Loads the disc of the selected drive (in file mode only enters the mode).
    virtual void LoadDisc();
    // The start's disc load, run once the window has been painted (or after a short while).
    void LoadDiscAfterShowing();
    void RunDiscLoadAfterShowing();
    // Names the loaded disc: the local database, its CD-Text, the metadata fetcher, defaults.
    // Returns the source that answered (TCdInfoSource).
    virtual int AcquireCdInfo();
    // Clears the track display (count, total time, grid, info panel).
    virtual void ClearTrackDisplay();
    // The playlist grid's empty state: header and numbered rows.
    virtual void ResetPlaylistGrid();
    // Adds the songs named on the command line; returns how many were added.
    virtual int ReadCommandLineSongs();
    // Loads the playlist saved last, when "savelist" is on in file mode.
    virtual void LoadLastPlaylist();
    // Saves the playlist when "savelist" is on.
    virtual void SavePlaylist();
    // AutoPlay registration of the audio-CD handler.
    virtual bool IsAutoPlayRegistered(bool* defaultSelection);
    virtual void RegisterAutoPlay(bool defaultSelection);
    virtual void UnregisterAutoPlay();
    // Jacket set-up at the first showing, and the redraw on activation.
    virtual void SetUpJackets();
    virtual void RedrawJacket();
    // Mixer display of the volume and mute state.
    virtual void ShowMixerState();
    // Title and artist caption with the given texts (placeholders at a mode change).
    virtual void BuildRtfCaptions(const std::string& title, const std::string& artist);
    // The idle hook: hand-off and play-time measuring.
    virtual void FormIdle();
    // Starts row 1's song (file mode).
    virtual void PlayHead();
    // Shows the song of a grid row in the song information panel.
    virtual void ShowSongInfo(int row);
    // The CD track display for a position of the play order.
    virtual void ShowTrackInformation(int index);
    // Picks the jacket pictures of the current song.
    virtual void MatchSongJackets();

private:
    // The CD drive list ("D:\" roots); empty without drives.
    std::vector<std::string> ListCdDriveRoots();
    void BuildControls();
    void BuildMenu();
    void LoadButtonPictures();
    void BindDragHandlers();
    void BuildPlaylist();
    void BuildTransport();
    void BuildSongInfo();
    void BuildDiscLoader();
    void BuildMixer();
    // Removes the arguments that start the jukebox as the desktop's audio-CD handler
    // ("cdda://sr0/", "/dev/sr0", a drive folder) and selects the drive the last one names.
    // True when there was one.
    bool TakeHandlerStart(std::vector<std::string>& arguments);
    // Shows an RTF caption text in one of the two caption labels.
    void ShowRtfCaption(platform::TLabel* label, const std::string& rtf);

    TFormEnvironment m_env;
    TfrmOption* m_option = nullptr;
    TfrmVersion* m_version = nullptr;
    bool m_shown = false;
    bool m_discLoadWaitsForShowing = false; // the start in CD mode names its disc once shown
    bool m_closed = false;
    bool m_destroyed = false;
    std::unique_ptr<TIdleHook> m_idle;
    platform::TWindowMover m_mover { this };
    std::vector<QObject*> m_dragParts;
    std::unique_ptr<ruvobox::TPlaylist> m_playlist;
    std::unique_ptr<ruvobox::TPlaylistFiles> m_playlistFiles;
    std::deque<std::string> m_handOffQueue; // hand-offs not yet taken in
    class TTransportLink;
    std::unique_ptr<TTransportLink> m_transportLink;
    std::unique_ptr<ruvobox::TTransport> m_transport;
    class TSongInfoLink;
    std::unique_ptr<TSongInfoLink> m_songInfoLink;
    std::unique_ptr<ruvobox::TSongInfo> m_songInfo;
    std::unique_ptr<ruvobox::TSongPanel> m_songPanel;
    std::unique_ptr<TAutoPlayHost> m_autoPlay;
    class TMprisLink;
    bool m_askingToQuit = false; // the exit question is open
    bool m_noDriveNotice = false; // an installed copy without a drive says so in the status line
    std::unique_ptr<TMprisLink> m_mprisLink;
    std::unique_ptr<platform::TMprisService> m_mpris;
    // Tells the desktop's media controls what changed (state, song, volume, options).
    void NotifyMpris();
    class TJacketLink;
    std::unique_ptr<TJacketLink> m_jacketLink;
    std::unique_ptr<ruvobox::TJacketShow> m_jackets;
    class TMixerLink;
    std::unique_ptr<TMixerLink> m_mixerLink;
    class TCdInfoLink;
    std::unique_ptr<TCdInfoLink> m_cdInfoLink;
    std::unique_ptr<ruvobox::TCdInfoAcquirer> m_cdInfo;
    class TDiscLink;
    std::unique_ptr<TDiscLink> m_discLink;
    std::unique_ptr<ruvobox::TDiscLoader> m_discLoader;
    int m_mediaHandler = 0; // the drive table's media change handler; 0: none
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // events posted for later check it
};

// The settings file of an executable: its path with the extension replaced by ".ini".
std::string ChangeFileExt(const std::string& path, const std::string& ext);
