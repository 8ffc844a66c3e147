#include "ruvobox/playback/mixerpanel.h"

namespace ruvobox {

namespace {
    // Sets a flag for a scope and clears it again, also when an error leaves the scope.
    class FlagScope
    {
    public:
        explicit FlagScope(bool& flag)
            : m_flag(flag)
        {
            m_flag = true;
        }
        ~FlagScope() { m_flag = false; }
        FlagScope(const FlagScope&) = delete;
        FlagScope& operator=(const FlagScope&) = delete;

    private:
        bool& m_flag;
    };
}

TMixerPanel::TMixerPanel(TMixer& mixer, TMixerPanelHost& host)
    : m_mixer(mixer)
    , m_host(host)
{
}

TMixerPanel::~TMixerPanel()
{
    // Events must not reach a panel that is gone.
    m_mixer.OnControlChange = nullptr;
}

std::unique_ptr<TMixer> TMixerPanel::CreateMixer1(platform::mixer::MixerSystem* system)
{
    auto mixer = std::make_unique<TMixer>(system);
    mixer->Target.ControlType = { ctBass, ctTreble, ctVolume, ctMute };
    mixer->Loaded();
    return mixer;
}

void TMixerPanel::FormCreate()
{
    TMixerItem* item = m_mixer.MainItem();
    if (!item)
        return;
    if (item->HasVolume())
        ShowMixerState(&m_mixer, item->Owner, item->VolumeControl(), item);
    if (item->HasMute())
        ShowMixerState(&m_mixer, item->Owner, item->MuteControl(), item);
}

void TMixerPanel::FollowChanges()
{
    m_mixer.OnControlChange
        = [this](TMixer* mixer, TMixerDev* device, TMixerItem* item, TMixerCtrl* ctrl) {
              try {
                  ShowMixerState(mixer, device, ctrl, item);
              } catch (const EMixerError&) {
                  // The line went away right after it changed; the controls keep their values
                  // and the next use of them reports the error.
              }
          };
}

void TMixerPanel::TrackBarVolumeChangedValue()
{
    if (m_mixer.MainItem() && !MixerUpdating)
        m_mixer.SetVolume(m_host.VolumePosition());
}

void TMixerPanel::TrackBarBalanceChange()
{
    if (TMixerItem* item = m_mixer.MainItem(); item && !MixerUpdating)
        item->SetBalance(m_host.BalancePosition());
}

void TMixerPanel::CheckBoxMuteClick()
{
    if (TMixerItem* item = m_mixer.MainItem(); item && !MixerUpdating)
        item->SetMute(m_host.MuteChecked());
}

void TMixerPanel::ShowMixerState(TMixer* mixer, TMixerDev*, TMixerCtrl* ctrl, TMixerItem*)
{
    FlagScope updating(MixerUpdating);
    TMixerItem* item = mixer->MainItem();
    if (!item || !ctrl)
        return;
    if (ctrl == item->VolumeControl()) {
        m_host.SetVolumePosition(mixer->GetVolume());
        m_host.SetBalancePosition(item->GetBalance());
    }
    if (ctrl == item->MuteControl())
        m_host.SetMuteChecked(mixer->GetMute());
}

} // namespace ruvobox
