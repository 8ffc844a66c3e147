#pragma once

// An in-memory mixer system for tests: devices described by the test (destinations, their
// source lines, controls with stored values), calls that can be made to fail with a chosen
// result, a count of writes per control, and changes "made by another program" that reach
// every open device as change notices through the dispatcher, as the real backends' do.

#include <map>
#include <memory>
#include <vector>

#include "platform/mixer/mixer.h"

namespace platform::mixer {

class MemoryMixerSystem : public MixerSystem
{
public:
    struct Control
    {
        ControlInfo info;
        std::vector<uint32_t> values; // as GetValues returns them; missing ones read as 0
        std::vector<ListText> texts;
        Result result = kOk; // returned by every value call on this control when not kOk
    };
    struct Line
    {
        LineInfo info; // controls and connections are filled in from the vectors
        std::vector<Control> controls;
        Result infoResult = kOk; // returned when the line's information is asked for
        Result controlsResult = kOk; // returned when its controls are asked for
    };
    struct Destination
    {
        Line line;
        std::vector<Line> sources;
    };
    struct DeviceSpec
    {
        DeviceCaps caps; // destinations is filled in
        Result capsResult = kOk;
        Result openResult = kOk;
        std::vector<Destination> destinations;
    };

    // Notices go through dispatcher (CurrentDispatcher() when null).
    explicit MemoryMixerSystem(Dispatcher* dispatcher = nullptr);
    ~MemoryMixerSystem() override;

    // Adds a device; returns its index.
    uint32_t AddDevice(DeviceSpec spec);
    // The stored description of a device, to change it between calls.
    DeviceSpec& Spec(uint32_t device);

    // A device with one speakers destination (line id 0xFFFF0000, the given channels) that has
    // a volume control (id 1) with the given values and a mute control (id 2).
    static DeviceSpec SpeakersDevice(std::vector<uint32_t> volume, bool muted);

    // The stored values of a control; empty when there is no such control.
    std::vector<uint32_t> Values(uint32_t device, uint32_t controlId) const;
    // Stores values as another program would, and notifies every open copy of the device.
    void ChangeFromOutside(uint32_t device, uint32_t controlId, std::vector<uint32_t> values);
    // Notifies every open copy of the device that a line changed.
    void NotifyLineChange(uint32_t device, uint32_t lineId);
    // SetValues calls that reached a control of the device.
    int WriteCount(uint32_t device, uint32_t controlId) const;
    // Devices opened and not yet destroyed.
    int OpenCount() const;

    uint32_t DeviceCount() override;
    Result GetCaps(uint32_t index, DeviceCaps* caps) override;
    Result Open(uint32_t index, ChangeHandler onChange, std::unique_ptr<Device>* device) override;

private:
    class MemoryDevice;
    friend class MemoryDevice;

    Control* FindControl(uint32_t device, uint32_t controlId);
    void Notify(uint32_t device, ChangeKind kind, uint32_t id);

    Dispatcher* m_dispatcher;
    std::vector<DeviceSpec> m_devices;
    std::map<std::pair<uint32_t, uint32_t>, int> m_writes;
    std::vector<MemoryDevice*> m_open;
};

} // namespace platform::mixer
