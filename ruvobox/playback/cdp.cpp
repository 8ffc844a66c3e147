#include "ruvobox/playback/cdp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "platform/drives/drives.h"
#include "platform/fs/fs.h"
#include "platform/mci/commandstring.h"

namespace ruvobox {

using namespace platform::mci;

namespace {

    constexpr int kPollIntervalMs = 200;
    constexpr size_t kAnswerChars = 70; // answer buffer, terminator included
    constexpr int kFileStepSeconds = 30;
    constexpr int kFileEndMarginSeconds = 6;

    // Whole text as a decimal integer, else the default (as StrToIntDef does).
    int ToIntDef(const std::string& text, int def)
    {
        if (text.empty() || text.size() > 10)
            return def;
        size_t i = 0;
        bool negative = false;
        if (text[0] == '-' || text[0] == '+') {
            negative = text[0] == '-';
            i = 1;
        }
        if (i >= text.size())
            return def;
        int64_t v = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return def;
            v = v * 10 + (text[i] - '0');
        }
        if (negative)
            v = -v;
        if (v > INT32_MAX || v < INT32_MIN)
            return def;
        return static_cast<int>(v);
    }

} // namespace

TCDP::TCDP(Mci& mci, platform::Dispatcher& dispatcher)
    : m_mci(mci)
    , m_dispatcher(dispatcher)
    , m_self(std::make_shared<TCDP*>(this))
{
    EnumerateDrives();
    std::weak_ptr<TCDP*> self = m_self;
    m_pollTimer = m_dispatcher.StartTimer(kPollIntervalMs, [self] {
        if (auto p = self.lock())
            (*p)->PollTick();
    });
}

TCDP::~TCDP()
{
    m_dispatcher.StopTimer(m_pollTimer);
    if (DeviceId != 0)
        CloseDevice();
    m_self.reset();
}

void TCDP::Fire(const TNotifyEvent& event)
{
    if (event)
        event(this);
}

void TCDP::SetNotifyAt(int seconds)
{
    m_notifyAt = seconds;
    Notified = false;
}

void TCDP::SetPlayList(const std::vector<std::string>& lines) { m_playList = lines; }

void TCDP::FillPlayListInOrder()
{
    const int count = DiscTrackCount();
    m_playList.clear();
    for (int i = 1; i <= count; ++i)
        m_playList.push_back(std::to_string(i));
}

int TCDP::OrderEntry(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_playList.size()))
        return 0;
    return ToIntDef(m_playList[static_cast<size_t>(index)], 0);
}

int TCDP::PositionInOrder(int track) const
{
    const std::string text = std::to_string(track);
    auto it = std::find(m_playList.begin(), m_playList.end(), text);
    return it == m_playList.end() ? -1 : static_cast<int>(it - m_playList.begin());
}

void TCDP::SetCurrentTrack(int track)
{
    const int old = CurrentTrack;
    CurrentTrack = track;
    if (track != old)
        Fire(OnSongChange);
}

NotifyHandler TCDP::NotifyHandler()
{
    std::weak_ptr<TCDP*> self = m_self;
    return [self](platform::mci::DeviceId, NotifyCode code) {
        if (auto p = self.lock())
            (*p)->OnMciNotify(code);
    };
}

MciError TCDP::SendString(const std::string& command, std::string* answer)
{
    LastError = m_mci.SendString(command, answer);
    if (answer && answer->size() >= kAnswerChars)
        answer->resize(kAnswerChars - 1);
    return LastError;
}

uint32_t TCDP::Status(uint32_t item, int track, bool withTrack)
{
    Params params;
    params.item = item;
    params.track = static_cast<uint32_t>(track);
    LastError = m_mci.SendCommand(
        DeviceId, Message::Status, kStatusItem | (withTrack ? kTrack : 0), params);
    return params.returnValue;
}

// CD device

void TCDP::EnumerateDrives()
{
    m_driveList.clear();
    for (const std::string& root : platform::LogicalDriveRoots()) {
        if (platform::DriveTypeOf(root) == platform::DriveType::CdRom)
            m_driveList.push_back(root.substr(0, 2));
    }
}

void TCDP::OpenDevice(int index)
{
    IsCdMode = true;
    if (index < 0 || index >= static_cast<int>(m_driveList.size())) {
        LastError = kErrInvalidDeviceName;
        return;
    }
    Params params;
    params.deviceType = kDeviceTypeCdAudio;
    params.element = m_driveList[static_cast<size_t>(index)];
    LastError = m_mci.SendCommand(
        0, Message::Open, kWait | kOpenElement | kOpenType | kOpenTypeId, params);
    if (LastError == kMciOk)
        DeviceId = params.deviceId;
}

