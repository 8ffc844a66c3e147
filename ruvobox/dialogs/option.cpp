/*
 * Builds the options dialog at fixed pixel positions and turns each path setting into a pair of
 * texts. Every path box keeps its full value as the hint and shows a copy shortened by
 * MinimizePathName to the box's inner width. SetPathValue writes both, so a box must have its size
 * before its first value. The browse buttons open the current dialog provider and write a chosen
 * result back through SetPathValue. Closing either way first commits the spin box's typed text,
 * then ends the modal loop with Accepted or Rejected.
 */
#include "option.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/dialogprovider.h"
#include "platform/ui/qtansi.h"
#include "ruvobox/dialogs/dialogtexts.h"

using namespace platform;

namespace {

// Width of every path box. Each browse button starts 2 pixels to its right, at 10 + 510 + 2 = 522,
// and ends at 548, inside the 555-pixel panel.
constexpr int kPathBoxWidth = 510;

// Creates a check box 17 pixels high at the given place; only the width varies between the groups'
// columns.
TCheckBox* Check(QWidget* parent, const char* caption, bool checked, int x, int y, int w)
{
    auto* box = new TCheckBox(parent, caption, checked);
    SetBounds(box, x, y, w, 17);
    return box;
}

// Radio buttons share one width of 140 pixels, two to a row at x 14 and 160.
TRadioButton* Radio(QWidget* parent, const char* caption, bool checked, int x, int y)
{
    auto* radio = new TRadioButton(parent, caption, checked);
    SetBounds(radio, x, y, 140, 17);
    return radio;
}

} // namespace

std::string MinimizePathName(const std::string& path, const QFont& font, int maxWidth)
{
    const QFontMetrics metrics(font);
    QString text = AnsiToQString(path);
    // A path that fits comes back as given, backslashes and all; only a shortened path is rebuilt
    // with "/" separators.
    if (metrics.horizontalAdvance(text) <= maxWidth)
        return path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts = text.split(QLatin1Char('/'));
    const QString fileName = parts.takeLast();
    // The root: "" for "/abs/...", or a drive "D:"; it stays in front.
    const QString root = parts.isEmpty() ? QString() : parts.takeFirst();
    const QString ellipsis = QStringLiteral("...");
    // Drops the leading folders one at a time and keeps the rest in order. For a too-wide
    // "C:\a\b\c\f.mp3" the root is "C:" and the parts are a, b, c. The tries are
    // "C:/.../b/c/f.mp3", then "C:/.../c/f.mp3", then "C:/.../f.mp3", and the first that fits is
    // returned.
    while (!parts.isEmpty()) {
        parts.removeFirst();
        QStringList shown;
        shown << root << ellipsis << parts << fileName;
        const QString candidate = shown.join(QLatin1Char('/'));
        if (metrics.horizontalAdvance(candidate) <= maxWidth)
            return QStringToAnsi(candidate);
    }
    // Reached when no try fitted, or when there were no folders between the root and the file
    // name. For an absolute path the root is "", so this reads "/.../f.mp3".
    QString last = root + QLatin1Char('/') + ellipsis + QLatin1Char('/') + fileName;
    if (metrics.horizontalAdvance(last) <= maxWidth)
        return QStringToAnsi(last);
    // Leaves out the root. If even this is too wide, the end of the file name is cut off with an
    // ellipsis.
    last = ellipsis + QLatin1Char('/') + fileName;
    if (metrics.horizontalAdvance(last) <= maxWidth)
        return QStringToAnsi(last);
    return QStringToAnsi(metrics.elidedText(last, Qt::ElideRight, maxWidth));
}

