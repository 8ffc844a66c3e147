#pragma once

// The window side of the mixer: the volume track bar, the balance track bar and the mute check
// box of the system panel, reached through a small host interface, with their change handlers,
// ShowMixerState and the MixerUpdating guard that keeps the shown values from being written
// back. Changes made by other programs (the desktop's volume control, pactl) reach
// ShowMixerState as control-change events once FollowChanges has been called.
//
// Mixer errors from the handlers are not caught here: they go to the application's error
// report, as every other handler's errors do. Only a change notice whose values cannot be read
// is dropped, since nobody asked for it.

#include <memory>

#include "ruvobox/playback/mixers.h"

namespace ruvobox {

// The three controls of the window.
class TMixerPanelHost
{
public:
    virtual ~TMixerPanelHost() = default;
    virtual int VolumePosition() = 0; // TrackBarVolume, 0-100
    virtual void SetVolumePosition(int position) = 0;
    virtual int BalancePosition() = 0; // TrackBarBalance, 0-100
    virtual void SetBalancePosition(int position) = 0;
    virtual bool MuteChecked() = 0; // CheckBoxMute
    virtual void SetMuteChecked(bool checked) = 0;
};

// Design values of the controls, kept when there is no usable mixer.
constexpr int kVolumeDesignValue = 30;
constexpr int kBalanceDesignValue = 0;
constexpr bool kMuteDesignValue = false;

class TMixerPanel
{
public:
    // Neither is owned; both must outlive the panel.
    TMixerPanel(TMixer& mixer, TMixerPanelHost& host);
    ~TMixerPanel();
    TMixerPanel(const TMixerPanel&) = delete;
    TMixerPanel& operator=(const TMixerPanel&) = delete;

    // The main window's mixer: volume, mute, bass and treble controls, scanned.
    static std::unique_ptr<TMixer> CreateMixer1(platform::mixer::MixerSystem* system = nullptr);

    // At window creation: shows the volume, balance and mute of the main line, if any.
    void FormCreate();
    // Routes the mixer's control-change events to ShowMixerState.
    void FollowChanges();

    void TrackBarVolumeChangedValue();
    void TrackBarBalanceChange();
    void CheckBoxMuteClick();
    void ShowMixerState(TMixer* mixer, TMixerDev* device, TMixerCtrl* ctrl, TMixerItem* item);

    bool MixerUpdating = false;

private:
    TMixer& m_mixer;
    TMixerPanelHost& m_host;
};

} // namespace ruvobox