void TCDP::OpenDrive(int index)
{
    OpenDevice(index);
    SetTimeFormat(kFormatTmsf);
}

void TCDP::SetTimeFormat(uint32_t format)
{
    if (DeviceId == 0)
        return;
    Params params;
    params.timeFormat = format;
    LastError = m_mci.SendCommand(DeviceId, Message::Set, kWait | kSetTimeFormat, params);
}

void TCDP::SetDoor(bool open)
{
    ForgetCues();
    if (DeviceId == 0)
        return;
    Params params;
    LastError = m_mci.SendCommand(
        DeviceId, Message::Set, kWait | (open ? kSetDoorOpen : kSetDoorClosed), params);
}

void TCDP::CloseDevice()
{
    if (DeviceId == 0)
        return;
    ForgetCues();
    Params params;
    LastError = m_mci.SendCommand(DeviceId, Message::Close, kWait, params);
    if (LastError == kMciOk)
        DeviceId = 0;
}

void TCDP::PauseDevice()
{
    if (DeviceId == 0)
        return;
    Params params;
    LastError = m_mci.SendCommand(DeviceId, Message::Pause, kWait, params);
}

void TCDP::StopDevice()
{
    if (DeviceId == 0)
        return;
    ForgetCues();
    Params params;
    LastError = m_mci.SendCommand(DeviceId, Message::Stop, kWait, params);
}

void TCDP::PlayFrom(uint32_t position)
{
    if (DeviceId == 0)
        return;
    ForgetCues();
    if (position == 0)
        position = Position();
    const int track = static_cast<int>(TmsfTrack(position));
    SetCurrentTrack(track);
    Params params;
    params.callback = NotifyHandler();
    params.from = position;
    uint32_t flags = kNotify | kFrom;
    if (track != DiscTrackCount()) {
        const uint32_t length = TrackLengthMsf(track);
        params.to = MakeTmsf(
            static_cast<uint32_t>(track), MsfMinute(length), MsfSecond(length), MsfFrame(length));
        flags |= kTo;
    }
    LastError = m_mci.SendCommand(DeviceId, Message::Play, flags, params);
}

void TCDP::SeekTo(uint32_t position)
{
    if (DeviceId == 0)
        return;
    StopDevice();
    SetCurrentTrack(static_cast<int>(TmsfTrack(position)));
    uint32_t now = Position();
    for (int sent = 0; now != position && sent < 3; ++sent) {
        Params params;
        params.to = position;
        LastError = m_mci.SendCommand(DeviceId, Message::Seek, kWait | kTo, params);
        now = Position();
    }
}

// CD queries

TCDPMode TCDP::Mode()
{
    if (DeviceId == 0)
        return cdpNotReady;
    if (Paused)
        return cdpPaused;
    switch (Status(kStatusMode)) {
    case kModePlay:
        return cdpPlaying;
    case kModeStop:
        return cdpStopped;
    case kModeSeek:
        return cdpSeeking;
    case kModeOpen:
        return cdpDoorOpen;
    default:
        return cdpNotReady;
    }
}

bool TCDP::IsReady()
{
    if (DeviceId == 0)
        return false;
    return Status(kStatusReady) != 0;
}

int TCDP::DiscTrackCount()
{
    if (DeviceId == 0)
        return 0;
    return static_cast<int>(Status(kStatusNumberOfTracks));
}

uint32_t TCDP::Position()
{
    if (DeviceId == 0)
        return 0;
    return Status(kStatusPosition);
}

uint32_t TCDP::TrackStart(int track)
{
    if (DeviceId == 0)
        return 0;
    return Status(kStatusPosition, track, true);
}

uint32_t TCDP::TrackLengthMsf(int track)
{
    if (DeviceId == 0)
        return 0;
    return Status(kStatusLength, track, true);
}

int TCDP::TrackLength(int track)
{
    const uint32_t msf = TrackLengthMsf(track);
    return static_cast<int>(MsfMinute(msf) * 60 + MsfSecond(msf));
}

int TCDP::CurrentTrackOrZero() const { return DeviceId == 0 ? 0 : CurrentTrack; }

int TCDP::TrackElapsed()
{
    if (DeviceId == 0)
        return 0;
    const uint32_t position = Position();
    const int track = static_cast<int>(TmsfTrack(position));
    if (track == CurrentTrack)
        return static_cast<int>(TmsfMinute(position) * 60 + TmsfSecond(position));
    if (track < CurrentTrack)
        return 0;
    return TrackLength(CurrentTrack) - static_cast<int>(TmsfSecond(position));
}