TfrmOption::TfrmOption(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(AnsiToQString(kOptionCaption));
    setFont(FormFont(12));
    // The panel takes the top 459 pixels; the two buttons sit below it, at y 466 on the dialog
    // itself.
    setFixedSize(555, 500);

    Panel1 = new TPanel(this, TPanel::Bevel::Lowered);
    SetBounds(Panel1, 0, 0, 555, 459);
    QWidget* p = Panel1;

    // Left column.
    GroupBoxScreen = new TGroupBox(p, kGroupScreen);
    SetBounds(GroupBoxScreen, 6, 2, 292, 56);
    // The four radio buttons lie over the group but belong to the panel, so exactly one of
    // them is on.
    edoPlayList = Radio(p, kRdoPlayList, false, 14, 18);
    rdoSongInformation = Radio(p, kRdoSongInformation, false, 160, 18);
    rdoSystem = Radio(p, kRdoSystem, false, 14, 36);
    // rdioDefault starts as the checked one.
    rdioDefault = Radio(p, kRdoDefault, true, 160, 36);
    for (QWidget* radio :
        { static_cast<QWidget*>(edoPlayList), static_cast<QWidget*>(rdoSongInformation),
            static_cast<QWidget*>(rdoSystem), static_cast<QWidget*>(rdioDefault) })
        radio->raise();

    GroupBoxCommon = new TGroupBox(p, kGroupCommon);
    SetBounds(GroupBoxCommon, 6, 60, 292, 146);
    QWidget* g = GroupBoxCommon;
    chkAutoStartPlay = Check(g, kChkAutoStartPlay, true, 6, 16, 286);
    // Set 16 pixels further in than the other boxes, with its width shortened to match, so it
    // lines up under chkAutoStartPlay.
    chkCdAutoPlayOnSetting = Check(g, kChkCdAutoPlayOnSetting, false, 22, 33, 268);
    chkAutoRewind = Check(g, kChkAutoRewind, false, 6, 50, 286);
    chkCdPlayMode = Check(g, kChkCdPlayMode, true, 6, 67, 286);
    chkSlideCaption = Check(g, kChkSlideCaption, false, 6, 84, 286);
    chkSaveToLocalCDDB = Check(g, kChkSaveToLocalCDDB, true, 6, 101, 286);
    chkShuffle = Check(g, kChkShuffle, false, 6, 118, 286);

    GroupBoxSystem = new TGroupBox(p, kGroupSystem);
    SetBounds(GroupBoxSystem, 6, 208, 292, 72);
    g = GroupBoxSystem;
    chkNoAutoPlay = Check(g, kChkNoAutoPlay, true, 6, 16, 286);
    chkResetAtStartTime = Check(g, kChkResetAtStartTime, false, 6, 33, 286);

    // Right column.
    GroupBoxMp3Wav = new TGroupBox(p, kGroupMp3Wav);
    SetBounds(GroupBoxMp3Wav, 302, 2, 249, 72);
    g = GroupBoxMp3Wav;
    chkListAddMode = Check(g, kChkListAddMode, false, 6, 16, 241);
    chkFindChildFolder = Check(g, kChkFindChildFolder, false, 6, 33, 241);
    chkSavePlayList = Check(g, kChkSavePlayList, false, 6, 50, 241);

    GroupBoxJacket = new TGroupBox(p, kGroupJacket);
    SetBounds(GroupBoxJacket, 302, 76, 249, 76);
    g = GroupBoxJacket;
    chkJacketSlideShow = Check(g, kChkJacketSlideShow, false, 6, 16, 241);
    lblStayTime = new TLabel(g, kLblStayTime);
    SetBounds(lblStayTime, 24, 37, 80, 14);
    spnStayTime = new TSpinEdit(g, 1, 59, 6);
    // Limits typed input to two characters.
    spnStayTime->SetMaxLength(2);
    SetBounds(spnStayTime, 104, 33, 44, 20);
    lblSeconds = new TLabel(g, kLblSeconds);
    SetBounds(lblSeconds, 152, 37, 20, 14);
    chkDisplayImageFilename = Check(g, kChkDisplayImageFilename, true, 6, 55, 241);

    GroupBoxOther = new TGroupBox(p, kGroupOther);
    SetBounds(GroupBoxOther, 302, 154, 249, 126);
    g = GroupBoxOther;
    chkArtistDefault = Check(g, kChkArtistDefault, true, 6, 18, 241);
    edtArtistDefault = new TEdit(g, kDefaultArtistName);
    SetBounds(edtArtistDefault, 24, 40, 180, 20);
    chkTagUnicode = Check(g, kChkTagUnicode, false, 6, 66, 241);
    lblReplayGain = new TLabel(g, kLblReplayGain);
    SetBounds(lblReplayGain, 8, 87, 90, 14);
    cmbReplayGain = new TComboBox(g);
    cmbReplayGain->SetItems({ kReplayGainOff, kReplayGainTrack, kReplayGainAlbum });
    // The item order is the setting's value, so index 0, the off item, is the starting choice.
    cmbReplayGain->SetItemIndex(0);
    SetBounds(cmbReplayGain, 100, 84, 120, 20);
    chkGapless = Check(g, kChkGapless, false, 6, 106, 241);

    // Path boxes below the groups, each with its browse button at the right.
    struct PathRow
    {
        TLabel** label;
        const char* caption;
        TEdit** edit;
        const char* value;
        TButton** button;
    };
    const PathRow rows[] = {
        { &lblImagePath, kLblImagePath, &edtImagePath, "jacket", &btnJacketPath },
        { &lblImageDefaultPath, kLblImageDefaultPath, &edtImageDefaultPath, "MyZazeJacket.jpg",
            &btnImageDefaultPath },
        { &lblLocalCDDBPath, kLblLocalCDDBPath, &edtLocalCDDBPath, "LocalCDDB\\CdPlayer.ini",
            &btnLocalCDDBPath },
        { &lblPlayListPath, kLblPlayListPath, &edtPlayListPath, "playlist", &btnPlayListPath },
        { &lblHelpFilenamePath, kLblHelpFilenamePath, &edtHelpFilenamePath, "readme.txt",
            &btnHelpPath },
    };
    // Rows stack 35 pixels apart: the label at y and the 20-pixel box at y + 14. The fifth row's
    // box starts at 424 + 14 = 438 and ends at 458, just inside the 459-pixel panel.
    int y = 284;
    for (const PathRow& row : rows) {
        *row.label = new TLabel(p, row.caption);
        SetBounds(*row.label, 10, y, 400, 14);
        *row.edit = new TEdit(p);
        SetBounds(*row.edit, 10, y + 14, kPathBoxWidth, 20);
        // Must come after SetBounds, because the shortening measures the box's width, here 510 - 8
        // = 502 pixels.
        SetPathValue(*row.edit, row.value);
        *row.button = new TButton(p, kBrowseCaption);
        SetBounds(*row.button, 10 + kPathBoxWidth + 2, y + 14, 26, 20);
        y += 35;
    }
    // The handlers are wired after the loop, once it has filled in the button pointers.
    btnJacketPath->OnClick = [this]() { btnJacketPathClick(); };
    btnImageDefaultPath->OnClick = [this]() { btnImageDefaultPathClick(); };
    btnLocalCDDBPath->OnClick = [this]() { btnLocalCDDBPathClick(); };
    btnPlayListPath->OnClick = [this]() { btnPlayListPathClick(); };
    btnHelpPath->OnClick = [this]() { btnHelpPathClick(); };

    Button1 = new TButton(this, kCloseCaption);
    SetBounds(Button1, 386, 466, 80, 26);
    Button1->setDefault(true);
    Button1->OnClick = [this]() { Button1Click(); };
    Button3 = new TButton(this, kCancelCaption);
    SetBounds(Button3, 472, 466, 80, 26);
    Button3->OnClick = [this]() { Button3Click(); };
    FitCaptions(this);
}

