/*
 * Keeps test-described mixer devices in memory and serves the Device calls from them. AddDevice
 * stores each DeviceSpec by index, and Open builds a MemoryDevice that reads that spec again on
 * every call, so edits made through Spec() between calls are seen. Each open device adds itself to
 * m_open and removes itself when destroyed. SetValues and ChangeFromOutside store values and then
 * call Notify, which posts one notice to each open device of that index. The system must outlive
 * its devices, since each one holds a reference to it and erases itself from m_open.
 */
#include "platform/mixer/mixer_memory.h"

#include <algorithm>

#include "platform/dispatcher/dispatcher.h"

namespace platform::mixer {

namespace {
    constexpr uint32_t kSpeakersLineId = 0xFFFF0000;
    // Handles count up across every system and are not reused after a device is destroyed.
    uint32_t g_nextHandle = 1;
}

class MemoryMixerSystem::MemoryDevice final : public Device
{
public:
    MemoryDevice(MemoryMixerSystem& system, uint32_t index, ChangeHandler onChange)
        : m_system(system)
        , m_index(index)
        , m_handle(g_nextHandle++)
        , m_onChange(std::move(onChange))
        , m_alive(std::make_shared<bool>(true))
    {
        // Being in m_open is what lets Notify reach this device.
        m_system.m_open.push_back(this);
    }
    ~MemoryDevice() override
    {
        *m_alive = false;
        std::erase(m_system.m_open, this);
    }

    uint32_t Handle() const override { return m_handle; }

    Result DestinationLine(uint32_t destination, LineInfo* info) override
    {
        // This is looked up again on every call, because AddDevice can grow m_devices and move the
        // specs.
        auto& spec = m_system.m_devices[m_index];
        if (destination >= spec.destinations.size())
            return kInvalidParameter;
        // A destination reports its source count as connections; a source line reports 0
        // connections and its own source index.
        return Describe(spec.destinations[destination].line, destination, 0,
            spec.destinations[destination].sources.size(), info);
    }

    Result SourceLine(uint32_t destination, uint32_t source, LineInfo* info) override
    {
        auto& spec = m_system.m_devices[m_index];
        if (destination >= spec.destinations.size()
            || source >= spec.destinations[destination].sources.size())
            return kInvalidParameter;
        return Describe(
            spec.destinations[destination].sources[source], destination, source, 0, info);
    }

    Result LineControls(uint32_t lineId, std::vector<ControlInfo>* controls) override
    {
        // Destinations are searched before their sources, and the first line with the id wins when
        // ids repeat.
        const Line* line = FindLine(lineId);
        if (!line)
            return kInvalidLine;
        // An injected failure returns before controls is cleared, so the caller's vector is left
        // as it was.
        if (line->controlsResult != kOk)
            return line->controlsResult;
        controls->clear();
        for (const auto& c : line->controls)
            controls->push_back(c.info);
        return kOk;
    }

    Result GetValues(uint32_t controlId, uint32_t channels, uint32_t items, uint32_t* values,
        size_t count) override
    {
        Control* control = m_system.FindControl(m_index, controlId);
        if (!control)
            return kInvalidControl;
        if (control->result != kOk)
            return control->result;
        // count must be channels times items, with 0 items counted as 1. For example, 2 channels
        // and 0 items need count 2, and 2 channels and 3 items need 6.
        if (channels == 0 || count != static_cast<size_t>(channels) * std::max<uint32_t>(items, 1))
            return kInvalidParameter;
        for (size_t i = 0; i < count; ++i)
            values[i] = i < control->values.size() ? control->values[i] : 0;
        return kOk;
    }

    Result SetValues(uint32_t controlId, uint32_t channels, uint32_t items, const uint32_t* values,
        size_t count) override
    {
        Control* control = m_system.FindControl(m_index, controlId);
        if (!control)
            return kInvalidControl;
        if (control->result != kOk)
            return control->result;
        if (channels == 0 || count != static_cast<size_t>(channels) * std::max<uint32_t>(items, 1))
            return kInvalidParameter;
        // The vector only grows, so a shorter write keeps the stored tail: stored {1,2,3} written
        // with {9} becomes {9,2,3}.
        if (control->values.size() < count)
            control->values.resize(count);
        std::copy(values, values + count, control->values.begin());
        // Only calls that passed validation are counted. The writer's own device is notified as
        // well.
        ++m_system.m_writes[{ m_index, controlId }];
        m_system.Notify(m_index, ChangeKind::Control, controlId);
        return kOk;
    }

