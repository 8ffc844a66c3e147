#pragma once

// The main window as the transport sees it, kept in memory for tests: a playlist grid of 26
// rows, the display elements, the other parts' operations recorded, and a 500 ms tick on the
// dispatcher (switching it on while it is on changes nothing, as with the window's timer).

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/dispatcher/dispatcher.h"
#include "ruvobox/playback/transport.h"

namespace testfakes {

class FakeHost : public ruvobox::TTransportHost
{
public:
    explicit FakeHost(platform::Dispatcher& dispatcher)
        : m_dispatcher(dispatcher)
    {
    }
    ~FakeHost() override { SetTickEnabled(false); }
    void MovedOn() override { ++movedOn; }
    int movedOn = 0; // notices that a move to another track or song is over

    std::string GridCell(int col, int row) override
    {
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[row][col] : "";
    }
    void SetGridCell(int col, int row, const std::string& text) override
    {
        if (idleAttached)
            cellWrittenWhileIdleAttached = true;
        if (row >= 0 && row < static_cast<int>(rows.size()))
            rows[row][col] = text;
    }
    void SelectGridRow(int row) override { selectedRow = row; }
    void RepaintGrid() override { ++repaints; }
    void ShowModeLetter(const std::string& letter) override
    {
        modeLetter = letter;
        letters.push_back(letter);
        if (onLetter)
            onLetter(letter);
    }
    void ShowStatusText(const std::string& text) override { status = text; }
    void ShowTrackText(const std::string& text) override { trackText = text; }
    void ShowTime(const std::string& text) override { time = text; }
    void ShowGauge(int percent) override { gauge = percent; }
    void ShowSpinner(const std::string& frame) override { spinner = frame; }
    void SetTickEnabled(bool enabled) override
    {
        if (enabled == tickEnabled)
            return;
        tickEnabled = enabled;
        if (enabled)
            m_tick = m_dispatcher.StartTimer(500, [this] { onTick(); });
        else
            m_dispatcher.StopTimer(m_tick);
    }
    bool IsTickEnabled() override { return tickEnabled; }
    void DetachIdleHook() override { idleAttached = false; }
    void AttachIdleHook() override { idleAttached = true; }
    bool IsRepeatPlay() override { return repeat; }
    bool IsGapless() override { return gapless; }
    bool CheckSelectedDrive(std::string& key) override
    {
        key = driveKey;
        return driveHoldsAudioCd;
    }
    void LoadDisc() override { ++loadDiscs; }
    void ShowTrackInformation(int index) override { trackInformation.push_back(index); }
    void ShowSongInfo(int row) override { songInfo.push_back(row); }
    void BuildRtfCaptions(const std::string& title, const std::string& artist) override
    {
        captions.push_back(title + "/" + artist);
    }
    void MatchSongJackets() override { ++jacketMatches; }
    void RecomputePlaylistTotal() override { ++totals; }

    std::array<std::array<std::string, 4>, 26> rows;
    int selectedRow = 0;
    int repaints = 0;
    std::string modeLetter, status, trackText, time, spinner;
    int gauge = -1;
    std::vector<std::string> letters;
    std::function<void(const std::string&)> onLetter;
    bool tickEnabled = false;
    std::function<void()> onTick;
    bool idleAttached = true;
    bool cellWrittenWhileIdleAttached = false;
    bool repeat = false;
    bool gapless = false;
    bool driveHoldsAudioCd = true;
    std::string driveKey = "1700";
    int loadDiscs = 0;
    std::vector<int> trackInformation;
    std::vector<int> songInfo;
    std::vector<std::string> captions;
    int jacketMatches = 0;
    int totals = 0;

private:
    platform::Dispatcher& m_dispatcher;
    platform::Dispatcher::TimerId m_tick = 0;
};

} // namespace testfakes
