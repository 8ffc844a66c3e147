// The media control layer over the audio engine: a table of open devices (song files opened
// by command strings, CD audio devices opened by command messages), each playing through an
// audio::Player, and the bookkeeping of notify requests: every request ends in exactly one
// notification, successful when the run reached its end, superseded when a later command
// asked for its own notification, aborted when a command stopped the run, failure when the
// source or the sound device failed.

#include "platform/mci/mci.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/player.h"
#include "platform/audio/replaygain.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/dispatcher.h"
#include "platform/drives/drives.h"
#include "platform/mci/commandstring.h"
#include "platform/text/text.h"

namespace platform::mci {
namespace {

    constexpr int64_t kSamplesPerSector = kRawSectorBytes / 4;

    // The pending notify request of a device, shared with the end handler of its worker.
    struct NotifySlot
    {
        std::mutex mutex;
        NotifyHandler callback;
        uint64_t generation = 0;
    };

    // The cue of a device, shared with the join handler of its worker.
    struct CueSlot
    {
        std::mutex mutex;
        uint64_t generation = 0; // a join report of another generation is stale
        bool pending = false; // given to the player, not yet heard
        bool heard = false; // the last cue given has been heard
        bool takeOver = false; // heard, and the device has not yet become the cued file's
        std::string utf8Path; // the cued file
        std::optional<audio::GainValues> gain;
    };

    struct Device
    {
        DeviceId id = 0;
        bool isCd = false;
        std::string name; // file devices: the alias, or the path as given
        bool nameIsAlias = false;
        std::shared_ptr<NotifySlot> notify = std::make_shared<NotifySlot>();
        std::unique_ptr<audio::Player> player;
        std::shared_ptr<CueSlot> cue = std::make_shared<CueSlot>();

        // File devices
        std::string utf8Path;
        std::optional<audio::GainValues> gain; // read when a mode first needs it

        // CD devices
        char letter = 0;
        uint32_t timeFormat = kFormatMsf;
        std::optional<DiscToc> toc;
        int32_t positionLba = 0; // while no player holds the position
    };