    Result GetListTexts(uint32_t controlId, uint32_t channels, uint32_t items,
        std::vector<ListText>* texts) override
    {
        Control* control = m_system.FindControl(m_index, controlId);
        if (!control)
            return kInvalidControl;
        if (control->result != kOk)
            return control->result;
        const size_t count = static_cast<size_t>(channels) * std::max<uint32_t>(items, 1);
        // count is worked out before channels is checked, but channels 0 is still rejected here.
        if (channels == 0 || control->texts.size() < count)
            return kInvalidParameter;
        // Only the first count texts are returned; any more stored texts are left out.
        texts->assign(control->texts.begin(), control->texts.begin() + count);
        return kOk;
    }

    void Notify(ChangeKind kind, uint32_t id, Dispatcher& dispatcher)
    {
        // A device opened without a handler gets no notices.
        if (!m_onChange)
            return;
        ChangeNotice notice { kind, m_handle, id };
        // The lambda copies the flag and the handler and never touches the device, so it can run
        // after the device is gone.
        dispatcher.Post([alive = m_alive, handler = m_onChange, notice] {
            if (*alive)
                handler(notice);
        });
    }

    uint32_t Index() const { return m_index; }

private:
    // The stored info is copied first, then its position and counts are overwritten, so tests need
    // not fill them.
    Result Describe(const Line& line, uint32_t destination, uint32_t source, size_t connections,
        LineInfo* info) const
    {
        if (line.infoResult != kOk)
            return line.infoResult;
        *info = line.info;
        info->destination = destination;
        info->source = source;
        info->connections = static_cast<uint32_t>(connections);
        info->controls = static_cast<uint32_t>(line.controls.size());
        return kOk;
    }

    const Line* FindLine(uint32_t lineId) const
    {
        for (const auto& d : m_system.m_devices[m_index].destinations) {
            if (d.line.info.lineId == lineId)
                return &d.line;
            for (const auto& s : d.sources)
                if (s.info.lineId == lineId)
                    return &s;
        }
        return nullptr;
    }

