#include "settings.h"

#include "common/datetimetext.h"
#include "common/files.h"
#include "common/inifile.h"
#include "common/textroutines.h"
#include "platform/dispatcher/dispatcher.h"
#include "platform/fs/fs.h"
#include "ruvobox/dialogs/option.h"
#include "ruvobox/shell/shelltexts.h"

namespace {

constexpr char kForm[] = "FORM";
constexpr char kCommon[] = "COMMON";
constexpr char kFile[] = "FILE";
constexpr char kFallbackName[] = "Ruvobox.ini";

std::string LowerAscii(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

bool IsMissing(const std::string& value) { return value.empty() || value == IniMissingValue; }

const char* YesNo(bool value) { return value ? "True" : "False"; }

// Writes the date probe into file and reads it back; true when the same text came back.
bool ProbeSettingsFile(const std::string& file, const std::string& stamp)
{
    if (!IniWriteString(file, kForm, "date", stamp, true))
        return false;
    platform::CurrentDispatcher().ProcessEvents(0);
    return IniReadString(file, kForm, "date", "") == stamp;
}

} // namespace

TScreen ScreenFromKey(std::string_view key)
{
    const std::string lower = LowerAscii(std::string(key));
    if (lower == "playlist")
        return TScreen::PlayList;
    if (lower == "songinif")
        return TScreen::SongInformation;
    if (lower == "systeminif")
        return TScreen::System;
    return TScreen::Jacket;
}

const char* ScreenKey(TScreen screen)
{
    switch (screen) {
    case TScreen::PlayList:
        return "playlist";
    case TScreen::SongInformation:
        return "songinif";
    case TScreen::System:
        return "systeminif";
    case TScreen::Jacket:
        break;
    }
    return "default";
}

std::string StoredPath(const std::string& path, const std::string& programFolder)
{
    // Host paths are case-sensitive, so only the folder itself, spelt the same, is cut off.
    if (!programFolder.empty() && path.size() > programFolder.size()
        && path.compare(0, programFolder.size(), programFolder) == 0)
        return path.substr(programFolder.size());
    return path;
}

bool ReadYesNo(const std::string& value, bool missingValue)
{
    if (IsMissing(value))
        return missingValue;
    return LowerAscii(value) == "true";
}

void TForm1::LoadSettings()
{
    SettingsFilePath = ChangeFileExt(Environment().exePath, ".ini");
    if (!platform::FileExists(SettingsFilePath)) {
        SettingsFilePath = Environment().tempFolder + kFallbackName;
        if (!platform::FileExists(SettingsFilePath))
            return;
    }
    const std::string& file = SettingsFilePath;
    auto read = [&file](const char* section, const char* key) {
        return IniReadString(file, section, key, "");
    };

    const int left = StrToIntLoose(read(kForm, "x"));
    if (left >= 0) {
        move(left, y());
        RememberedLeft = left;
    }
    const int top = StrToIntLoose(read(kForm, "y"));
    if (top >= 0) {
        move(x(), top);
        RememberedTop = top;
    }

    CheckScreen(ScreenFromKey(read(kForm, "gamen")));
    SyncScreenRadios();

    TfrmOption* option = frmOption();
    if (!option)
        return;
    struct YesNoKey
    {
        const char* key;
        platform::TCheckBox* box;
        bool missingValue;
    };
    const YesNoKey yesNoKeys[] = {
        { "autoplay", option->chkAutoStartPlay, false },
        { "cdautoplay", option->chkCdAutoPlayOnSetting, false },
        { "repeatplay", option->chkAutoRewind, false },
        { "cdplaymode", option->chkCdPlayMode, false },
        { "artistdefault", option->chkArtistDefault, false },
    };
    for (const YesNoKey& k : yesNoKeys)
        k.box->SetChecked(ReadYesNo(read(kCommon, k.key), k.missingValue));

    const std::string artist = TrimBlanks(read(kCommon, "artistdefaultname"));
    option->edtArtistDefault->SetText(
        IsMissing(artist) ? std::string(kDefaultArtistNameText) : artist);

    const YesNoKey moreKeys[] = {
        { "captionslide", option->chkSlideCaption, false },
        { "savetoldb", option->chkSaveToLocalCDDB, false },
        { "shuffleplay", option->chkShuffle, false },
        { "addattail", option->chkListAddMode, false },
        { "childfolder", option->chkFindChildFolder, false },
        { "savelist", option->chkSavePlayList, false },
        { "slideshow", option->chkJacketSlideShow, false },
    };
    for (const YesNoKey& k : moreKeys)
        k.box->SetChecked(ReadYesNo(read(kCommon, k.key), k.missingValue));

    const std::string stayText = read(kCommon, "staytime");
    const int stayTime = IsMissing(stayText) ? 6 : StrToIntLoose(stayText);
    if (stayTime >= 1 && stayTime <= 59)
        option->spnStayTime->SetValue(stayTime);

    option->chkNoAutoPlay->SetChecked(ReadYesNo(read(kCommon, "sysautoplay"), true));
    option->chkResetAtStartTime->SetChecked(ReadYesNo(read(kCommon, "sysendautoplay"), false));
    option->chkDisplayImageFilename->SetChecked(ReadYesNo(read(kCommon, "dspimagename"), false));

    struct PathKey
    {
        const char* key;
        platform::TEdit* edit;
        const char* defaultValue;
        bool mustBeFolder;
    };
    const PathKey pathKeys[] = {
        { "jacketpath", option->edtImagePath, "jacket", true },
        { "myjacketpath", option->edtImageDefaultPath, "MyZazeJacket.jpg", false },
        { "lcddbpath", option->edtLocalCDDBPath, "LocalCDDB\\CdPlayer.ini", false },
        { "playlistpath", option->edtPlayListPath, "playlist", true },
        { "helppath", option->edtHelpFilenamePath, "readme.txt", false },
    };
    const std::string programFolder = platform::ExtractFolder(Environment().exePath);
    for (const PathKey& k : pathKeys) {
        std::string value = read(kFile, k.key);
        if (IsMissing(value))
            value = k.defaultValue;
        // A relative folder is looked for in the program's folder, where the screens that
        // use it resolve it too.
        if (k.mustBeFolder && !platform::FolderExists(platform::ExpandPath(value, programFolder)))
            value = k.defaultValue;
        TfrmOption::SetPathValue(k.edit, value);
    }
}

void TForm1::SaveSettings()
{
    SettingsFilePath = ChangeFileExt(Environment().exePath, ".ini");
    const std::string stamp = DateTimeText(DateTimeFormats, LocalNow());
    if (!ProbeSettingsFile(SettingsFilePath, stamp)) {
        SettingsFilePath = Environment().tempFolder + kFallbackName;
        if (Environment().tempFolder.empty() || !ProbeSettingsFile(SettingsFilePath, stamp))
            return;
    }
    const std::string& file = SettingsFilePath;
    auto write = [&file](const char* section, const char* key, const std::string& value) {
        IniWriteString(file, section, key, value, true);
    };

    write(kForm, "x", std::to_string(x()));
    write(kForm, "y", std::to_string(y()));
    write(kForm, "gamen", ScreenKey(CheckedScreen()));

    TfrmOption* option = frmOption();
    if (!option)
        return;
    const std::pair<const char*, platform::TCheckBox*> commonKeys[] = {
        { "autoplay", option->chkAutoStartPlay },
        { "cdautoplay", option->chkCdAutoPlayOnSetting },
        { "repeatplay", option->chkAutoRewind },
        { "cdplaymode", option->chkCdPlayMode },
        { "captionslide", option->chkSlideCaption },
        { "savetoldb", option->chkSaveToLocalCDDB },
        { "shuffleplay", option->chkShuffle },
        { "addattail", option->chkListAddMode },
        { "childfolder", option->chkFindChildFolder },
        { "savelist", option->chkSavePlayList },
        { "slideshow", option->chkJacketSlideShow },
    };
    for (const auto& [key, box] : commonKeys)
        write(kCommon, key, YesNo(box->Checked()));
    write(kCommon, "staytime", std::to_string(option->spnStayTime->Value()));
    write(kCommon, "sysautoplay", YesNo(option->chkNoAutoPlay->Checked()));
    write(kCommon, "sysendautoplay", YesNo(option->chkResetAtStartTime->Checked()));
    write(kCommon, "artistdefault", YesNo(option->chkArtistDefault->Checked()));
    write(kCommon, "artistdefaultname", option->edtArtistDefault->Text());
    write(kCommon, "dspimagename", YesNo(option->chkDisplayImageFilename->Checked()));

    const std::string programFolder = platform::ExtractFolder(Environment().exePath);
    const std::pair<const char*, platform::TEdit*> fileKeys[] = {
        { "jacketpath", option->edtImagePath },
        { "myjacketpath", option->edtImageDefaultPath },
        { "lcddbpath", option->edtLocalCDDBPath },
        { "playlistpath", option->edtPlayListPath },
        { "helppath", option->edtHelpFilenamePath },
    };
    for (const auto& [key, edit] : fileKeys)
        write(kFile, key, StoredPath(TfrmOption::PathValue(edit), programFolder));
    write(kFile, "lastPlayList", LastPlaylistPath);
}
