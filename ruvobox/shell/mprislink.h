#pragma once

// The jukebox as the desktop's media controls see it: the state, the song or CD track the
// window shows, and the buttons, which a request presses as the user would.

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "platform/mpris/mprisservice.h"
#include "ruvobox/shell/mainwindow.h"

class TForm1::TMprisLink : public platform::TMprisHost
{
public:
    explicit TMprisLink(TForm1& form)
        : f(form)
    {
    }

    platform::TMprisStatus PlaybackStatus() override;
    platform::TMprisTrack CurrentTrack() override;
    int64_t PositionUs() override;
    bool IsRepeatPlay() override;
    bool IsShufflePlay() override;
    bool ReadVolume(int& percent) override;
    bool IsMovingOn() override;
    bool IsAskingToQuit() override;

    void PlayButton() override;
    void PauseButton() override;
    void StopButton() override;
    void NextButton() override;
    void PreviousButton() override;
    void JumpTo(int64_t positionUs) override;
    void SetVolume(int percent) override;
    void SetRepeatPlay(bool on) override;
    void SetShufflePlay(bool on) override;
    void OpenFile(const std::string& ansiPath) override;
    void Raise() override;
    void Quit() override;

private:
    // The CD track the window names: the track display's, else the current one of the order.
    int ShownCdTrack();
    // Whether the CD track the track display names is that one.
    bool IsCdTrackOnDisplay(int track);
    void DescribeHeadSong(platform::TMprisTrack& track);

    TForm1& f;
    int m_lastVolume = -1;
    // The head song's names, read from its file again when the file changes.
    struct TNames
    {
        std::string path;
        int64_t modified = -1;
        int64_t size = -1;
        std::string title;
        std::string artist;
        std::string album;
        int64_t lengthMs = 0; // the song's length to the millisecond; 0 when unknown
    };
    TNames m_head;
};
