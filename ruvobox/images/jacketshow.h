#pragma once

// The jacket screen: the pictures of the jacket folder drawn into the jacket square of the
// skin, the current song's pictures first, then the whole folder as a slide show, and the
// default picture when nothing else applies. A song file without a picture in the folder may
// carry one in its tags: that one is the song's picture then.
//
// The window owns the controls and the flag SongJacketsReady (the playback tick clears it when
// a song ends by itself); TJacketShow holds the rest of the jacket state and reaches the
// window through TJacketHost. Everything runs on the dispatcher's thread. Pictures are decoded
// by a TJacketLoader (a worker thread in the window) and painted when they arrive; the state
// of the rotation moves at the tick itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "ruvobox/images/jacketfiles.h"
#include "ruvobox/images/jacketloader.h"

namespace ruvobox {

// The settings the jacket screen reads, from the options dialog's controls.
struct TJacketSettings
{
    std::string folderSetting = "jacket"; // edtImagePath's full value
    std::string defaultSetting = kDefaultJacketName; // edtImageDefaultPath's full value
    bool slideShow = false; // chkJacketSlideShow
    int stayTime = 6; // spnStayTime, seconds per picture
    bool slideCaption = false; // chkSlideCaption: fade the picture, lay the caption over it
    bool displayFileName = true; // chkDisplayImageFilename: Label3 visible
};

// What the jacket screen needs of the main window.
class TJacketHost
{
public:
    virtual ~TJacketHost() = default;

    // The skin picture of Image1 (the jacket square is painted into it) and its repaint.
    virtual QImage& JacketSurface() = 0;
    virtual void RepaintJacketSurface() = 0;
    // ImgBtn1Click: repaint the title caption and the window.
    virtual void RepaintTitle() = 0;

    // Label3: the name of the picture shown, and whether it is visible.
    virtual void SetPictureCaption(const std::string& text) = 0;
    virtual void SetPictureCaptionVisible(bool visible) = 0;
    // lblNumberOfImageFiles on the system screen.
    virtual void ShowPictureCount(const std::string& text) = 0;
    // Memo2: one line per picture matched to a song.
    virtual void AddLogLine(const std::string& line) = 0;
    // ShowSongCaption: lblSongInformation moved to left 16 and shown, or to left -400 and
    // hidden; repainted at once either way.
    virtual void ShowSongCaption(bool on) = 0;
    // TJacketShow::DesktopPicture has changed.
    virtual void SongPictureChanged() = 0;

    // mnuTopGamen is checked: the jacket screen is shown, no panel covers the square.
    virtual bool IsJacketScreen() = 0;
    // timSlideShow; its ticks call TJacketShow::timSlideShowTimer.
    virtual bool IsSlideShowEnabled() = 0;
    virtual void SetSlideShowEnabled(bool enabled) = 0;
    virtual void SetSlideShowInterval(int ms) = 0;

    virtual TJacketSettings JacketSettings() = 0;
    // edtAlbumId, edtAlbum and edtTitle of the song information panel.
    virtual TJacketSongTexts CurrentSongTexts() = 0;
};

class TJacketShow
{
public:
    // How long a double-click keeps the default picture before the slide show goes on.
    static constexpr uint32_t kHoldMs = 6000;

    // programFolder (ANSI, ends with "/"); songJacketsReady is the window's flag.
    TJacketShow(TJacketHost& host, bool& songJacketsReady, std::string programFolder,
        std::unique_ptr<TJacketLoader> loader);

    // The start-up set-up at the window's first showing: folder, default picture, Label3's
    // visibility, the folder's listing, the count on the system screen, and the timer.
    void SetUpJackets();
    // The options dialog's apply step; folderSettingBefore is edtImagePath's full value as it
    // was before the dialog opened.
    void ApplyOptions(const std::string& folderSettingBefore);
    // ScanJackets: the folder listed anew and the rotation restarted at its first picture.
    void ScanJackets();

