#pragma once

// A media control layer for tests of the player component: it records every command string
// and command message, answers command strings from a script, and simulates a CD audio device
// whose disc, position and mode the test sets directly. Notify requests are kept so that the
// test decides when (and how) a play ends.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/mci/mci.h"

namespace testfakes {

using namespace platform::mci;

class FakeMci : public Mci
{
public:
    struct StringCall
    {
        std::string command;
    };
    struct CommandCall
    {
        DeviceId device;
        Message message;
        uint32_t flags;
        Params params; // as sent (callback dropped)
    };

    // Command strings: every call is recorded; answers and results come from these tables
    // (exact command text), else "" and 0.
    std::map<std::string, std::string> answers;
    std::map<std::string, MciError> results;
    std::vector<std::string> strings;

    // The CD device.
    std::vector<int> trackFrames; // lengths in CD frames; empty = no disc
    bool doorOpen = false;
    bool openFails = false;
    bool seekIgnored = false; // the drive does not move on seeks
    int32_t positionLba = 0; // from the start of track 1
    uint32_t mode = kModeStop;
    DeviceId nextId = 7;
    std::vector<CommandCall> commands;
    NotifyHandler pendingNotify;
    int readyQueries = 0;

    MciError SendString(std::string_view command, std::string* answer, NotifyHandler) override
    {
        std::string text(command);
        strings.push_back(text);
        if (answer) {
            auto it = answers.find(text);
            *answer = it == answers.end() ? "" : it->second;
        }
        auto it = results.find(text);
        return it == results.end() ? kMciOk : it->second;
    }

    MciError SendCommand(DeviceId device, Message message, uint32_t flags, Params& params) override
    {
        CommandCall call { device, message, flags, params };
        call.params.callback = nullptr;
        commands.push_back(call);
        switch (message) {
        case Message::Open:
            if (openFails)
                return kErrInvalidDeviceName;
            params.deviceId = nextId;
            return kMciOk;
        case Message::Close:
            return kMciOk;
        case Message::Set:
            return kMciOk;
        case Message::Play:
            if (!HasDisc())
                return kErrDeviceNotReady;
            if (flags & kFrom)
                positionLba = FromTmsf(params.from);
            if (flags & kNotify)
                pendingNotify = params.callback;
            mode = kModePlay;
            return kMciOk;
        case Message::Seek:
            if (!seekIgnored && (flags & kTo))
                positionLba = FromTmsf(params.to);
            mode = kModeStop;
            return kMciOk;
        case Message::Stop:
            mode = kModeStop;
            return kMciOk;
        case Message::Pause:
            mode = kModePause;
            return kMciOk;
        case Message::Status:
            return Status(flags, params);
        }
        return kErrUnrecognizedCommand;
    }

    bool HasDisc() const { return !trackFrames.empty() && !doorOpen; }
    int32_t TrackStartLba(int track) const
    {
        int32_t lba = 0;
        for (int i = 1; i < track && i <= static_cast<int>(trackFrames.size()); ++i)
            lba += trackFrames[static_cast<size_t>(i - 1)];
        return lba;
    }
    int32_t FromTmsf(uint32_t v) const
    {
        return TrackStartLba(static_cast<int>(TmsfTrack(v)))
            + static_cast<int32_t>((TmsfMinute(v) * 60 + TmsfSecond(v)) * 75 + TmsfFrame(v));
    }
    uint32_t ToTmsf(int32_t lba) const
    {
        int track = 1;
        for (int t = 1; t <= static_cast<int>(trackFrames.size()); ++t)
            if (TrackStartLba(t) <= lba)
                track = t;
        const int32_t off = lba - TrackStartLba(track);
        return MakeTmsf(static_cast<uint32_t>(track), static_cast<uint32_t>(off / 4500),
            static_cast<uint32_t>(off / 75 % 60), static_cast<uint32_t>(off % 75));
    }
    // Puts the position at track, minutes, seconds (as if the disc had played there).
    void PlaceAt(int track, int minutes, int seconds)
    {
        positionLba = TrackStartLba(track) + (minutes * 60 + seconds) * 75;
    }
    // Ends the pending notify request with code.
    void EndPlay(NotifyCode code, DeviceId device = 7)
    {
        NotifyHandler handler = std::move(pendingNotify);
        pendingNotify = nullptr;
        if (code == NotifyCode::Successful)
            mode = kModeStop;
        if (handler)
            handler(device, code);
    }
    std::vector<CommandCall> Calls(Message message) const
    {
        std::vector<CommandCall> out;
        for (const auto& c : commands)
            if (c.message == message)
                out.push_back(c);
        return out;
    }

private:
    MciError Status(uint32_t flags, Params& params)
    {
        const bool withTrack = flags & kTrack;
        switch (params.item) {
        case kStatusReady:
            ++readyQueries;
            params.returnValue = HasDisc() ? 1 : 0;
            return kMciOk;
        case kStatusMode:
            params.returnValue = doorOpen ? kModeOpen : HasDisc() ? mode : kModeNotReady;
            return kMciOk;
        default:
            break;
        }
        if (!HasDisc()) {
            params.returnValue = 0;
            return kErrDeviceNotReady;
        }
        switch (params.item) {
        case kStatusNumberOfTracks:
            params.returnValue = static_cast<uint32_t>(trackFrames.size());
            return kMciOk;
        case kStatusPosition:
            params.returnValue = withTrack ? MakeTmsf(params.track, 0, 0, 0) : ToTmsf(positionLba);
            return kMciOk;
        case kStatusLength: {
            const int frames = trackFrames.at(params.track - 1);
            params.returnValue = MakeMsf(static_cast<uint32_t>(frames / 4500),
                static_cast<uint32_t>(frames / 75 % 60), static_cast<uint32_t>(frames % 75));
            return kMciOk;
        }
        default:
            return kErrUnrecognizedKeyword;
        }
    }
};

} // namespace testfakes