    bool EqualsNoCase(std::string_view a, std::string_view b)
    {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x))
                       == std::tolower(static_cast<unsigned char>(y));
               });
    }

    class EngineMci final : public Mci
    {
    public:
        EngineMci(Dispatcher* dispatcher, audio::SinkChoice sink)
            : m_dispatcher(dispatcher)
            , m_sink(std::move(sink))
        {
        }

        ~EngineMci() override
        {
            // No notifications on the way out: the dispatcher may already be gone.
            std::lock_guard lock(m_mutex);
            for (auto& [id, device] : m_devices) {
                {
                    std::lock_guard slotLock(device->notify->mutex);
                    ++device->notify->generation;
                    device->notify->callback = nullptr;
                }
                if (device->player)
                    device->player->Stop();
            }
        }

        MciError SendString(
            std::string_view command, std::string* answer, NotifyHandler callback) override;
        MciError SendCommand(
            DeviceId device, Message message, uint32_t flags, Params& params) override;
        void SetReplayGain(audio::GainMode mode) override
        {
            std::lock_guard lock(m_mutex);
            m_gainMode = mode;
            for (auto& [id, device] : m_devices)
                ApplyGainMode(*device);
        }
        audio::GainMode ReplayGain() const override { return m_gainMode.load(); }
        MciError CueFile(
            std::string_view device, std::string_view file, NotifyHandler joined) override;
        MciError CueCdPlay(DeviceId device, uint32_t from, uint32_t to, NotifyHandler joined) override;
        bool DropFileCue(std::string_view device) override;
        bool DropCdCue(DeviceId device) override;

    private:
        double GainFactorOf(const std::optional<audio::GainValues>& values) const
        {
            return values ? audio::GainFactor(*values, m_gainMode) : 1.0;
        }
        // Hands a file device's player the factor of the current mode; the file's values are
        // read once, when a mode other than off first needs them.
        void ApplyGainMode(Device& device)
        {
            if (device.isCd || !device.player)
                return;
            TakeOverJoin(device);
            const bool needed = m_gainMode != audio::GainMode::Off;
            if (needed && !device.gain)
                device.gain = audio::ReadGainValues(device.utf8Path);
            device.player->SetGain(GainFactorOf(device.gain));
            std::lock_guard lock(device.cue->mutex);
            if (device.cue->pending) {
                if (needed && !device.cue->gain)
                    device.cue->gain = audio::ReadGainValues(device.cue->utf8Path);
                device.player->SetCueGain(GainFactorOf(device.cue->gain));
            }
        }

        // Cues
        // A file device whose cue has been heard becomes the cued file's.
        void TakeOverJoin(Device& device)
        {
            std::lock_guard lock(device.cue->mutex);
            if (!device.cue->takeOver)
                return;
            device.cue->takeOver = false;
            device.utf8Path = device.cue->utf8Path;
            device.gain = device.cue->gain;
        }
        // The run the cue belonged to is over (stop, seek, a new play, close): a join reported
        // late is ignored.
        void ForgetCue(Device& device)
        {
            std::lock_guard lock(device.cue->mutex);
            ++device.cue->generation;
            device.cue->pending = false;
            device.cue->heard = false;
        }
        audio::Player::JoinHandler JoinHandlerFor(
            Device& device, uint64_t generation, NotifyHandler joined)
        {
            std::shared_ptr<CueSlot> slot = device.cue;
            const DeviceId id = device.id;
            Dispatcher* dispatcher = m_dispatcher;
            const bool isFile = !device.isCd;
            return [slot, id, generation, dispatcher, joined, isFile] {
                {
                    std::lock_guard lock(slot->mutex);
                    if (slot->generation != generation)
                        return;
                    slot->pending = false;
                    slot->heard = true;
                    slot->takeOver = isFile;
                }
                if (!joined)
                    return;
                Dispatcher& d = dispatcher ? *dispatcher : CurrentDispatcher();
                d.Post([joined, id] { joined(id, NotifyCode::Successful); });
            };
        }
        bool DropCueOf(Device& device)
        {
            if (!device.player)
                return true;
            {
                std::lock_guard lock(device.cue->mutex);
                if (!device.cue->pending)
                    return !device.cue->heard;
            }
            // Without the slot's lock: the player's worker takes it when it reports a join.
            if (!device.player->DropCue())
                return false;
            ForgetCue(device);
            return true;
        }

        // Notifications
        void Post(const NotifyHandler& callback, DeviceId id, NotifyCode code)
        {
            if (!callback)
                return;
            Dispatcher& dispatcher = m_dispatcher ? *m_dispatcher : CurrentDispatcher();
            dispatcher.Post([callback, id, code] { callback(id, code); });
        }
        // Ends the pending request (if any) with code; later end reports of the old run are
        // ignored.
        void Settle(Device& device, NotifyCode code)
        {
            NotifyHandler pending;
            {
                std::lock_guard lock(device.notify->mutex);
                ++device.notify->generation;
                pending = std::move(device.notify->callback);
                device.notify->callback = nullptr;
            }
            Post(pending, device.id, code);
        }
        // Starts a new request; returns the generation that the run's end report must match.
        uint64_t Arm(Device& device, NotifyHandler callback)
        {
            Settle(device, callback ? NotifyCode::Superseded : NotifyCode::Aborted);
            std::lock_guard lock(device.notify->mutex);
            device.notify->callback = std::move(callback);
            return device.notify->generation;
        }
        audio::Player::EndHandler EndHandlerFor(Device& device, uint64_t generation)
        {
            std::shared_ptr<NotifySlot> slot = device.notify;
            DeviceId id = device.id;
            Dispatcher* dispatcher = m_dispatcher;
            return [slot, id, generation, dispatcher](audio::Player::End end) {
                NotifyHandler callback;
                {
                    std::lock_guard lock(slot->mutex);
                    if (slot->generation != generation || !slot->callback)
                        return;
                    callback = std::move(slot->callback);
                    slot->callback = nullptr;
                }
                NotifyCode code = end == audio::Player::End::Completed ? NotifyCode::Successful
                                                                       : NotifyCode::Failure;
                Dispatcher& d = dispatcher ? *dispatcher : CurrentDispatcher();
                d.Post([callback, id, code] { callback(id, code); });
            };
        }
        void StopRun(Device& device, NotifyCode code)
        {
            ForgetCue(device);
            Settle(device, code);
            if (device.player)
                device.player->Stop();
        }

        DeviceId NextId()
        {
            for (;;) {
                DeviceId id = m_nextId++;
                if (m_nextId == 0)
                    m_nextId = 1;
                if (id != 0 && !m_devices.count(id))
                    return id;
            }
        }
        Device* FindByName(std::string_view name)
        {
            for (auto& [id, device] : m_devices) {
                if (device->isCd)
                    continue;
                if (device->nameIsAlias ? EqualsNoCase(device->name, name) : device->name == name)
                    return device.get();
            }
            return nullptr;
        }
        void WaitForRun(Device& device)
        {
            while (device.player && device.player->CurrentState() == audio::Player::State::Playing)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        // Files
        MciError FileOpen(
            const std::vector<CommandWord>& words, NotifyHandler callback, bool notify);
        MciError FileCommand(const std::string& verb, Device& device,
            const std::vector<CommandWord>& words, std::string* answer, NotifyHandler callback);
        uint32_t FramesToMs(const Device& device, int64_t frames) const
        {
            return static_cast<uint32_t>(frames * 1000 / device.player->SampleFormat().rate);
        }
        int64_t MsToFrames(const Device& device, uint32_t ms) const
        {
            return static_cast<int64_t>(ms) * device.player->SampleFormat().rate / 1000;
        }

        // CD audio
        MciError CdOpen(uint32_t flags, Params& params);
        MciError CdCommand(Device& device, Message message, uint32_t flags, Params& params);
        bool RefreshDisc(Device& device);
        int32_t CdPositionLba(Device& device);
        bool CdEnsurePlayer(Device& device);
        MciError CdDecode(const Device& device, uint32_t value, int32_t* lba) const;
        uint32_t CdEncode(const Device& device, int32_t lba) const;
        uint32_t CdEncodeLength(const Device& device, int32_t frames) const;
        int TrackIndexOf(const DiscToc& toc, int32_t lba) const;
        // A range the device can play (it starts in an audio track and does not run
        // backwards), with the device's player ready for it.
        MciError CdCheckRange(Device& device, int32_t fromLba, int32_t toLba)
        {
            if (toLba < fromLba)
                return kErrOutOfRange;
            const DiscToc& toc = *device.toc;
            if (!toc.tracks[static_cast<size_t>(TrackIndexOf(toc, fromLba))].isAudio)
                return kErrHardware;
            return CdEnsurePlayer(device) ? kMciOk : kErrDeviceNotReady;
        }

        std::mutex m_mutex;
        Dispatcher* m_dispatcher;
        audio::SinkChoice m_sink;
        std::atomic<audio::GainMode> m_gainMode { audio::GainMode::Off };
        std::map<DeviceId, std::unique_ptr<Device>> m_devices;
        DeviceId m_nextId = 1;
    };

    MciError EngineMci::SendString(
        std::string_view command, std::string* answer, NotifyHandler callback)
    {
        std::lock_guard lock(m_mutex);
        if (answer)
            answer->clear();
        std::vector<CommandWord> words;
        if (!SplitCommandString(command, &words))
            return kErrNoClosingQuote;
        if (words.empty())
            return kErrMissingCommandString;
        std::string verb = words[0].text;
        std::transform(verb.begin(), verb.end(), verb.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        static const char* const kVerbs[]
            = { "open", "close", "play", "stop", "pause", "resume", "seek", "status", "set" };
        if (words[0].quoted
            || std::find(std::begin(kVerbs), std::end(kVerbs), verb) == std::end(kVerbs))
            return kErrUnrecognizedCommand;
        if (words.size() < 2)
            return kErrMissingDeviceName;

        bool notify = false;
        for (size_t i = 2; i < words.size(); ++i)
            if (!words[i].quoted && EqualsNoCase(words[i].text, "notify"))
                notify = true;
        if (notify && !callback)
            return kErrMissingParameter;
        if (!notify)
            callback = nullptr;

        if (verb == "open")
            return FileOpen(words, callback, notify);
        if (verb == "close" && !words[1].quoted && EqualsNoCase(words[1].text, "all")) {
            for (auto it = m_devices.begin(); it != m_devices.end();) {
                if (it->second->isCd) {
                    ++it;
                    continue;
                }
                StopRun(*it->second, NotifyCode::Aborted);
                it = m_devices.erase(it);
            }
            Post(callback, 0, NotifyCode::Successful);
            return kMciOk;
        }
        Device* device = FindByName(words[1].text);
        if (!device)
            return kErrInvalidDeviceName;
        return FileCommand(verb, *device, words, answer, callback);
    }

    MciError EngineMci::FileOpen(
        const std::vector<CommandWord>& words, NotifyHandler callback, bool)
    {
        const std::string& name = words[1].text;
        std::string alias;
        for (size_t i = 2; i < words.size(); ++i) {
            const std::string& w = words[i].text;
            if (EqualsNoCase(w, "alias")) {
                if (i + 1 >= words.size())
                    return kErrMissingParameter;
                alias = words[++i].text;
                if (alias.empty())
                    return kErrMissingParameter;
            } else if (EqualsNoCase(w, "type")) {
                if (i + 1 >= words.size())
                    return kErrMissingParameter;
                ++i; // the engine tells MP3 from WAV by the content
            } else if (EqualsNoCase(w, "wait") || EqualsNoCase(w, "notify")
                || EqualsNoCase(w, "shareable")) {
            } else {
                return kErrUnrecognizedKeyword;
            }
        }
        if (name.empty())
            return kErrMissingDeviceName;
        const std::string deviceName = alias.empty() ? name : alias;
        for (auto& [id, device] : m_devices) {
            if (device->isCd)
                continue;
            if (!alias.empty() && device->nameIsAlias && EqualsNoCase(device->name, alias))
                return kErrDuplicateAlias;
            if (alias.empty() && !device->nameIsAlias && device->name == name)
                return kErrDeviceOpen;
        }
        audio::OpenError error = audio::OpenError::None;
        const std::string utf8Path = AnsiToUtf8(name);
        auto decoder = audio::OpenFileDecoder(utf8Path, &error);
        if (!decoder)
            return error == audio::OpenError::NotFound ? kErrFileNotFound : kErrInvalidFile;
        auto device = std::make_unique<Device>();
        device->id = NextId();
        device->name = deviceName;
        device->nameIsAlias = !alias.empty();
        device->player = std::make_unique<audio::Player>(std::move(decoder), m_sink);
        device->utf8Path = utf8Path;
        ApplyGainMode(*device);
        const DeviceId id = device->id;
        m_devices.emplace(id, std::move(device));
        Post(callback, id, NotifyCode::Successful);
        return kMciOk;
    }

    MciError EngineMci::FileCommand(const std::string& verb, Device& device,
        const std::vector<CommandWord>& words, std::string* answer, NotifyHandler callback)
    {
        audio::Player& player = *device.player;
        TakeOverJoin(device);
        std::optional<uint32_t> from, to;
        bool wait = false;
        std::string item;
        std::optional<uint32_t> seekTo;
        bool seekStart = false, seekEnd = false;

        // Keywords after the device name.
        for (size_t i = 2; i < words.size(); ++i) {
            const std::string& w = words[i].text;
            auto number = [&](std::optional<uint32_t>* out) -> MciError {
                if (i + 1 >= words.size())
                    return kErrMissingParameter;
                uint32_t v = 0;
                if (!ParseMciNumber(words[++i].text, &v))
                    return kErrBadInteger;
                *out = v;
                return kMciOk;
            };
            if (EqualsNoCase(w, "notify"))
                continue;
            if (EqualsNoCase(w, "wait")) {
                wait = true;
            } else if (verb == "play" && EqualsNoCase(w, "from")) {
                if (MciError e = number(&from))
                    return e;
            } else if (verb == "play" && EqualsNoCase(w, "to")) {
                if (MciError e = number(&to))
                    return e;
            } else if (verb == "seek" && EqualsNoCase(w, "to")) {
                if (i + 1 >= words.size())
                    return kErrMissingParameter;
                const std::string& target = words[i + 1].text;
                if (EqualsNoCase(target, "start")) {
                    seekStart = true;
                    ++i;
                } else if (EqualsNoCase(target, "end")) {
                    seekEnd = true;
                    ++i;
                } else if (MciError e = number(&seekTo)) {
                    return e;
                }
            } else if (verb == "status" && item.empty()) {
                item = w;
                if (EqualsNoCase(w, "media") || EqualsNoCase(w, "time")) {
                    if (i + 1 >= words.size())
                        return kErrMissingParameter;
                    item += " " + words[++i].text;
                }
            } else if (verb == "set" && EqualsNoCase(w, "time")) {
                if (i + 2 >= words.size() || !EqualsNoCase(words[i + 1].text, "format"))
                    return kErrMissingParameter;
                const std::string& format = words[i + 2].text;
                i += 2;
                if (!EqualsNoCase(format, "milliseconds") && !EqualsNoCase(format, "ms"))
                    return kErrBadTimeFormat;
            } else {
                return kErrUnrecognizedKeyword;
            }
        }

        const uint32_t lengthMs = FramesToMs(device, player.LengthFrames());
        using State = audio::Player::State;
        if (verb == "play") {
            if ((from && *from > lengthMs) || (to && *to > lengthMs))
                return kErrOutOfRange;
            const int64_t fromFrame = from ? MsToFrames(device, *from) : player.Position();
            const int64_t toFrame = to ? MsToFrames(device, *to) : player.LengthFrames();
            if (toFrame < fromFrame)
                return kErrOutOfRange;
            const State state = player.CurrentState();
            if (!from && !to && !callback && state != State::Stopped) {
                // A plain play of a playing or paused device goes on where it is.
                Settle(device, NotifyCode::Aborted);
                player.Resume();
            } else {
                ForgetCue(device);
                const uint64_t generation = Arm(device, callback);
                player.Play(fromFrame, toFrame, EndHandlerFor(device, generation));
            }
            if (wait)
                WaitForRun(device);
            return kMciOk;
        }
        if (verb == "stop") {
            StopRun(device, NotifyCode::Aborted);
            Post(callback, device.id, NotifyCode::Successful);
            return kMciOk;
        }
        if (verb == "pause") {
            Settle(device, NotifyCode::Aborted);
            if (player.CurrentState() == State::Playing)
                player.Pause();
            Post(callback, device.id, NotifyCode::Successful);
            return kMciOk;
        }
        if (verb == "resume") {
            if (player.CurrentState() == State::Paused)
                player.Resume();
            Post(callback, device.id, NotifyCode::Successful);
            return kMciOk;
        }
        if (verb == "seek") {
            if (!seekStart && !seekEnd && !seekTo)
                return kErrMissingParameter;
            if (seekTo && *seekTo > lengthMs)
                return kErrOutOfRange;
            ForgetCue(device);
            Settle(device, NotifyCode::Aborted);
            const int64_t frame = seekStart ? 0
                : seekEnd                   ? player.LengthFrames()
                                            : MsToFrames(device, *seekTo);
            player.SeekTo(frame);
            Post(callback, device.id, NotifyCode::Successful);
            return kMciOk;
        }
        if (verb == "close") {
            StopRun(device, NotifyCode::Aborted);
            const DeviceId id = device.id;
            m_devices.erase(id);
            Post(callback, id, NotifyCode::Successful);
            return kMciOk;
        }
        if (verb == "set") {
            Post(callback, device.id, NotifyCode::Successful);
            return kMciOk;
        }
        // status
        if (item.empty())
            return kErrMissingParameter;
        std::string result;
        if (EqualsNoCase(item, "position")) {
            result = std::to_string(FramesToMs(device, player.Position()));
        } else if (EqualsNoCase(item, "length")) {
            result = std::to_string(lengthMs);
        } else if (EqualsNoCase(item, "mode")) {
            const State state = player.CurrentState();
            result = state == State::Playing ? "playing"
                : state == State::Paused     ? "paused"
                                             : "stopped";
        } else if (EqualsNoCase(item, "ready") || EqualsNoCase(item, "media present")) {
            result = "true";
        } else if (EqualsNoCase(item, "time format")) {
            result = "milliseconds";
        } else {
            return kErrUnrecognizedKeyword;
        }
        if (answer)
            *answer = result;
        Post(callback, device.id, NotifyCode::Successful);
        return kMciOk;
    }

    MciError EngineMci::SendCommand(DeviceId id, Message message, uint32_t flags, Params& params)
    {
        std::lock_guard lock(m_mutex);
        if (message == Message::Open)
            return CdOpen(flags, params);
        auto it = m_devices.find(id);
        if (it == m_devices.end() || !it->second->isCd)
            return kErrInvalidDeviceId;
        return CdCommand(*it->second, message, flags, params);
    }

    MciError EngineMci::CdOpen(uint32_t flags, Params& params)
    {
        if (flags & kOpenType) {
            if (!(flags & kOpenTypeId) || params.deviceType != kDeviceTypeCdAudio)
                return kErrInvalidDeviceName;
        }
        CdDrive* drive = nullptr;
        if (flags & kOpenElement) {
            drive = FindDrive(params.element);
        } else {
            const auto& drives = CurrentDriveTable().Drives();
            drive = drives.empty() ? nullptr : drives.front().get();
        }
        if (!drive)
            return kErrInvalidDeviceName;
        // The drive's name is the device's alias: a drive that is already open here cannot be
        // opened a second time (two devices would play the same disc at once).
        for (auto& [id, open] : m_devices)
            if (open->isCd && open->letter == drive->Letter())
                return kErrDeviceOpen;
        auto device = std::make_unique<Device>();
        device->id = NextId();
        device->isCd = true;
        device->letter = drive->Letter();
        params.deviceId = device->id;
        Device& ref = *device;
        m_devices.emplace(device->id, std::move(device));
        RefreshDisc(ref);
        if (flags & kNotify)
            Post(params.callback, ref.id, NotifyCode::Successful);
        return kMciOk;
    }

    // Brings the device's idea of the disc up to date; true when a disc is there.
    bool EngineMci::RefreshDisc(Device& device)
    {
        CdDrive* drive = FindDrive(std::string(1, device.letter));
        std::optional<DiscToc> toc;
        if (drive && drive->Status() == DriveStatus::DiscPresent)
            toc = drive->ReadToc();
        if (toc && toc->tracks.empty())
            toc.reset();
        const bool same = toc && device.toc && toc->leadOutLba == device.toc->leadOutLba
            && toc->tracks.size() == device.toc->tracks.size()
            && std::equal(toc->tracks.begin(), toc->tracks.end(), device.toc->tracks.begin(),
                [](const TocTrack& a, const TocTrack& b) { return a.startLba == b.startLba; });
        if (same)
            return true;
        if (device.toc || device.player) {
            // Another disc, or none: whatever played is over.
            StopRun(device, NotifyCode::Aborted);
            device.player.reset();
        }
        device.toc = std::move(toc);
        device.positionLba = device.toc ? device.toc->tracks.front().startLba : 0;
        return device.toc.has_value();
    }

    bool EngineMci::CdEnsurePlayer(Device& device)
    {
        if (device.player)
            return true;
        CdDrive* drive = FindDrive(std::string(1, device.letter));
        if (!drive || !device.toc)
            return false;
        std::shared_ptr<CdAudioReader> reader = drive->OpenAudioReader();
        if (!reader)
            return false;
        const int32_t first = device.toc->tracks.front().startLba;
        auto decoder = audio::OpenCdDecoder(
            [reader](int32_t lba, int32_t count, uint8_t* out) {
                return reader->ReadFrames(lba, count, reinterpret_cast<std::byte*>(out));
            },
            first, device.toc->leadOutLba);
        device.player = std::make_unique<audio::Player>(std::move(decoder), m_sink);
        device.player->SeekTo(static_cast<int64_t>(device.positionLba - first) * kSamplesPerSector);
        return true;
    }

    int32_t EngineMci::CdPositionLba(Device& device)
    {
        if (device.player && device.toc) {
            device.positionLba = device.toc->tracks.front().startLba
                + static_cast<int32_t>(device.player->Position() / kSamplesPerSector);
        }
        return device.positionLba;
    }

    int EngineMci::TrackIndexOf(const DiscToc& toc, int32_t lba) const
    {
        int index = 0;
        for (size_t i = 0; i < toc.tracks.size(); ++i)
            if (toc.tracks[i].startLba <= lba)
                index = static_cast<int>(i);
        return index;
    }

    MciError EngineMci::CdDecode(const Device& device, uint32_t value, int32_t* lba) const
    {
        const DiscToc& toc = *device.toc;
        int64_t result = 0;
        switch (device.timeFormat) {
        case kFormatTmsf: {
            const int track = static_cast<int>(TmsfTrack(value));
            if (track < toc.firstTrack || track > toc.lastTrack)
                return kErrOutOfRange;
            const TocTrack& t = toc.tracks[static_cast<size_t>(track - toc.firstTrack)];
            result = t.startLba
                + (static_cast<int64_t>(TmsfMinute(value)) * 60 + TmsfSecond(value))
                    * kFramesPerSecond
                + TmsfFrame(value);
            break;
        }
        case kFormatMsf:
            result = (static_cast<int64_t>(MsfMinute(value)) * 60 + MsfSecond(value))
                    * kFramesPerSecond
                + MsfFrame(value) - kLeadInFrames;
            break;
        default:
            result = static_cast<int64_t>(value) * kFramesPerSecond / 1000;
            break;
        }
        if (result < toc.tracks.front().startLba || result > toc.leadOutLba)
            return kErrOutOfRange;
        *lba = static_cast<int32_t>(result);
        return kMciOk;
    }

    uint32_t EngineMci::CdEncode(const Device& device, int32_t lba) const
    {
        const DiscToc& toc = *device.toc;
        switch (device.timeFormat) {
        case kFormatTmsf: {
            const TocTrack& t = toc.tracks[static_cast<size_t>(TrackIndexOf(toc, lba))];
            const Msf msf = FramesToMsf(lba - t.startLba);
            return MakeTmsf(static_cast<uint32_t>(t.number), static_cast<uint32_t>(msf.minute),
                static_cast<uint32_t>(msf.second), static_cast<uint32_t>(msf.frame));
        }
        case kFormatMsf: {
            const Msf msf = LbaToAbsoluteMsf(lba);
            return MakeMsf(static_cast<uint32_t>(msf.minute), static_cast<uint32_t>(msf.second),
                static_cast<uint32_t>(msf.frame));
        }
        default:
            return static_cast<uint32_t>(static_cast<int64_t>(lba) * 1000 / kFramesPerSecond);
        }
    }

    uint32_t EngineMci::CdEncodeLength(const Device& device, int32_t frames) const
    {
        if (device.timeFormat == kFormatMilliseconds)
            return static_cast<uint32_t>(static_cast<int64_t>(frames) * 1000 / kFramesPerSecond);
        const Msf msf = FramesToMsf(frames);
        return MakeMsf(static_cast<uint32_t>(msf.minute), static_cast<uint32_t>(msf.second),
            static_cast<uint32_t>(msf.frame));
    }

    MciError EngineMci::CdCommand(Device& device, Message message, uint32_t flags, Params& params)
    {
        const NotifyHandler callback = (flags & kNotify) ? params.callback : NotifyHandler {};
        auto done = [&](MciError e) {
            if (e == kMciOk && (flags & kNotify) && message != Message::Play)
                Post(callback, device.id, NotifyCode::Successful);
            return e;
        };
        CdDrive* drive = FindDrive(std::string(1, device.letter));

        switch (message) {
        case Message::Open:
            return kErrUnsupportedFunction;
        case Message::Close: {
            StopRun(device, NotifyCode::Aborted);
            const DeviceId id = device.id;
            m_devices.erase(id);
            if (flags & kNotify)
                Post(callback, id, NotifyCode::Successful);
            return kMciOk;
        }
        case Message::Set:
            if ((flags & kSetDoorOpen) && (flags & kSetDoorClosed))
                return kErrFlagsNotCompatible;
            if (flags & kSetTimeFormat) {
                if (params.timeFormat != kFormatTmsf && params.timeFormat != kFormatMsf
                    && params.timeFormat != kFormatMilliseconds)
                    return kErrBadTimeFormat;
                device.timeFormat = params.timeFormat;
            }
            if (flags & kSetDoorOpen) {
                StopRun(device, NotifyCode::Aborted);
                if (!drive || !drive->OpenTray())
                    return kErrHardware;
                RefreshDisc(device);
            }
            if (flags & kSetDoorClosed) {
                if (!drive || !drive->CloseTray())
                    return kErrHardware;
                RefreshDisc(device);
            }
            if (!(flags & (kSetTimeFormat | kSetDoorOpen | kSetDoorClosed)))
                return kErrMissingParameter;
            return done(kMciOk);
        case Message::Status:
            return done([&]() -> MciError {
                params.returnValue = 0;
                if (!(flags & kStatusItem))
                    return kErrMissingParameter;
                switch (params.item) {
                case kStatusMode: {
                    if (drive && drive->Status() == DriveStatus::TrayOpen) {
                        if (device.toc)
                            RefreshDisc(device);
                        params.returnValue = kModeOpen;
                    } else if (!RefreshDisc(device)) {
                        params.returnValue = kModeNotReady;
                    } else if (!device.player) {
                        params.returnValue = kModeStop;
                    } else {
                        const auto state = device.player->CurrentState();
                        params.returnValue = state == audio::Player::State::Playing ? kModePlay
                            : state == audio::Player::State::Paused                 ? kModePause
                                                                                    : kModeStop;
                    }
                    return kMciOk;
                }
                case kStatusReady:
                case kStatusMediaPresent:
                    params.returnValue = RefreshDisc(device) ? 1 : 0;
                    return kMciOk;
                case kStatusTimeFormat:
                    params.returnValue = device.timeFormat;
                    return kMciOk;
                default:
                    break;
                }
                if (!RefreshDisc(device))
                    return kErrDeviceNotReady;
                const DiscToc& toc = *device.toc;
                const bool hasTrack = flags & kTrack;
                if (hasTrack
                    && (params.track < static_cast<uint32_t>(toc.firstTrack)
                        || params.track > static_cast<uint32_t>(toc.lastTrack)))
                    return kErrOutOfRange;
                const size_t index
                    = hasTrack ? params.track - static_cast<uint32_t>(toc.firstTrack) : 0;
                switch (params.item) {
                case kStatusNumberOfTracks:
                    params.returnValue = static_cast<uint32_t>(toc.tracks.size());
                    return kMciOk;
                case kStatusCurrentTrack:
                    params.returnValue = static_cast<uint32_t>(
                        toc.tracks[static_cast<size_t>(TrackIndexOf(toc, CdPositionLba(device)))]
                            .number);
                    return kMciOk;
                case kStatusPosition:
                    params.returnValue = CdEncode(
                        device, hasTrack ? toc.tracks[index].startLba : CdPositionLba(device));
                    return kMciOk;
                case kStatusLength:
                    params.returnValue = CdEncodeLength(device,
                        hasTrack ? toc.TrackLengthFrames(index)
                                 : toc.leadOutLba - toc.tracks.front().startLba);
                    return kMciOk;
                default:
                    return kErrUnrecognizedKeyword;
                }
            }());
        default:
            break;
        }

        // Transport
        if (!RefreshDisc(device))
            return kErrDeviceNotReady;
        const DiscToc& toc = *device.toc;
        const int32_t first = toc.tracks.front().startLba;
        switch (message) {
        case Message::Play: {
            int32_t fromLba = CdPositionLba(device);
            if ((flags & kFrom))
                if (MciError e = CdDecode(device, params.from, &fromLba))
                    return e;
            // Without an end the run goes on to the end of the audio tracks that follow.
            int32_t toLba = toc.leadOutLba;
            for (size_t i = static_cast<size_t>(TrackIndexOf(toc, fromLba)) + 1;
                 i < toc.tracks.size(); ++i)
                if (!toc.tracks[i].isAudio) {
                    toLba = toc.tracks[i].startLba;
                    break;
                }
            if (flags & kTo)
                if (MciError e = CdDecode(device, params.to, &toLba))
                    return e;
            if (MciError e = CdCheckRange(device, fromLba, toLba))
                return e;
            int64_t fromFrame = static_cast<int64_t>(fromLba - first) * kSamplesPerSector;
            const int64_t heldFrame = device.player->Position();
            if (device.player->CurrentState() == audio::Player::State::Paused
                && heldFrame / kSamplesPerSector == fromLba - first) {
                // Playing on from the position a pause reported (whole CD frames) resumes at the
                // exact sample where the pause held it, so no sound is repeated.
                fromFrame = heldFrame;
            }
            ForgetCue(device);
            const uint64_t generation = Arm(device, callback);
            device.player->Play(fromFrame, static_cast<int64_t>(toLba - first) * kSamplesPerSector,
                EndHandlerFor(device, generation));
            if (flags & kWait)
                WaitForRun(device);
            return kMciOk;
        }
        case Message::Seek: {
            int32_t lba = first;
            if (flags & kTo) {
                if (MciError e = CdDecode(device, params.to, &lba))
                    return e;
            } else if (!(flags & kSeekToStart)) {
                return kErrMissingParameter;
            }
            StopRun(device, NotifyCode::Aborted);
            device.positionLba = lba;
            if (device.player)
                device.player->SeekTo(static_cast<int64_t>(lba - first) * kSamplesPerSector);
            return done(kMciOk);
        }
        case Message::Stop:
            StopRun(device, NotifyCode::Aborted);
            CdPositionLba(device);
            return done(kMciOk);
        case Message::Pause:
            Settle(device, NotifyCode::Aborted);
            if (device.player && device.player->CurrentState() == audio::Player::State::Playing)
                device.player->Pause();
            return done(kMciOk);
        default:
            return kErrUnrecognizedCommand;
        }
    }

    MciError EngineMci::CueFile(std::string_view name, std::string_view file, NotifyHandler joined)
    {
        std::lock_guard lock(m_mutex);
        Device* device = FindByName(name);
        if (!device)
            return kErrInvalidDeviceName;
        TakeOverJoin(*device);
        if (file.empty())
            return kErrMissingParameter;
        audio::OpenError error = audio::OpenError::None;
        const std::string utf8Path = AnsiToUtf8(std::string(file));
        auto decoder = audio::OpenFileDecoder(utf8Path, &error);
        if (!decoder)
            return error == audio::OpenError::NotFound ? kErrFileNotFound : kErrInvalidFile;
        if (!(decoder->SampleFormat() == device->player->SampleFormat()))
            return kErrUnsupportedFunction;
        std::optional<audio::GainValues> gain;
        if (m_gainMode != audio::GainMode::Off)
            gain = audio::ReadGainValues(utf8Path);
        const int64_t length = decoder->LengthFrames();
        uint64_t generation = 0;
        {
            std::lock_guard slotLock(device->cue->mutex);
            generation = ++device->cue->generation;
            device->cue->pending = true;
            device->cue->heard = false;
            device->cue->utf8Path = utf8Path;
            device->cue->gain = gain;
        }
        if (!device->player->Cue(std::move(decoder), 0, length, GainFactorOf(gain),
                JoinHandlerFor(*device, generation, std::move(joined)))) {
            std::lock_guard slotLock(device->cue->mutex);
            ++device->cue->generation;
            device->cue->pending = false;
            return kErrDeviceNotReady;
        }
        return kMciOk;
    }

    bool EngineMci::DropFileCue(std::string_view name)
    {
        std::lock_guard lock(m_mutex);
        Device* device = FindByName(name);
        return !device || DropCueOf(*device);
    }

    MciError EngineMci::CueCdPlay(DeviceId id, uint32_t from, uint32_t to, NotifyHandler joined)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(id);
        if (it == m_devices.end() || !it->second->isCd)
            return kErrInvalidDeviceId;
        Device& device = *it->second;
        if (!RefreshDisc(device))
            return kErrDeviceNotReady;
        const DiscToc& toc = *device.toc;
        int32_t fromLba = 0, toLba = 0;
        if (MciError e = CdDecode(device, from, &fromLba))
            return e;
        if (MciError e = CdDecode(device, to, &toLba))
            return e;
        if (MciError e = CdCheckRange(device, fromLba, toLba))
            return e;
        const int32_t first = toc.tracks.front().startLba;
        uint64_t generation = 0;
        {
            std::lock_guard slotLock(device.cue->mutex);
            generation = ++device.cue->generation;
            device.cue->pending = true;
            device.cue->heard = false;
        }
        if (!device.player->Cue(nullptr, static_cast<int64_t>(fromLba - first) * kSamplesPerSector,
                static_cast<int64_t>(toLba - first) * kSamplesPerSector, 1.0,
                JoinHandlerFor(device, generation, std::move(joined)))) {
            std::lock_guard slotLock(device.cue->mutex);
            ++device.cue->generation;
            device.cue->pending = false;
            return kErrDeviceNotReady;
        }
        return kMciOk;
    }

    bool EngineMci::DropCdCue(DeviceId id)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(id);
        return it == m_devices.end() || !it->second->isCd || DropCueOf(*it->second);
    }

} // namespace