    // Picks the current song's pictures, once per song (while SongJacketsReady is false, or
    // when the song's file is another one than at the last match). Without a match in the
    // folder, the picture the song's file carries is asked of the loader; it is painted when
    // it arrives (on the jacket screen, outside the double-click's hold) and again at the
    // song's turn of the slide show, in place of the default picture.
    void MatchSongJackets();
    // The slide show tick.
    void timSlideShowTimer();
    // Double-click on the skin: the default picture, kept for kHoldMs.
    void Image1DblClick();
    // The application became active: the rotation picture drawn last, else the default one.
    void AppActivate();
    // Draws a picture file into the jacket square (decoded by the loader, painted on arrival).
    void DrawJacket(const std::string& path);

    const std::string& JacketFolder() const { return m_jacketFolder; }
    const std::string& DefaultJacket() const { return m_defaultJacket; }
    const std::vector<std::string>& JacketFiles() const { return m_jacketFiles; }
    int SlideIndex() const { return m_slideIndex; }
    const std::string& CurrentJacket() const { return m_currentJacket; }
    const std::vector<std::string>& SongJackets() const { return m_songJackets; }
    // The picture matched to the current song (the first of its matches), for as long as the
    // song's match stands; empty when nothing matched (the default picture is no song's).
    const std::string& SongPicture() const { return m_songPicture; }
    // The picture file that stands for the current song on the desktop (ANSI): SongPicture,
    // else the cached copy of the picture the song's file carries; "" when neither exists.
    const std::string& DesktopPicture() const
    {
        return m_songPicture.empty() ? m_songArtPath : m_songPicture;
    }
    // The picture the current song's file carries, once it has arrived (null image: none).
    const TJacketPicture& SongArt() const { return m_songArt; }
    // True during the double-click's hold.
    bool IsHolding();
    // The path whose picture was painted last (empty before the first).
    const std::string& PaintedPath() const { return m_paintedPath; }

private:
    void ResetFiles();
    void MatchFolder(const TJacketSongTexts& song);
    void RequestSongArt();
    void SongArtArrived(TSongArt art);
    // Paints the song's own picture now, with its caption.
    void ShowSongArt();
    // The picture on show is the own picture of a song no longer playing: the default picture
    // takes its place.
    void ReplaceOtherSongsArt();
    void TellSongPicture();
    void Paint(const std::string& path, const TJacketPicture& picture);

    TJacketHost& m_host;
    bool& m_songJacketsReady;
    std::string m_programFolder;
    std::unique_ptr<TJacketLoader> m_loader;

    std::string m_jacketFolder;
    std::string m_defaultJacket;
    std::vector<std::string> m_jacketFiles;
    std::string m_songPicture;
    std::vector<std::string> m_jacketKeys; // match keys of m_jacketFiles, made when first needed
    bool m_hasJacketKeys = false;
    int m_slideIndex = 0;
    std::string m_currentJacket;
    std::vector<std::string> m_songJackets;

    std::string m_songPath; // the song of the last match (ANSI); "" for a CD track
    bool m_songArtAsked = false; // the loader was asked for m_songPath's own picture
    uint64_t m_artSerial = 0; // the newest request; results of older songs are dropped
    TJacketPicture m_songArt; // the picture m_songPath carries, once it has arrived
    std::string m_songArtPath; // its cached copy (ANSI); "" when none
    bool m_songArtDue = false; // the slide show still has to give it the song's turn
    std::string m_artCacheFolder; // host path, resolved at the first request
    std::string m_toldPicture; // DesktopPicture as the host was last told it

    uint64_t m_drawSerial = 0; // the newest DrawJacket; older pictures arriving late are dropped
    std::string m_paintedPath;
    bool m_paintedSongArt = false; // the picture on show is m_paintedPath's own picture
    bool m_holding = false;
    uint32_t m_holdStart = 0; // dispatcher tick count at the double-click
};

} // namespace ruvobox