int64_t TCDP::TrackElapsedMs()
{
    if (DeviceId == 0)
        return 0;
    const uint32_t position = Position();
    if (static_cast<int>(TmsfTrack(position)) != CurrentTrack)
        return 0;
    const int64_t ms = (int64_t { TmsfMinute(position) } * 60 + TmsfSecond(position)) * 1000
        + int64_t { TmsfFrame(position) } * 1000 / 75;
    const uint32_t length = TrackLengthMsf(CurrentTrack);
    const int64_t lengthMs = (int64_t { MsfMinute(length) } * 60 + MsfSecond(length)) * 1000
        + int64_t { MsfFrame(length) } * 1000 / 75;
    return std::clamp<int64_t>(ms, 0, lengthMs);
}

int TCDP::FirstInOrder() const
{
    if (DeviceId == 0)
        return 0;
    return OrderEntry(0);
}

int TCDP::NextInOrder() const
{
    if (DeviceId == 0 || OrderIndex + 1 >= static_cast<int>(m_playList.size()))
        return 0;
    return OrderEntry(OrderIndex + 1);
}

int TCDP::PreviousInOrder() const
{
    if (DeviceId == 0 || OrderIndex <= 0)
        return 0;
    return OrderEntry(OrderIndex - 1);
}

// CD transport

void TCDP::Play()
{
    if (DeviceId == 0)
        return;
    if (Paused)
        PlayFrom(0);
    else
        PlayFrom(MakeTmsf(static_cast<uint32_t>(CurrentTrack), 0, 0, 0));
    Paused = false;
}

void TCDP::PauseToggle()
{
    if (DeviceId == 0)
        return;
    if (Paused) {
        PlayFrom(0);
        Paused = false;
    } else {
        PauseDevice();
        Paused = true;
    }
}

void TCDP::Stop()
{
    if (DeviceId == 0)
        return;
    StopDevice();
    Paused = false;
}

void TCDP::PlayTrack(int track)
{
    if (DeviceId == 0)
        return;
    OrderIndex = PositionInOrder(track);
    if (OrderIndex < 0)
        return;
    PlayFrom(MakeTmsf(static_cast<uint32_t>(track), 0, 0, 0));
    Paused = false;
}

void TCDP::SelectTrack(int track)
{
    if (DeviceId == 0)
        return;
    OrderIndex = PositionInOrder(track);
    if (OrderIndex < 0)
        return;
    SeekTo(MakeTmsf(static_cast<uint32_t>(track), 0, 0, 0));
    StopDevice();
    Paused = false;
}

void TCDP::FirstTrack()
{
    if (DeviceId == 0 || m_playList.empty())
        return;
    OrderIndex = 0;
    SeekTo(MakeTmsf(static_cast<uint32_t>(OrderEntry(0)), 0, 0, 0));
    StopDevice();
}

void TCDP::NextTrack()
{
    if (DeviceId == 0)
        return;
    ++OrderIndex;
    if (OrderIndex > static_cast<int>(m_playList.size()) - 1) {
        --OrderIndex;
        return;
    }
    PlayFrom(MakeTmsf(static_cast<uint32_t>(OrderEntry(OrderIndex)), 0, 0, 0));
}

void TCDP::SkipForward()
{
    if (DeviceId == 0)
        return;
    const int elapsed = TrackElapsed();
    const int track = CurrentTrack;
    const int length = TrackLength(track);
    const int target = elapsed + Seconds;
    const auto t = static_cast<uint32_t>(track);
    if (target < length)
        PlayFrom(
            MakeTmsf(t, static_cast<uint32_t>(target / 60), static_cast<uint32_t>(target % 60), 0));
    else if (NextInOrder() != 0)
        NextTrack();
    else
        PlayFrom(MakeTmsf(
            t, static_cast<uint32_t>(elapsed / 60), static_cast<uint32_t>(elapsed % 60), 0));
}

