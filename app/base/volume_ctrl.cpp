#include "app/base/volume_ctrl.h"

#include "platform/audio/mmsystem.h"

namespace {

// One mixer access: open device 0, find the speakers line and its control of the given
// type, read or write its single uniform value, close.
int SpeakerControl(DWORD controlType, DWORD* value, bool write)
{
    HMIXER mixer = nullptr;
    if (mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
        return 0;
    auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    int ok = 0;
    MIXERLINEW line{};
    line.cbStruct = sizeof(line);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    MIXERCONTROLW control{};
    control.cbStruct = sizeof(control);
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof(controls);
    controls.dwControlType = controlType;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(control);
    controls.pamxctrl = &control;
    if (mixerGetLineInfoW(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
        MMSYSERR_NOERROR) {
        controls.dwLineID = line.dwLineID;
        if (mixerGetLineControlsW(object, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
            MMSYSERR_NOERROR) {
            DWORD detail = write ? *value : 0;
            MIXERCONTROLDETAILS details{};
            details.cbStruct = sizeof(details);
            details.dwControlID = control.dwControlID;
            details.cChannels = 1;
            details.cbDetails = sizeof(DWORD);
            details.paDetails = &detail;
            MMRESULT rc = write
                ? mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
                : mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
            if (rc == MMSYSERR_NOERROR) {
                if (!write) *value = detail;
                ok = 1;
            }
        }
    }
    mixerClose(mixer);
    return ok;
}

}  // namespace

int GetSpeakerVolume(WORD* level)
{
    DWORD value = 0;
    if (!level || !SpeakerControl(MIXERCONTROL_CONTROLTYPE_VOLUME, &value, false))
        return 0;
    *level = static_cast<WORD>(value);
    return 1;
}

int GetSpeakerMute(DWORD* muted)
{
    DWORD value = 0;
    if (!muted || !SpeakerControl(MIXERCONTROL_CONTROLTYPE_MUTE, &value, false))
        return 0;
    *muted = value;
    return 1;
}

int SetSpeakerMute(DWORD muted)
{
    DWORD value = muted;
    return SpeakerControl(MIXERCONTROL_CONTROLTYPE_MUTE, &value, true);
}

int CVolumeCtrl::SetSpeakerVolume(WORD level)
{
    if (level == 0) {
        m_nMutedByUs = 1;
        SetSpeakerMute(1);
    } else {
        DWORD muted = 0;
        if (!GetSpeakerMute(&muted) || muted) {
            m_nMutedByUs = 0;
            SetSpeakerMute(0);
        }
    }
    DWORD value = level;
    return SpeakerControl(MIXERCONTROL_CONTROLTYPE_VOLUME, &value, true);
}