    MemoryMixerSystem& m_system;
    uint32_t m_index;
    uint32_t m_handle;
    ChangeHandler m_onChange;
    std::shared_ptr<bool> m_alive;
};

MemoryMixerSystem::MemoryMixerSystem(Dispatcher* dispatcher)
    : m_dispatcher(dispatcher)
{
}

MemoryMixerSystem::~MemoryMixerSystem() = default;

uint32_t MemoryMixerSystem::AddDevice(DeviceSpec spec)
{
    // caps.destinations is set once here; later edits to destinations through Spec() do not update
    // it.
    spec.caps.destinations = static_cast<uint32_t>(spec.destinations.size());
    m_devices.push_back(std::move(spec));
    return static_cast<uint32_t>(m_devices.size() - 1);
}

MemoryMixerSystem::DeviceSpec& MemoryMixerSystem::Spec(uint32_t device)
{
    // at() throws std::out_of_range for an unknown index instead of returning a result.
    return m_devices.at(device);
}

MemoryMixerSystem::DeviceSpec MemoryMixerSystem::SpeakersDevice(
    std::vector<uint32_t> volume, bool muted)
{
    DeviceSpec spec;
    spec.caps.name = "Memory Mixer";
    Destination speakers;
    speakers.line.info.lineId = kSpeakersLineId;
    speakers.line.info.componentType = component::kDestSpeakers;
    // The line has at least one channel even with an empty volume vector, which GetValues then
    // reads as zeros.
    speakers.line.info.channels = static_cast<uint32_t>(std::max<size_t>(volume.size(), 1));
    speakers.line.info.name = "Speakers";
    speakers.line.info.shortName = "Speakers";
    Control vol;
    vol.info.controlId = 1;
    vol.info.kind = kVolume;
    vol.info.name = "Master Volume";
    vol.info.shortName = "Volume";
    vol.info.bounds = { 0, 0xFFFF };
    vol.info.metrics = { 0x10000 };
    vol.values = std::move(volume);
    Control mute;
    mute.info.controlId = 2;
    mute.info.kind = kMute;
    mute.info.name = "Master Mute";
    mute.info.shortName = "Mute";
    mute.info.bounds = { 0, 1 };
    mute.values = { muted ? 1u : 0u };
    speakers.line.controls = { vol, mute };
    spec.destinations.push_back(std::move(speakers));
    return spec;
}

std::vector<uint32_t> MemoryMixerSystem::Values(uint32_t device, uint32_t controlId) const
{
    // FindControl is non-const; here it is only used to read.
    auto* control = const_cast<MemoryMixerSystem*>(this)->FindControl(device, controlId);
    return control ? control->values : std::vector<uint32_t> {};
}

void MemoryMixerSystem::ChangeFromOutside(
    uint32_t device, uint32_t controlId, std::vector<uint32_t> values)
{
    // An unknown device or control stores nothing and sends no notice.
    if (Control* control = FindControl(device, controlId)) {
        // The whole vector is replaced, and the change is not counted by WriteCount.
        control->values = std::move(values);
        Notify(device, ChangeKind::Control, controlId);
    }
}

void MemoryMixerSystem::NotifyLineChange(uint32_t device, uint32_t lineId)
{
    Notify(device, ChangeKind::Line, lineId);
}

int MemoryMixerSystem::WriteCount(uint32_t device, uint32_t controlId) const
{
    auto it = m_writes.find({ device, controlId });
    // A control never written counts 0.
    return it == m_writes.end() ? 0 : it->second;
}

int MemoryMixerSystem::OpenCount() const { return static_cast<int>(m_open.size()); }

uint32_t MemoryMixerSystem::DeviceCount() { return static_cast<uint32_t>(m_devices.size()); }

Result MemoryMixerSystem::GetCaps(uint32_t index, DeviceCaps* caps)
{
    if (index >= m_devices.size())
        return kBadDeviceId;
    // An injected failure leaves *caps untouched.
    if (m_devices[index].capsResult != kOk)
        return m_devices[index].capsResult;
    *caps = m_devices[index].caps;
    return kOk;
}

Result MemoryMixerSystem::Open(
    uint32_t index, ChangeHandler onChange, std::unique_ptr<Device>* device)
{
    if (index >= m_devices.size())
        return kBadDeviceId;
    // The failure is returned before a device is built, so OpenCount stays the same.
    if (m_devices[index].openResult != kOk)
        return m_devices[index].openResult;
    *device = std::make_unique<MemoryDevice>(*this, index, std::move(onChange));
    return kOk;
}

MemoryMixerSystem::Control* MemoryMixerSystem::FindControl(uint32_t device, uint32_t controlId)
{
    if (device >= m_devices.size())
        return nullptr;
    // The first control with the id along destinations and then their sources is returned.
    auto find = [controlId](Line& line) -> Control* {
        for (auto& c : line.controls)
            if (c.info.controlId == controlId)
                return &c;
        return nullptr;
    };
    for (auto& d : m_devices[device].destinations) {
        if (Control* c = find(d.line))
            return c;
        for (auto& s : d.sources)
            if (Control* c = find(s))
                return c;
    }
    return nullptr;
}

void MemoryMixerSystem::Notify(uint32_t device, ChangeKind kind, uint32_t id)
{
    // The dispatcher is chosen on each change, so a null one means the current dispatcher at the
    // moment of the change.
    Dispatcher& dispatcher = m_dispatcher ? *m_dispatcher : CurrentDispatcher();
    for (MemoryDevice* open : m_open)
        if (open->Index() == device)
            open->Notify(kind, id, dispatcher);
}

} // namespace platform::mixer
