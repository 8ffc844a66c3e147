// The settings save at exit (TForm1::SaveSettings: the date probe and every key in one replace
// of the file) against the peer, the same values written the key-by-key way: the date probe
// with IniWriteString and a read back, then one IniWriteString per key, each a full read,
// rewrite, flush and rename. Rounds alternate between the two; each side has its own program
// folder. Prints the time per save, the replaces (each one fsync) per save, and whether the
// two files came out byte for byte the same.
//
//   settings_bench [rounds] [folder]     (default 20 rounds, in $TMPDIR or /tmp)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>

#include "common/datetimetext.h"
#include "common/inifile.h"
#include "platform/dispatcher/dispatcher.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "platform/ui/qtdispatcher.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/dialogs/option.h"
#include "ruvobox/shell/mainwindow.h"
#include "ruvobox/shell/settings.h"

namespace {

struct Result
{
    std::vector<double> ms;
    int replaces = 0;
};

void Print(const char* name, Result r)
{
    std::sort(r.ms.begin(), r.ms.end());
    double sum = 0;
    for (double t : r.ms)
        sum += t;
    std::printf("%-34s saves=%zu  median=%7.2f ms  min=%7.2f ms  mean=%7.2f ms  "
                "replaces(fsyncs)/save=%.1f\n",
        name, r.ms.size(), r.ms[r.ms.size() / 2], r.ms.front(), sum / r.ms.size(),
        double(r.replaces) / r.ms.size());
}

// The peer: what the save did before, one IniWriteString per key.
void SaveKeyByKey(const TForm1& form, const std::string& file)
{
    const std::vector<TSettingValue> values = SettingsToSave(form);
    const std::string stamp = DateTimeText(form.DateTimeFormats, LocalNow());
    if (!IniWriteString(file, "FORM", "date", stamp, true))
        return;
    platform::CurrentDispatcher().ProcessEvents(0);
    if (IniReadString(file, "FORM", "date", "") != stamp)
        return;
    for (const TSettingValue& v : values)
        IniWriteString(file, v.section, v.key, v.value, true);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("RUVOBOX_AUDIO"))
        qputenv("RUVOBOX_AUDIO", "null");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::filesystem::path base
        = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    std::string pattern = (base / "settings-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path work = pattern;
    std::filesystem::create_directories(work / "new");
    std::filesystem::create_directories(work / "old");
    std::filesystem::create_directories(work / "tmp");

    int qtArgc = 1;
    char name[] = "settings_bench";
    char* qtArgv[] = { name, nullptr };
    QApplication app(qtArgc, qtArgv);
    platform::QtDispatcher dispatcher;
    platform::InstallDispatcher(&dispatcher);
    platform::ScriptedAnswerer dialogs;
    platform::InstallDialogProvider(&dialogs);

    int exitCode = 0;
    {
        TFormEnvironment env;
        env.exePath = (work / "new" / "Ruvobox").string();
        env.tempFolder = (work / "tmp").string() + "/";
        env.listCdDrives = []() { return std::vector<std::string> { "D:\\" }; };
        TForm1 form(env);
        TfrmOption option(&form);
        form.AttachDialogs(&option, nullptr);
        option.edtArtistDefault->SetText(platform::Utf8ToAnsi("山田 ソ表"));
        form.LastPlaylistPath = (work / "new" / "playlist" / "last.m3u").string();
        const std::string newFile = (work / "new" / "Ruvobox.ini").string();
        const std::string oldFile = (work / "old" / "Ruvobox.ini").string();
        // Both files start as a settings file of an earlier run, with a key of another program.
        const std::string seed = "[FORM]\r\nICON=\"APPICON.BMP\"\r\n\r\n[MINE]\r\nkeep=\"1\"\r\n";
        platform::ReplaceFileSafely(newFile, seed);
        platform::ReplaceFileSafely(oldFile, seed);

        int* counting = nullptr;
        platform::SetReplaceFaultHook([&counting](platform::ReplaceStep step) {
            if (counting != nullptr && step == platform::ReplaceStep::Flush)
                ++*counting;
            return true;
        });
        auto timed = [&counting](Result& r, auto&& save) {
            counting = &r.replaces;
            auto start = std::chrono::steady_clock::now();
            save();
            auto end = std::chrono::steady_clock::now();
            counting = nullptr;
            r.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        };
        // First: every save finds the file of an earlier program version, without the keys,
        // so every key is new. Then: the file holds the last save and one setting changed.
        for (bool fromSeed : { true, false }) {
            Result batched, keyByKey;
            for (int i = 0; i < rounds; ++i) {
                if (fromSeed) {
                    platform::ReplaceFileSafely(newFile, seed);
                    platform::ReplaceFileSafely(oldFile, seed);
                }
                option.spnStayTime->SetValue(1 + i % 59);
                timed(batched, [&] { form.SaveSettings(); });
                timed(keyByKey, [&] { SaveKeyByKey(form, oldFile); });
            }
            std::printf("%s\n",
                fromSeed ? "-- every key new (file of an earlier version, or none)"
                         : "-- the file holds the last save; one setting changed");
            Print("SaveSettings (one replace)", batched);
            Print("peer: IniWriteString per key", keyByKey);
        }
        platform::SetReplaceFaultHook(nullptr);
        std::printf("settings file %zu bytes, %zu values a save\n",
            platform::ReadWholeFile(newFile).value_or("").size(), SettingsToSave(form).size() + 1);

        // The same bytes once the dates (taken a moment apart) are the same.
        IniWriteString(oldFile, "FORM", "date", IniReadString(newFile, "FORM", "date", ""), false);
        const bool same = platform::ReadWholeFile(newFile) == platform::ReadWholeFile(oldFile);
        std::printf("files byte for byte the same: %s\n", same ? "yes" : "NO");
        exitCode = same && form.SettingsFilePath == newFile ? 0 : 1;
    }
    platform::InstallDialogProvider(nullptr);
    platform::InstallDispatcher(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return exitCode;
}