int TfrmOption::ShowModal()
{
    // Centred on the desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TfrmOption::SetPathValue(TEdit* edit, const std::string& fullValue)
{
    // The hint carries the full value that PathValue returns; the displayed text may contain "..."
    // and is never the setting.
    edit->SetHintText(fullValue);
    // The box's inner width, less the frame and text margins.
    edit->SetText(MinimizePathName(fullValue, edit->font(), edit->width() - 8));
}

void TfrmOption::Button1Click()
{
    // The spin box corrects a value outside its range when it loses the focus.
    spnStayTime->interpretText();
    done(QDialog::Accepted);
}

void TfrmOption::Button3Click()
{
    // Clicking either button takes the focus from the spin box, which corrects its value.
    spnStayTime->interpretText();
    // Rejected only tells the caller which button closed the dialog; nothing here undoes changes
    // already made in the controls.
    done(QDialog::Rejected);
}

void TfrmOption::BrowseFolderInto(TEdit* edit)
{
    // The browse starts from the box's displayed text.
    const auto folder = CurrentDialogProvider().BrowseFolder(
        "Select Folder", "Plase select folder", edit->Text());
    // A cancelled dialog and an empty choice both leave the box and its hint as they were.
    if (folder && !folder->empty())
        SetPathValue(edit, *folder);
}

void TfrmOption::btnJacketPathClick() { BrowseFolderInto(edtImagePath); }

void TfrmOption::btnPlayListPathClick() { BrowseFolderInto(edtPlayListPath); }

void TfrmOption::btnLocalCDDBPathClick()
{
    // The setting names the database file itself, so the button offers a file rather than a
    // folder (a folder would leave a database path that cannot be opened).
    FileDialogOptions options;
    options.filter = kLocalDbFilter;
    options.fileName = edtLocalCDDBPath->Text();
    const auto chosen = CurrentDialogProvider().OpenFile(options);
    // Only the first chosen file is kept.
    if (chosen)
        SetPathValue(edtLocalCDDBPath, chosen->files.front());
}

void TfrmOption::btnImageDefaultPathClick()
{
    FileDialogOptions options;
    options.filter = kPictureFilter;
    // Unlike the other file buttons, this one passes no starting file name.
    const auto chosen = CurrentDialogProvider().OpenPicture(options);
    if (chosen)
        SetPathValue(edtImageDefaultPath, chosen->files.front());
}

void TfrmOption::btnHelpPathClick()
{
    // The open dialog keeps its filter and file name between uses; this button borrows it and
    // puts both back afterwards.
    const std::string keptFilter = m_openFilter;
    const std::string keptFileName = m_openFileName;
    m_openFilter = kHelpFilter;
    m_openFileName = edtHelpFilenamePath->Text();
    FileDialogOptions options;
    options.filter = m_openFilter;
    options.fileName = m_openFileName;
    const auto chosen = CurrentDialogProvider().OpenFile(options);
    if (chosen)
        SetPathValue(edtHelpFilenamePath, chosen->files.front());
    // Restored whether or not a file was chosen.
    m_openFilter = keptFilter;
    m_openFileName = keptFileName;
}
