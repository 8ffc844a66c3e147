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

// The folder a relative path of this [FILE] key is read and stored against: the data folder for
// the places the jukebox writes to (the database, the playlists), the program folder for what
// it only reads.
std::string PathBase(const TForm1& form, std::string_view key)
{
    return key == "lcddbpath" || key == "playlistpath" ? form.DataFolder() : form.ProgramFolder();
}

// Writes the date probe and then every value into file, all with one replace of the file,
// and reads the date back; true when the same text came back. Nothing is written when the
// file cannot be opened for writing (a read-only file the user keeps) or the replace fails.
bool WriteSettingsFile(
    const std::string& file, const std::string& stamp, const std::vector<TSettingValue>& values)
{
    std::optional<TIniEditor> ini = TIniEditor::Open(file, true);
    if (!ini)
        return false;
    ini->WriteString(kForm, "date", stamp);
    for (const TSettingValue& v : values)
        ini->WriteString(v.section, v.key, v.value);
    if (!ini->Save())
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

namespace {

// The values of the replaygain key, in the order of the options dialog's choice.
constexpr const char* kReplayGainValues[] = { "off", "track", "album" };

// The choice a replaygain value stands for; anything but a known value is off.
int ReplayGainIndex(const std::string& value)
{
    const std::string lower = LowerAscii(value);
    for (int i = 0; i < static_cast<int>(std::size(kReplayGainValues)); ++i)
        if (lower == kReplayGainValues[i])
            return i;
    return 0;
}

} // namespace

void TForm1::LoadSettings()
{
    SettingsFilePath = MainSettingsPath();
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
    option->chkTagUnicode->SetChecked(ReadYesNo(read(kCommon, "tagunicode"), false));
    option->cmbReplayGain->SetItemIndex(ReplayGainIndex(read(kCommon, "replaygain")));
    option->chkGapless->SetChecked(ReadYesNo(read(kCommon, "gapless"), false));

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
    for (const PathKey& k : pathKeys) {
        std::string value = read(kFile, k.key);
        if (IsMissing(value))
            value = k.defaultValue;
        // A relative folder is looked for where the screens that use it resolve it too.
        if (k.mustBeFolder
            && !platform::FolderExists(platform::ExpandPath(value, PathBase(*this, k.key))))
            value = k.defaultValue;
        TfrmOption::SetPathValue(k.edit, value);
    }
}

std::vector<TSettingValue> SettingsToSave(const TForm1& form)
{
    std::vector<TSettingValue> values {
        { kForm, "x", std::to_string(form.x()) },
        { kForm, "y", std::to_string(form.y()) },
        { kForm, "gamen", ScreenKey(form.CheckedScreen()) },
    };
    const TfrmOption* option = form.frmOption();
    if (!option)
        return values;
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
        values.push_back({ kCommon, key, YesNo(box->Checked()) });
    values.push_back({ kCommon, "staytime", std::to_string(option->spnStayTime->Value()) });
    values.push_back({ kCommon, "sysautoplay", YesNo(option->chkNoAutoPlay->Checked()) });
    values.push_back({ kCommon, "sysendautoplay", YesNo(option->chkResetAtStartTime->Checked()) });
    values.push_back({ kCommon, "artistdefault", YesNo(option->chkArtistDefault->Checked()) });
    values.push_back({ kCommon, "artistdefaultname", option->edtArtistDefault->Text() });
    values.push_back(
        { kCommon, "dspimagename", YesNo(option->chkDisplayImageFilename->Checked()) });
    values.push_back({ kCommon, "tagunicode", YesNo(option->chkTagUnicode->Checked()) });
    const int replayGain = option->cmbReplayGain->ItemIndex();
    values.push_back({ kCommon, "replaygain",
        kReplayGainValues[replayGain >= 1 && replayGain <= 2 ? replayGain : 0] });
    values.push_back({ kCommon, "gapless", YesNo(option->chkGapless->Checked()) });

    const std::pair<const char*, platform::TEdit*> fileKeys[] = {
        { "jacketpath", option->edtImagePath },
        { "myjacketpath", option->edtImageDefaultPath },
        { "lcddbpath", option->edtLocalCDDBPath },
        { "playlistpath", option->edtPlayListPath },
        { "helppath", option->edtHelpFilenamePath },
    };
    for (const auto& [key, edit] : fileKeys)
        values.push_back(
            { kFile, key, StoredPath(TfrmOption::PathValue(edit), PathBase(form, key)) });
    values.push_back({ kFile, "lastPlayList", form.LastPlaylistPath });
    return values;
}

void TForm1::SaveSettings()
{
    // The whole save is one replace of the file: the probe value and every setting go in
    // together, so a failure leaves the old file whole and the next place is tried.
    const std::vector<TSettingValue> values = SettingsToSave(*this);
    const std::string stamp = DateTimeText(DateTimeFormats, LocalNow());
    SettingsFilePath = MainSettingsPath();
    if (WriteSettingsFile(SettingsFilePath, stamp, values))
        return;
    SettingsFilePath = Environment().tempFolder + kFallbackName;
    if (!Environment().tempFolder.empty())
        WriteSettingsFile(SettingsFilePath, stamp, values);
}