void TCDP::SkipBack()
{
    if (DeviceId == 0)
        return;
    const int elapsed = TrackElapsed();
    const int track = CurrentTrack;
    const int rest = elapsed - Seconds;
    if (rest >= 0) {
        PlayFrom(MakeTmsf(static_cast<uint32_t>(track), static_cast<uint32_t>(rest / 60),
            static_cast<uint32_t>(rest % 60), 0));
        return;
    }
    const int previous = PreviousInOrder();
    if (previous == 0) {
        PlayFrom(TrackStart(FirstInOrder()));
        return;
    }
    --OrderIndex;
    const int length = IntroPlay ? IntroTime : TrackLength(previous);
    // A previous track shorter than what is left of the step starts from its beginning;
    // a TMSF position cannot hold a negative time.
    const int target = std::max(0, length - (Seconds - elapsed));
    PlayFrom(MakeTmsf(static_cast<uint32_t>(previous), static_cast<uint32_t>(target / 60),
        static_cast<uint32_t>(target % 60), 0));
}

void TCDP::Shuffle()
{
    if (DeviceId == 0)
        return;
    std::function<int(int)> random = m_random;
    if (!random) {
        auto engine = std::make_shared<std::mt19937>(
            static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
        random = [engine](int n) { return std::uniform_int_distribution<int>(0, n - 1)(*engine); };
    }
    FillPlayListInOrder();
    const int count = static_cast<int>(m_playList.size());
    for (int i = count - 1; i >= 1; --i) {
        const int r = i == 1 ? 0 : random(i - 1);
        std::swap(m_playList[static_cast<size_t>(i)], m_playList[static_cast<size_t>(r)]);
    }
}

void TCDP::SetShufflePlay(bool value)
{
    if (DeviceId == 0)
        return;
    m_shufflePlay = value;
    if (IsReady() && !value)
        FillPlayListInOrder();
}

// Poll and notifications

void TCDP::PollTick()
{
    if (DeviceId == 0 || TickBusy)
        return;
    TickBusy = true;
    if (!MediaPresent) {
        CurrentTrack = 1;
        ++PollCount;
        if (PollCount > 5) {
            PollCount = 0;
            if (IsReady()) {
                CdInserted();
            } else {
                TickBusy = false;
                return;
            }
        }
    } else if (!IsReady()) {
        CdRemoved();
    }
    if (!MediaPresent || Mode() != cdpPlaying) {
        TickBusy = false;
        return;
    }
    if (IntroPlay && TrackElapsed() > IntroTime) {
        std::weak_ptr<TCDP*> self = m_self;
        m_dispatcher.Post([self] {
            if (auto p = self.lock())
                (*p)->OnMciNotify(NotifyCode::Successful);
        });
    }
    if (m_notifyAt != 0 && !Notified && TrackElapsed() >= m_notifyAt) {
        Notified = true;
        Fire(OnTime);
    }
    TickBusy = false;
}

void TCDP::CdInserted()
{
    MediaPresent = true;
    FillPlayListInOrder();
    Fire(OnCDInsert);
}

void TCDP::CdRemoved()
{
    MediaPresent = false;
    m_playList.clear();
    Fire(OnCDExit);
}

void TCDP::OnMciNotify(NotifyCode code)
{
    if (code != NotifyCode::Successful)
        return;
    if (OnTrackEnd) {
        Fire(OnTrackEnd);
        return;
    }
    if (OrderIndex + 1 < static_cast<int>(m_playList.size()) && OrderIndex + 1 >= 0) {
        NextTrack();
    } else if (RepeatPlay) {
        FirstTrack();
        Play();
    } else {
        FirstTrack();
    }
}

// Files

void TCDP::PlayFile(const std::string& file)
{
    ForgetCues();
    SendString("open " + QuoteMciName(file) + " alias music");
    SendString("play music");
    m_resumeByPlay = false;
    m_filename = file;
    FileState = cdpPlaying;
}

void TCDP::StopFile()
{
    ForgetCues();
    m_resumeByPlay = false;
    SendString("stop music");
    FileState = cdpStopped;
    SendString("close music");
    FileState = cdpNotReady;
}

void TCDP::PauseResumeFile()
{
    if (FileState == cdpPaused) {
        SendString(m_resumeByPlay ? "play music" : "resume music");
        m_resumeByPlay = false;
        FileState = cdpPlaying;
    } else if (FileState == cdpPlaying) {
        SendString("pause music");
        FileState = cdpPaused;
    }
}

void TCDP::SeekFile(int64_t ms)
{
    ForgetCues();
    const bool playing = FileState == cdpPlaying;
    SendString("pause music");
    SendString("seek music to " + std::to_string(ms));
    if (playing) {
        SendString("play music");
        return;
    }
    FileState = cdpPaused;
    m_resumeByPlay = true;
}

void TCDP::RestartFile()
{
    ForgetCues();
    m_resumeByPlay = false;
    if (FileState != cdpStopped)
        SendString("stop music");
    SendString("seek music to start");
    SendString("play music");
    FileState = cdpPlaying;
}

void TCDP::ForwardFile(int lengthSeconds)
{
    ForgetCues();
    m_resumeByPlay = false;
    SendString("pause music");
    FileState = cdpPaused;
    int target = FilePosition().seconds + kFileStepSeconds;
    if (target > lengthSeconds - kFileEndMarginSeconds)
        target = lengthSeconds - kFileEndMarginSeconds;
    SendString("seek music to " + std::to_string(static_cast<int64_t>(target) * 1000));
    SendString("play music");
    FileState = cdpPlaying;
}

void TCDP::BackFile()
{
    ForgetCues();
    m_resumeByPlay = false;
    SendString("pause music");
    FileState = cdpPaused;
    const int target = FilePosition().seconds - kFileStepSeconds;
    if (target < 0)
        SendString("seek music to start");
    else
        SendString("seek music to " + std::to_string(static_cast<int64_t>(target) * 1000));
    SendString("play music");
    FileState = cdpPlaying;
}

TFileTime TCDP::ToFileTime(const std::string& answer) const
{
    const int ms = ToIntDef(answer, -1);
    TFileTime time;
    time.seconds = ms / 1000;
    time.milliseconds = std::max(ms, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%.03d:%.02d", ms / 60000, time.seconds % 60);
    time.text = text;
    return time;
}

TFileTime TCDP::FilePosition()
{
    std::string answer;
    SendString("status music position", &answer);
    return ToFileTime(answer);
}

TFileTime TCDP::FileLength(const std::string& file)
{
    if (!platform::FileExists(file))
        return TFileTime {};
    const std::string quoted = QuoteMciName(file);
    std::string answer;
    SendString("open " + quoted);
    SendString("status " + quoted + " length", &answer);
    const MciError statusError = LastError;
    SendString("close " + quoted);
    if (statusError != kMciOk)
        answer.clear();
    return ToFileTime(answer);
}

// Gapless play

void TCDP::ForgetCues()
{
    ++m_cueTurn;
    m_cuedFile.clear();
    m_cuedTrack = 0;
}

bool TCDP::CueFile(const std::string& file)
{
    ForgetCues();
    const uint64_t turn = m_cueTurn;
    std::weak_ptr<TCDP*> self = m_self;
    LastError = m_mci.CueFile("music", file, [self, turn, file](platform::mci::DeviceId, NotifyCode) {
        auto p = self.lock();
        if (!p || (*p)->m_cueTurn != turn)
            return;
        TCDP& cdp = **p;
        cdp.m_cuedFile.clear();
        ++cdp.m_cueTurn;
        cdp.m_filename = file;
        cdp.m_resumeByPlay = false;
        cdp.Fire(cdp.OnFileJoined);
    });
    if (LastError != kMciOk)
        return false;
    m_cuedFile = file;
    return true;
}

bool TCDP::DropFileCue()
{
    if (m_cuedFile.empty())
        return true;
    if (!m_mci.DropFileCue("music"))
        return false;
    ForgetCues();
    return true;
}

bool TCDP::CueTrack(int track)
{
    ForgetCues();
    if (DeviceId == 0 || track < 1 || track > DiscTrackCount())
        return false;
    const uint32_t length = TrackLengthMsf(track);
    const auto t = static_cast<uint32_t>(track);
    const uint64_t turn = m_cueTurn;
    std::weak_ptr<TCDP*> self = m_self;
    LastError = m_mci.CueCdPlay(DeviceId, MakeTmsf(t, 0, 0, 0),
        MakeTmsf(t, MsfMinute(length), MsfSecond(length), MsfFrame(length)),
        [self, turn, track](platform::mci::DeviceId, NotifyCode) {
            auto p = self.lock();
            if (!p || (*p)->m_cueTurn != turn)
                return;
            TCDP& cdp = **p;
            cdp.ForgetCues();
            cdp.OrderIndex = std::max(0, cdp.PositionInOrder(track));
            cdp.Paused = false;
            cdp.SetCurrentTrack(track);
            cdp.Fire(cdp.OnTrackJoined);
        });
    if (LastError != kMciOk)
        return false;
    m_cuedTrack = track;
    return true;
}

bool TCDP::DropTrackCue()
{
    if (m_cuedTrack == 0)
        return true;
    if (!m_mci.DropCdCue(DeviceId))
        return false;
    ForgetCues();
    return true;
}

} // namespace ruvobox