std::unique_ptr<Mci> CreateMci(Dispatcher* dispatcher, const audio::SinkChoice& sink)
{
    return std::make_unique<EngineMci>(dispatcher, sink);
}

Mci& CurrentMci()
{
    static std::unique_ptr<Mci> mci = CreateMci(nullptr, audio::SinkChoiceFromEnvironment());
    return *mci;
}

std::string MciErrorText(MciError error)
{
    switch (error) {
    case kMciOk:
        return "The command was carried out.";
    case kErrInvalidDeviceId:
        return "Invalid device identifier.";
    case kErrUnrecognizedKeyword:
        return "Unrecognized keyword.";
    case kErrUnrecognizedCommand:
        return "Unrecognized command.";
    case kErrHardware:
        return "The device failed.";
    case kErrInvalidDeviceName:
        return "The device is not open or is not known.";
    case kErrDeviceOpen:
        return "The device is already open.";
    case kErrMissingCommandString:
        return "No command was given.";
    case kErrBadInteger:
        return "A number was expected.";
    case kErrMissingParameter:
        return "A parameter is missing.";
    case kErrUnsupportedFunction:
        return "The device cannot do this.";
    case kErrFileNotFound:
        return "The file was not found.";
    case kErrDeviceNotReady:
        return "The device is not ready.";
    case kErrOutOfRange:
        return "The value is out of range.";
    case kErrFlagsNotCompatible:
        return "The flags cannot be used together.";
    case kErrDuplicateAlias:
        return "The alias is already in use.";
    case kErrMissingDeviceName:
        return "No device name was given.";
    case kErrBadTimeFormat:
        return "Unknown time format.";
    case kErrNoClosingQuote:
        return "A quoted name is not closed.";
    case kErrInvalidFile:
        return "The file cannot be played.";
    default:
        return "MCI error " + std::to_string(error) + ".";
    }
}

} // namespace platform::mci
