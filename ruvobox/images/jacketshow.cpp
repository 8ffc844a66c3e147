#include "ruvobox/images/jacketshow.h"

#include <cstdio>

#include "common/messagebox.h"
#include "platform/dispatcher/dispatcher.h"
#include "platform/fs/fs.h"
#include "ruvobox/images/artcache.h"

namespace ruvobox {

namespace {

    constexpr char kSongPicturePrefix[] = "S:";
    constexpr char kMissingDefaultFormat[] = " is not Exists.";
    constexpr char kMessageCaption[] = "Ruvobox";
    constexpr int kMaxIntervalMs = 60000;

    std::string RotationCaption(int position, int count, const std::string& name)
    {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "(%d/%d): ", position, count);
        return prefix + name;
    }

    std::string CountText(int shown, int count)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%4d/%4d", shown, count);
        return text;
    }

} // namespace

TJacketShow::TJacketShow(TJacketHost& host, bool& songJacketsReady, std::string programFolder,
    std::unique_ptr<TJacketLoader> loader)
    : m_host(host)
    , m_songJacketsReady(songJacketsReady)
    , m_programFolder(std::move(programFolder))
    , m_loader(loader ? std::move(loader) : std::make_unique<TInlineJacketLoader>())
{
}

void TJacketShow::ResetFiles()
{
    m_jacketFiles.clear();
    m_jacketKeys.clear();
    m_hasJacketKeys = false;
    m_slideIndex = 0;
    m_songPicture.clear();
}

void TJacketShow::SetUpJackets()
{
    const TJacketSettings settings = m_host.JacketSettings();
    ResetFiles();
    m_jacketFolder = ResolveJacketFolder(settings.folderSetting, m_programFolder);
    m_defaultJacket
        = ResolveDefaultJacket(settings.defaultSetting, m_jacketFolder, true, m_programFolder);
    m_host.SetPictureCaptionVisible(settings.displayFileName);
    // Names only: a folder of thousands of pictures costs one listing, and each picture is
    // decoded when its turn comes.
    m_jacketFiles = ListJacketFiles(m_jacketFolder);
    m_host.ShowPictureCount(CountText(0, static_cast<int>(m_jacketFiles.size())));
    const int ms = settings.stayTime * 1000;
    if (ms > 0 && ms <= kMaxIntervalMs)
        m_host.SetSlideShowInterval(ms);
    m_host.SetSlideShowEnabled(settings.slideShow);
}

void TJacketShow::ApplyOptions(const std::string& folderSettingBefore)
{
    const TJacketSettings settings = m_host.JacketSettings();
    // Resolved against the folder as it stands, before a new folder is taken.
    m_defaultJacket
        = ResolveDefaultJacket(settings.defaultSetting, m_jacketFolder, false, m_programFolder);
    if (settings.folderSetting != folderSettingBefore) {
        m_host.SetSlideShowEnabled(false);
        m_jacketFolder = ResolveJacketFolder(settings.folderSetting, m_programFolder);
        ScanJackets();
    }
    m_host.SetSlideShowEnabled(settings.slideShow);
    const int ms = settings.stayTime * 1000;
    if (ms > 0 && ms <= kMaxIntervalMs)
        m_host.SetSlideShowInterval(ms);
    if (!settings.slideCaption)
        m_host.ShowSongCaption(false);
}

void TJacketShow::ScanJackets()
{
    ResetFiles();
    m_jacketFiles = ListJacketFiles(m_jacketFolder);
}

void TJacketShow::MatchSongJackets()
{
    const TJacketSongTexts song = m_host.CurrentSongTexts();
    const bool newSong = song.path != m_songPath;
    if (m_songJacketsReady && !newSong)
        return;
    if (newSong) {
        m_songPath = song.path;
        m_songArtAsked = false;
        ++m_artSerial;
        m_songArt = TJacketPicture();
        m_songArtPath.clear();
        m_songArtDue = false;
    }
    MatchFolder(song);
    if (newSong && m_songPath.empty())
        ReplaceOtherSongsArt();
    if (m_songPicture.empty() && !m_songPath.empty()) {
        if (!m_songArtAsked)
            RequestSongArt();
        else if (!m_songArt.image.isNull() && m_songJacketsReady) {
            // The same song again (it came round in the queue): its picture has its turn again.
            m_songJackets.clear();
            m_songArtDue = true;
        }
    }
    TellSongPicture();
}

void TJacketShow::MatchFolder(const TJacketSongTexts& song)
{
    m_songJackets.clear();
    m_songPicture.clear();
    if (m_jacketFiles.empty())
        return;
    if (!m_hasJacketKeys) {
        m_jacketKeys = JacketNameKeys(m_jacketFiles);
        m_hasJacketKeys = true;
    }
    TJacketMatch match = MatchJackets(m_jacketFiles, m_jacketKeys, song);
    for (const std::string& line : match.logLines)
        m_host.AddLogLine(line);
    m_songJackets = std::move(match.names);
    // The song's own picture is its first match; the default picture belongs to no song.
    if (!m_songJackets.empty())
        m_songPicture = JacketPath(m_jacketFolder, m_songJackets.front());
    if (m_songJackets.empty())
        m_songJackets.push_back(platform::ExtractFileName(m_defaultJacket));
    m_songJacketsReady = true;
}

