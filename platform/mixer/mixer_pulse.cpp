// The PulseAudio mixer: one device whose one destination line, "speakers", is the server's
// default sink, with two controls: volume (0-65535 per channel, the sink's own volume scale, so
// 65535 is just under 100 %) and mute (one value). The device always acts on the sink that is
// the default at the moment of the call, so the controls follow the user when the output is
// switched; with no sink left, calls fail with kInvalidLine, and once the server has gone with
// kNoDriver. Sink and server events are turned into change notices: the event thread only
// posts a refresh to the dispatcher, and the refresh (on the dispatcher's thread) compares the
// sink's state with the last one it saw and reports the controls that changed, and a line change
// when another sink became the default.
// A server that goes away (restarted by an update, `pulseaudio -k`, a pipewire-pulse restart) is
// looked for again every second on the event thread, with a new connection; once it answers,
// the device follows it as before and reports a line change, so the panel shows its values.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <pulse/pulseaudio.h>

#include "platform/dispatcher/dispatcher.h"
#include "platform/mixer/mixer.h"
#include "platform/text/text.h"

namespace platform::mixer {
namespace {

    using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, decltype(&pa_threaded_mainloop_free)>;
    using ContextPtr = std::unique_ptr<pa_context, decltype(&pa_context_unref)>;
    using OperationPtr = std::unique_ptr<pa_operation, decltype(&pa_operation_unref)>;

    constexpr uint32_t kSpeakersLineId = 0xFFFF0000;
    constexpr uint32_t kVolumeId = 1;
    constexpr uint32_t kMuteId = 2;
    constexpr uint32_t kMaxLevel = 0xFFFF;
    constexpr int kConnectTimeoutMs = 3000;
    // Replies from a local server take well under a millisecond; this bounds a stuck one.
    constexpr int kReplyTimeoutMs = 5000;
    constexpr pa_usec_t kReconnectUs = 1000 * 1000;
    constexpr char kDeviceName[] = "PulseAudio";

    std::atomic<uint32_t> g_nextHandle { 1 };

