#pragma once

// The options dialog. Its controls are the settings themselves: the settings loader writes
// into them, every part of the jukebox reads a setting from its control when it needs it, and
// the settings are saved from them at exit. Created hidden at start, alive until the end.

#include <string>

#include <QDialog>

#include "platform/ui/controls.h"

class TfrmOption : public QDialog
{
public:
    explicit TfrmOption(QWidget* parent = nullptr);

    // Shows the dialog modally; QDialog::Accepted when closed with "閉じる".
    int ShowModal();

    // A path box: its full value (the setting, kept as the hint) and the displayed text, the
    // value shortened to fit the box.
    static void SetPathValue(platform::TEdit* edit, const std::string& fullValue);
    static std::string PathValue(const platform::TEdit* edit) { return edit->HintText(); }

    void Button1Click(); // "閉じる"
    void Button3Click(); // "キャンセル"
    void btnJacketPathClick();
    void btnImageDefaultPathClick();
    void btnLocalCDDBPathClick();
    void btnPlayListPathClick();
    void btnHelpPathClick();

    platform::TPanel* Panel1;
    platform::TGroupBox* GroupBoxScreen;
    platform::TGroupBox* GroupBoxCommon;
    platform::TGroupBox* GroupBoxMp3Wav;
    platform::TGroupBox* GroupBoxJacket;
    platform::TGroupBox* GroupBoxSystem;
    platform::TGroupBox* GroupBoxOther;

    platform::TRadioButton* edoPlayList;
    platform::TRadioButton* rdoSongInformation;
    platform::TRadioButton* rdoSystem;
    platform::TRadioButton* rdioDefault;

    platform::TCheckBox* chkAutoStartPlay;
    platform::TCheckBox* chkCdAutoPlayOnSetting;
    platform::TCheckBox* chkAutoRewind;
    platform::TCheckBox* chkCdPlayMode;
    platform::TCheckBox* chkSlideCaption;
    platform::TCheckBox* chkSaveToLocalCDDB;
    platform::TCheckBox* chkShuffle;
    platform::TCheckBox* chkListAddMode;
    platform::TCheckBox* chkFindChildFolder;
    platform::TCheckBox* chkSavePlayList;
    platform::TCheckBox* chkJacketSlideShow;
    platform::TLabel* lblStayTime;
    platform::TSpinEdit* spnStayTime;
    platform::TLabel* lblSeconds;
    platform::TCheckBox* chkDisplayImageFilename;
    platform::TCheckBox* chkNoAutoPlay;
    platform::TCheckBox* chkResetAtStartTime;
    platform::TCheckBox* chkArtistDefault;
    platform::TEdit* edtArtistDefault;
    platform::TCheckBox* chkTagUnicode; // MP3 tags get their texts in UTF-16
    platform::TLabel* lblReplayGain;
    // The ReplayGain songs play with: 0 none, 1 each song's own, 2 its album's.
    platform::TComboBox* cmbReplayGain;
    platform::TCheckBox* chkGapless; // the next song follows without a pause

    platform::TLabel* lblImagePath;
    platform::TEdit* edtImagePath;
    platform::TButton* btnJacketPath;
    platform::TLabel* lblImageDefaultPath;
    platform::TEdit* edtImageDefaultPath;
    platform::TButton* btnImageDefaultPath;
    platform::TLabel* lblLocalCDDBPath;
    platform::TEdit* edtLocalCDDBPath;
    platform::TButton* btnLocalCDDBPath;
    platform::TLabel* lblPlayListPath;
    platform::TEdit* edtPlayListPath;
    platform::TButton* btnPlayListPath;
    platform::TLabel* lblHelpFilenamePath;
    platform::TEdit* edtHelpFilenamePath;
    platform::TButton* btnHelpPath;

    platform::TButton* Button1;
    platform::TButton* Button3;

private:
    void BrowseFolderInto(platform::TEdit* edit);
    // The file open dialog's filter and file name, kept between uses as the dialog keeps them.
    std::string m_openFilter;
    std::string m_openFileName;
};

// The class library's path shortening: leading folders give way to "..." until the path fits
// maxWidth pixels in font; the root (or drive) and the file name stay.
std::string MinimizePathName(const std::string& path, const QFont& font, int maxWidth);