void TJacketShow::RequestSongArt()
{
    m_songArtAsked = true;
    if (m_artCacheFolder.empty())
        m_artCacheFolder = ArtCacheFolder();
    const uint64_t serial = ++m_artSerial;
    m_loader->LoadSongArt(m_songPath, m_artCacheFolder, [this, serial](TSongArt art) {
        // A song no longer playing gets nothing shown.
        if (serial == m_artSerial)
            SongArtArrived(std::move(art));
    });
}

void TJacketShow::SongArtArrived(TSongArt art)
{
    if (art.picture.image.isNull()) {
        ReplaceOtherSongsArt();
        return;
    }
    m_songArt = std::move(art.picture);
    m_songArtPath = std::move(art.cachedPath);
    // A folder picture matched meanwhile (a new listing) still comes first.
    if (m_songPicture.empty()) {
        // The song's own picture takes the default picture's place in the song's turn.
        if (m_songJacketsReady)
            m_songJackets.clear();
        m_songArtDue = true;
        if (m_host.IsJacketScreen() && !IsHolding())
            ShowSongArt();
    }
    TellSongPicture();
}

void TJacketShow::ShowSongArt()
{
    m_host.SetPictureCaption(kSongPicturePrefix + platform::ExtractFileName(m_songPath));
    ++m_drawSerial; // a picture still on its way from the loader is older than this one
    Paint(m_songPath, m_songArt);
    m_paintedSongArt = true;
}

void TJacketShow::ReplaceOtherSongsArt()
{
    if (!m_paintedSongArt || m_paintedPath == m_songPath || IsHolding())
        return;
    m_host.SetPictureCaption(kSongPicturePrefix + platform::ExtractFileName(m_defaultJacket));
    DrawJacket(m_defaultJacket);
}

void TJacketShow::TellSongPicture()
{
    if (DesktopPicture() == m_toldPicture)
        return;
    m_toldPicture = DesktopPicture();
    m_host.SongPictureChanged();
}

void TJacketShow::timSlideShowTimer()
{
    if (!m_host.IsJacketScreen() || IsHolding())
        return;
    if (m_songArtDue && m_songPicture.empty() && !m_songArt.image.isNull()) {
        m_songArtDue = false;
        ShowSongArt();
        return;
    }
    if (m_songJacketsReady && !m_songJackets.empty()) {
        const std::string name = m_songJackets.front();
        const std::string path = JacketPath(m_jacketFolder, name);
        if (platform::FileExists(path)) {
            m_host.SetPictureCaption(kSongPicturePrefix + name);
            DrawJacket(path);
            m_songJackets.erase(m_songJackets.begin());
            return;
        }
    }
    if (m_jacketFiles.empty()) {
        m_host.SetSlideShowEnabled(false);
        return;
    }
    // A picture removed from the folder since it was listed is passed over, so the rotation
    // goes on with the next one instead of stopping there for good.
    const int count = static_cast<int>(m_jacketFiles.size());
    for (int tried = 0; tried < count; ++tried) {
        if (m_slideIndex < 0 || m_slideIndex >= count)
            m_slideIndex = 0;
        const int index = m_slideIndex;
        m_slideIndex = index + 1 > count - 1 ? 0 : index + 1;
        const std::string path = JacketPath(m_jacketFolder, m_jacketFiles[index]);
        if (!platform::FileExists(path))
            continue;
        m_currentJacket = path;
        m_host.SetPictureCaption(RotationCaption(index + 1, count, m_jacketFiles[index]));
        DrawJacket(path);
        return;
    }
}

void TJacketShow::Image1DblClick()
{
    if (!m_host.IsJacketScreen())
        return;
    if (!platform::FileExists(m_defaultJacket)) {
        ShowMessageBox(m_defaultJacket + kMissingDefaultFormat, kMessageCaption, platform::kMbOk);
        return;
    }
    if (m_host.JacketSettings().displayFileName)
        m_host.SetPictureCaption(kSongPicturePrefix + platform::ExtractFileName(m_defaultJacket));
    DrawJacket(m_defaultJacket);
    m_host.RepaintTitle();
    // The slide show passes its ticks until the hold is over; the window itself stays live.
    m_holding = true;
    m_holdStart = platform::CurrentDispatcher().TickCount();
}

bool TJacketShow::IsHolding()
{
    if (m_holding
        && static_cast<uint32_t>(platform::CurrentDispatcher().TickCount() - m_holdStart)
            >= kHoldMs)
        m_holding = false;
    return m_holding;
}

void TJacketShow::AppActivate()
{
    // The song's own picture, when it is the one shown, has no file of its own to draw again.
    if (!IsHolding() && !m_songArt.image.isNull() && m_paintedPath == m_songPath
        && !m_songPath.empty())
        ShowSongArt();
    else if (!IsHolding() && platform::FileExists(m_currentJacket))
        DrawJacket(m_currentJacket);
    else
        DrawJacket(m_defaultJacket);
}

void TJacketShow::DrawJacket(const std::string& path)
{
    const uint64_t serial = ++m_drawSerial;
    m_loader->Load(path, [this, serial, path](TJacketPicture picture) {
        if (serial == m_drawSerial) {
            Paint(path, picture);
            m_paintedSongArt = false;
        }
    });
}

void TJacketShow::Paint(const std::string& path, const TJacketPicture& picture)
{
    const bool faded = m_host.JacketSettings().slideCaption;
    m_host.ShowSongCaption(false);
    PaintJacket(m_host.JacketSurface(), picture, faded);
    m_host.RepaintJacketSurface();
    if (faded)
        m_host.ShowSongCaption(true);
    m_paintedPath = path;
}

} // namespace ruvobox