    class Lock
    {
    public:
        explicit Lock(pa_threaded_mainloop* loop)
            : m_loop(loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // What the device knows of the default sink.
    struct SinkState
    {
        bool isValid = false;
        uint32_t index = PA_INVALID_INDEX;
        std::string name; // the server's name of the sink (UTF-8)
        std::string description; // UTF-8
        pa_cvolume volume {};
        bool muted = false;
    };

    bool SameVolume(const pa_cvolume& a, const pa_cvolume& b)
    {
        return a.channels == b.channels && std::equal(a.values, a.values + a.channels, b.values);
    }

    // Shared between the device and the notices and events in flight; the device clears
    // device on destruction (on the dispatcher's thread, where the posted refresh also runs).
    class PulseDevice;
    struct Link
    {
        PulseDevice* device = nullptr;
        std::atomic<bool> isRefreshPosted { false };
        // A new connection was made after the server had gone: the next refresh reports the
        // whole line, whatever it finds (the server may be back before the loss was seen).
        std::atomic<bool> isReconnected { false };
    };

    class PulseDevice final : public Device
    {
    public:
        PulseDevice(Dispatcher* dispatcher, ChangeHandler onChange)
            : m_dispatcher(dispatcher)
            , m_onChange(std::move(onChange))
            , m_handle(g_nextHandle++)
            , m_link(std::make_shared<Link>())
        {
            m_link->device = this;
        }

        ~PulseDevice() override
        {
            m_link->device = nullptr;
            if (!m_loop)
                return;
            pa_threaded_mainloop_stop(m_loop.get());
            // The loop's thread has ended: nothing runs on it any more.
            if (m_retry)
                pa_threaded_mainloop_get_api(m_loop.get())->time_free(m_retry);
            DropContext();
        }

        Result Open()
        {
            m_loop.reset(pa_threaded_mainloop_new());
            if (!m_loop)
                return kNoMemory;
            if (!Connect())
                return m_context ? kNoDriver : kNoMemory;
            if (pa_threaded_mainloop_start(m_loop.get()) < 0)
                return kNoDriver;
            const bool isReady = WaitFor(
                [this] {
                    const auto state = pa_context_get_state(m_context.get());
                    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                },
                kConnectTimeoutMs);
            {
                Lock lock(m_loop.get());
                if (!isReady || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY)
                    return kNoDriver;
            }
            if (m_onChange) {
                {
                    Lock lock(m_loop.get());
                    pa_context_set_subscribe_callback(m_context.get(), &PulseDevice::OnEvent, this);
                }
                // Subscribed before the first look, so no change after it goes unreported.
                const Result subscribed
                    = Run([](pa_context* c, pa_context_success_cb_t cb, void* data) {
                          return pa_context_subscribe(c,
                              static_cast<pa_subscription_mask_t>(
                                  PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                              cb, data);
                      });
                if (subscribed != kOk)
                    return kNoDriver;
            }
            m_last = QuerySink();
            Lock lock(m_loop.get());
            m_isOpen = true;
            return kOk;
        }

        uint32_t Handle() const override { return m_handle; }

        Result DestinationLine(uint32_t destination, LineInfo* info) override
        {
            if (destination != 0)
                return kInvalidParameter;
            Result result = kOk;
            const SinkState sink = QuerySink(&result);
            if (result != kOk)
                return result;
            *info = LineInfo {};
            info->lineId = kSpeakersLineId;
            info->componentType = component::kDestSpeakers;
            info->channels = std::max<uint32_t>(sink.volume.channels, 1);
            info->connections = 0;
            info->controls = 2;
            info->name = Utf8ToAnsi(sink.description.empty() ? sink.name : sink.description);
            info->shortName = Utf8ToAnsi(sink.name);
            info->targetName = kDeviceName;
            return kOk;
        }

        Result SourceLine(uint32_t, uint32_t, LineInfo*) override { return kInvalidParameter; }

        Result LineControls(uint32_t lineId, std::vector<ControlInfo>* controls) override
        {
            if (lineId != kSpeakersLineId)
                return kInvalidLine;
            ControlInfo volume;
            volume.controlId = kVolumeId;
            volume.kind = kVolume;
            volume.name = "Master Volume";
            volume.shortName = "Volume";
            volume.bounds = { 0, kMaxLevel };
            volume.metrics = { kMaxLevel + 1 };
            ControlInfo mute;
            mute.controlId = kMuteId;
            mute.kind = kMute;
            mute.isUniform = true;
            mute.name = "Master Mute";
            mute.shortName = "Mute";
            mute.bounds = { 0, 1 };
            *controls = { volume, mute };
            return kOk;
        }

        Result GetValues(uint32_t controlId, uint32_t channels, uint32_t items, uint32_t* values,
            size_t count) override
        {
            if (controlId != kVolumeId && controlId != kMuteId)
                return kInvalidControl;
            if (channels == 0 || items > 1 || count != channels)
                return kInvalidParameter;
            Result result = kOk;
            const SinkState sink = QuerySink(&result);
            if (result != kOk)
                return result;
            for (uint32_t i = 0; i < channels; ++i) {
                if (controlId == kMuteId) {
                    values[i] = sink.muted ? 1 : 0;
                } else if (channels == 1) {
                    // One value for the whole line: the loudest channel, as the sink shows it.
                    values[i] = std::min<uint32_t>(pa_cvolume_max(&sink.volume), kMaxLevel);
                } else {
                    // A line asked for more channels than the sink has (another sink became the
                    // default) reads the sink's last channel for the rest.
                    const uint32_t c = std::min<uint32_t>(i, sink.volume.channels - 1);
                    values[i] = std::min<uint32_t>(sink.volume.values[c], kMaxLevel);
                }
            }
            return kOk;
        }

        Result SetValues(uint32_t controlId, uint32_t channels, uint32_t items,
            const uint32_t* values, size_t count) override
        {
            if (controlId != kVolumeId && controlId != kMuteId)
                return kInvalidControl;
            if (channels == 0 || items > 1 || count != channels)
                return kInvalidParameter;
            Result result = kOk;
            const SinkState sink = QuerySink(&result);
            if (result != kOk)
                return result;
            if (controlId == kMuteId) {
                return Run([&](pa_context* c, pa_context_success_cb_t cb, void* data) {
                    return pa_context_set_sink_mute_by_index(
                        c, sink.index, values[0] != 0 ? 1 : 0, cb, data);
                });
            }
            pa_cvolume volume = sink.volume;
            if (channels == 1) {
                pa_cvolume_set(&volume, volume.channels, std::min(values[0], kMaxLevel));
            } else {
                // Channels beyond the ones given keep their level.
                for (uint32_t i = 0; i < channels && i < volume.channels; ++i)
                    volume.values[i] = std::min(values[i], kMaxLevel);
            }
            return Run([&](pa_context* c, pa_context_success_cb_t cb, void* data) {
                return pa_context_set_sink_volume_by_index(c, sink.index, &volume, cb, data);
            });
        }

        Result GetListTexts(uint32_t controlId, uint32_t, uint32_t, std::vector<ListText>*) override
        {
            // Neither control is a list.
            return controlId == kVolumeId || controlId == kMuteId ? kInvalidParameter
                                                                  : kInvalidControl;
        }

    private:
        // The default sink as the server reports it now. result (when given) is kOk, or
        // kInvalidLine when there is no default sink, or kNoDriver when the server is gone.
        SinkState QuerySink(Result* result = nullptr)
        {
            SinkState state;
            struct Reply
            {
                SinkState* state;
                bool isDone = false;
            } reply { &state };
            auto onInfo = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* r = static_cast<Reply*>(data);
                if (info && !r->state->isValid) {
                    r->state->isValid = true;
                    r->state->index = info->index;
                    r->state->name = info->name ? info->name : "";
                    r->state->description = info->description ? info->description : "";
                    r->state->volume = info->volume;
                    r->state->muted = info->mute != 0;
                }
                if (eol != 0)
                    r->isDone = true;
            };
            const Result r = Wait(
                [&] {
                    return pa_context_get_sink_info_by_name(
                        m_context.get(), "@DEFAULT_SINK@", onInfo, &reply);
                },
                [&] { return reply.isDone; });
            if (state.volume.channels == 0)
                state.isValid = false;
            if (result)
                *result = r != kOk ? r : (state.isValid ? kOk : kInvalidLine);
            return state;
        }

        // Runs a call that reports success through a pa_context_success_cb_t.
        template <typename Start> Result Run(Start start)
        {
            struct Reply
            {
                bool isDone = false;
                bool isOk = false;
            } reply;
            auto onDone = [](pa_context*, int success, void* data) {
                auto* r = static_cast<Reply*>(data);
                r->isDone = true;
                r->isOk = success != 0;
            };
            const Result r = Wait([&] { return start(m_context.get(), onDone, &reply); },
                [&] { return reply.isDone; });
            if (r != kOk)
                return r;
            // The sink went away between the look-up and the change.
            return reply.isOk ? kOk : kInvalidLine;
        }

        // Starts an operation under the loop's lock and waits (bounded) until isDone or until
        // the operation or the connection ends; the reply is cancelled when the time runs out.
        template <typename Start, typename Done> Result Wait(Start start, Done isDone)
        {
            OperationPtr op(nullptr, &pa_operation_unref);
            {
                Lock lock(m_loop.get());
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())))
                    return kNoDriver;
                op.reset(start());
                if (!op)
                    return kNoDriver;
                pa_operation_set_state_callback(op.get(), &PulseDevice::OnOperation, this);
            }
            WaitFor(
                [&] {
                    return isDone() || pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING
                        || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()));
                },
                kReplyTimeoutMs);
            Lock lock(m_loop.get());
            pa_operation_set_state_callback(op.get(), nullptr, nullptr);
            if (!isDone()) {
                if (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING)
                    pa_operation_cancel(op.get());
                return kNoDriver;
            }
            return kOk;
        }

        // Waits until done() holds (checked under the loop's lock), at most timeoutMs.
        template <typename Pred> bool WaitFor(Pred done, int timeoutMs)
        {
            const auto deadline
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                {
                    Lock lock(m_loop.get());
                    if (done())
                        return true;
                }
                std::unique_lock lock(m_signalMutex);
                if (!m_signal.wait_until(lock, deadline, [this] { return m_isSignalled; }))
                    return false;
                m_isSignalled = false;
            }
        }

        void Signal()
        {
            {
                std::lock_guard lock(m_signalMutex);
                m_isSignalled = true;
            }
            m_signal.notify_all();
        }

        // On the dispatcher's thread: reports what changed since the last look.
        void Refresh()
        {
            m_link->isRefreshPosted = false;
            const SinkState now = QuerySink();
            const SinkState before = m_last;
            m_last = now;
            // A sink that went away (or a server that did) is not reported: there is nothing
            // to show, and the next call made on the device fails on its own.
            if (!m_onChange || !now.isValid)
                return;
            const uint32_t handle = m_handle;
            const ChangeHandler handler = m_onChange;
            const std::shared_ptr<Link> link = m_link;
            // The handler may destroy this device; stop reporting once it has.
            auto report = [&](ChangeKind kind, uint32_t id) {
                if (link->device)
                    handler(ChangeNotice { kind, handle, id });
            };
            if (m_link->isReconnected.exchange(false) || now.isValid != before.isValid
                || now.name != before.name) {
                report(ChangeKind::Line, kSpeakersLineId);
                report(ChangeKind::Control, kVolumeId);
                report(ChangeKind::Control, kMuteId);
                return;
            }
            if (!SameVolume(now.volume, before.volume))
                report(ChangeKind::Control, kVolumeId);
            if (now.muted != before.muted)
                report(ChangeKind::Control, kMuteId);
        }

        // A new connection to the server, with the state callback set; false when it could
        // not be started.
        bool Connect()
        {
            m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(m_loop.get()), "Ruvobox"));
            if (!m_context)
                return false;
            pa_context_set_state_callback(m_context.get(), &PulseDevice::OnState, this);
            return pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr)
                >= 0;
        }

        void DropContext()
        {
            if (!m_context)
                return;
            pa_context_set_subscribe_callback(m_context.get(), nullptr, nullptr);
            pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
            pa_context_disconnect(m_context.get());
            m_context.reset();
        }

        // On the event thread: a connection of an open device became ready or ended.
        void ConnectionChanged(pa_context_state_t state)
        {
            if (state == PA_CONTEXT_READY) {
                m_link->isReconnected = true;
                if (m_onChange) {
                    pa_context_set_subscribe_callback(m_context.get(), &PulseDevice::OnEvent, this);
                    OperationPtr op(pa_context_subscribe(m_context.get(),
                                        static_cast<pa_subscription_mask_t>(
                                            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                                        nullptr, nullptr),
                        &pa_operation_unref);
                }
                PostRefresh();
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                PostRefresh();
                ScheduleReconnect();
            }
        }

        void ScheduleReconnect()
        {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
            timeval when {};
            pa_timeval_add(pa_gettimeofday(&when), kReconnectUs);
            if (m_retry)
                api->time_restart(m_retry, &when);
            else
                m_retry = api->time_new(api, &when, &PulseDevice::OnRetry, this);
        }

        static void OnRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* data)
        {
            auto* self = static_cast<PulseDevice*>(data);
            self->DropContext();
            // A connection that cannot even start is tried again later; one that starts reports
            // its outcome through the state callback.
            if (!self->Connect())
                self->ScheduleReconnect();
        }

        static void OnState(pa_context* context, void* data)
        {
            auto* self = static_cast<PulseDevice*>(data);
            self->Signal();
            if (self->m_isOpen)
                self->ConnectionChanged(pa_context_get_state(context));
        }
        static void OnOperation(pa_operation*, void* self)
        {
            static_cast<PulseDevice*>(self)->Signal();
        }
        // On the event thread: one refresh is posted at a time; events that come while it
        // waits are covered by it, since it reads the state when it runs.
        static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* data)
        {
            static_cast<PulseDevice*>(data)->PostRefresh();
        }

        void PostRefresh()
        {
            std::shared_ptr<Link> link = m_link;
            if (link->isRefreshPosted.exchange(true))
                return;
            Dispatcher& dispatcher = m_dispatcher ? *m_dispatcher : CurrentDispatcher();
            dispatcher.Post([link] {
                if (link->device)
                    link->device->Refresh();
            });
        }

        Dispatcher* m_dispatcher;
        ChangeHandler m_onChange;
        uint32_t m_handle;
        std::shared_ptr<Link> m_link;
        MainloopPtr m_loop { nullptr, &pa_threaded_mainloop_free };
        ContextPtr m_context { nullptr, &pa_context_unref };
        std::mutex m_signalMutex;
        std::condition_variable m_signal;
        bool m_isSignalled = false;
        // Set once Open has succeeded; from then on a lost connection is made again.
        bool m_isOpen = false; // under the loop's lock
        pa_time_event* m_retry = nullptr; // on the event thread
        SinkState m_last; // only touched on the dispatcher's thread (and in Open)
    };

    class PulseMixerSystem final : public MixerSystem
    {
    public:
        explicit PulseMixerSystem(Dispatcher* dispatcher)
            : m_dispatcher(dispatcher)
        {
        }

        // The device is always listed; whether a server answers shows when it is opened.
        uint32_t DeviceCount() override { return 1; }

        Result GetCaps(uint32_t index, DeviceCaps* caps) override
        {
            if (index != 0)
                return kBadDeviceId;
            caps->name = kDeviceName;
            caps->destinations = 1;
            return kOk;
        }

        Result Open(
            uint32_t index, ChangeHandler onChange, std::unique_ptr<Device>* device) override
        {
            if (index != 0)
                return kBadDeviceId;
            auto opened = std::make_unique<PulseDevice>(m_dispatcher, std::move(onChange));
            const Result result = opened->Open();
            if (result != kOk)
                return result;
            *device = std::move(opened);
            return kOk;
        }

    private:
        Dispatcher* m_dispatcher;
    };

} // namespace

std::unique_ptr<MixerSystem> CreatePulseMixerSystem(Dispatcher* dispatcher)
{
    return std::make_unique<PulseMixerSystem>(dispatcher);
}

} // namespace platform::mixer
