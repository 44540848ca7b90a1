/*
 * Answers WinMM-style mixer calls from two constant tables, one of lines and one of controls, with
 * the control values kept in a small text file. Queries validate the object argument, pick a table
 * row and copy it into the caller's record; templates let the ANSI and wide records share one
 * body. There is no cached copy of the values: a get parses the file, and a set parses it, changes
 * one entry and rewrites it, both under one mutex. The program's output gain is computed from the
 * same stored values.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/mmsystem.h"
#include "platform/base/handles.h"
#include "platform/base/settings.h"
#include "platform/base/text.h"

namespace {

// The mixer's lines and controls.
constexpr DWORD kSpeakersLine = 0xFFFF0000;
// Zero is a real line id, so a line-id query on a zeroed record finds the wave line rather than
// failing.
constexpr DWORD kWaveLine = 0x00000000;
constexpr DWORD kCdLine = 0x00000001;

// The line field holds a LineRow id and joins a control to its line.
struct ControlRow {
    DWORD id;
    DWORD line;
    DWORD type;
    const char* shortName;
    const char* name;
};
// Ids are written to the settings file as control.N, and MixerOutputLevel uses 1 to 4 as literals,
// so renumbering a row changes what saved files mean. Each line has exactly two rows here, a count
// that LineInfo reports and LineControls demands.
const ControlRow kControls[] = {
    {1, kSpeakersLine, MIXERCONTROL_CONTROLTYPE_VOLUME, "Volume", "Volume Control"},
    {2, kSpeakersLine, MIXERCONTROL_CONTROLTYPE_MUTE, "Mute", "Mute"},
    {3, kWaveLine, MIXERCONTROL_CONTROLTYPE_VOLUME, "Wave", "Wave Volume"},
    {4, kWaveLine, MIXERCONTROL_CONTROLTYPE_MUTE, "Wave Mute", "Wave Mute"},
    {5, kCdLine, MIXERCONTROL_CONTROLTYPE_VOLUME, "CD Audio", "CD Audio Volume"},
    {6, kCdLine, MIXERCONTROL_CONTROLTYPE_MUTE, "CD Mute", "CD Audio Mute"},
};

// The source field is meaningful only when isSource is set; the speakers row just carries 0 there.
struct LineRow {
    DWORD id;
    DWORD destination;
    DWORD source;  // for sources
    bool isSource;
    DWORD componentType;
    DWORD targetType;
    const char* shortName;
    const char* name;
};
// Order matters: LineInfo takes row 0 as the destination and row 1 + dwSource as a source, so
// source 1 is the third row, CD audio.
const LineRow kLines[] = {
    {kSpeakersLine, 0, 0, false, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_TARGETTYPE_WAVEOUT, "Volume",
     "Volume Control"},
    {kWaveLine, 0, 0, true, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERLINE_TARGETTYPE_WAVEOUT, "Wave", "Wave"},
    {kCdLine, 0, 1, true, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, MIXERLINE_TARGETTYPE_UNDEFINED, "CD Audio",
     "CD Audio"},
};
const char kMixerName[] = "DVD Suite Mixer";

// ---- Stored values ----

std::mutex gValuesLock;

std::string ValuesPath() { return plat::SettingsPath("audio/mixer.ini"); }

// Volumes start at full and mutes start off. LoadValues also uses the result to tell the two kinds
// apart, so a volume default other than 0xFFFF would make it treat volumes as on/off values.
DWORD DefaultValue(DWORD id) {
    for (const auto& c : kControls)
        if (c.id == id) return c.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 0xFFFF : 0;
    return 0;
}

// Reads "control.N=value" lines; unknown or damaged lines keep the defaults.
std::map<DWORD, DWORD> LoadValues() {
    std::map<DWORD, DWORD> values;
    // Seeding the map first means all six ids are present even when the file can't be opened, in
    // which case the loop below doesn't run.
    for (const auto& c : kControls) values[c.id] = DefaultValue(c.id);
    std::ifstream in(ValuesPath());
    std::string line;
    while (std::getline(in, line)) {
        unsigned id = 0;
        unsigned long value = 0;
        // The count test keeps ids outside the table from entering the map and being saved again.
        // The heading line starting with # fails the match, and if an id appears twice the later
        // line wins.
        if (std::sscanf(line.c_str(), "control.%u=%lu", &id, &value) == 2 && values.count(id)) {
            const bool volume = DefaultValue(id) == 0xFFFF;
            // Stored numbers are brought into range here: control.3=70000 loads as 65535, and
            // control.2=5 loads as 1.
            values[id] = static_cast<DWORD>(volume ? std::min<unsigned long>(value, 0xFFFF) : (value ? 1 : 0));
        }
    }
    return values;
}

// Writes beside the file and renames, so a crash never leaves half a file.
bool SaveValues(const std::map<DWORD, DWORD>& values) {
    const std::string path = ValuesPath();
    std::error_code ec;
    // The error code is not examined, because a directory that couldn't be made shows up as a
    // failed open just below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return false;
        out << "# Mixer levels of the program's own sound output.\n";
        for (const auto& [id, value] : values) out << "control." << id << "=" << value << "\n";
        // Closing flushes the buffered text, so a write error such as a full disk is seen by the
        // next test, before the rename replaces the good file.
        out.close();
        if (!out) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Carries no state; its type alone lets LookupHandleAs tell a mixer handle from other kernel
// objects.
class MixerObject : public plat::KernelObject {};

// A machine without a sound card has no mixer device (plat::SetMixerPresent).
std::atomic<bool> gMixerAbsent{false};

// Checks the object argument: a device id, or an open mixer handle.
MMRESULT CheckObject(HMIXEROBJ object, DWORD flags) {
    // The top four bits say what the object argument is; the query kind sits in the low four bits,
    // so one flags word carries both.
    const DWORD kind = flags & 0xF0000000u;
    if (kind == MIXER_OBJECTF_HMIXER) {
        // An open handle is judged by the lookup alone, so it stays usable after
        // SetMixerPresent(false), while device id 0 is refused.
        if (!plat::LookupHandleAs<MixerObject>(object)) return MMSYSERR_INVALHANDLE;
        return MMSYSERR_NOERROR;
    }
    if (kind == MIXER_OBJECTF_MIXER || kind == MIXER_OBJECTF_WAVEOUT)
        return reinterpret_cast<UINT_PTR>(object) == 0 && !gMixerAbsent ? MMSYSERR_NOERROR
                                                                         : MMSYSERR_BADDEVICEID;
    if (kind == MIXER_OBJECTF_HWAVEOUT) return MMSYSERR_NOERROR;
    return MMSYSERR_INVALFLAG;
}

// N is deduced from the destination array, so text is cut to N - 1 characters and is terminated
// even when cut. The cast widens one char at a time, which suits the plain ASCII names in the
// tables.
template <class Char, size_t N>
void CopyName(Char (&out)[N], const char* text) {
    size_t i = 0;
    for (; text[i] && i + 1 < N; ++i) out[i] = static_cast<Char>(text[i]);
    out[i] = 0;
}

// Each query kind reads a different input field of the record to choose a row, then the whole
// record is overwritten from that row. Line is deduced as MIXERLINEA or MIXERLINEW.
template <class Line>
MMRESULT LineInfo(HMIXEROBJ object, Line* line, DWORD flags) {
    if (!line || line->cbStruct < sizeof(Line)) return MMSYSERR_INVALPARAM;
    if (MMRESULT rc = CheckObject(object, flags)) return rc;
    const LineRow* found = nullptr;
    switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_DESTINATION:
            if (line->dwDestination != 0) return MIXERR_INVALLINE;
            found = &kLines[0];
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            // The bound on dwSource keeps the index below within the three rows of kLines.
            if (line->dwDestination != 0 || line->dwSource > 1) return MIXERR_INVALLINE;
            found = &kLines[1 + line->dwSource];
            break;
        case MIXER_GETLINEINFOF_LINEID:
            for (const auto& l : kLines)
                if (l.id == line->dwLineID) found = &l;
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            for (const auto& l : kLines)
                if (l.componentType == line->dwComponentType) found = &l;
            break;
        case MIXER_GETLINEINFOF_TARGETTYPE:
            // The first match wins, so a wave-output target yields the speakers line although the
            // wave line has the same target type. Undefined targets are skipped, so asking for one
            // ends in MIXERR_INVALLINE.
            for (const auto& l : kLines)
                if (!found && l.targetType != MIXERLINE_TARGETTYPE_UNDEFINED && l.targetType == line->Target.dwType)
                    found = &l;
            break;
        default:
            return MMSYSERR_INVALFLAG;
    }
    if (!found) return MIXERR_INVALLINE;
    // These two fields belong to the caller and must be saved before the memset wipes them. The
    // size may exceed sizeof(Line), and is handed back as given.
    const DWORD_PTR user = line->dwUser;
    const DWORD size = line->cbStruct;
    std::memset(line, 0, sizeof(Line));
    line->cbStruct = size;
    line->dwUser = user;
    line->dwDestination = found->destination;
    line->dwSource = found->source;
    line->dwLineID = found->id;
    line->fdwLine = MIXERLINE_LINEF_ACTIVE | (found->isSource ? MIXERLINE_LINEF_SOURCE : 0);
    line->dwComponentType = found->componentType;
    line->cChannels = 2;
    // The speakers report their two sources as connections; a source has none.
    line->cConnections = found->isSource ? 0 : 2;
    line->cControls = 2;
    CopyName(line->szShortName, found->shortName);
    CopyName(line->szName, found->name);
    line->Target.dwType = found->targetType;
    line->Target.dwDeviceID = 0;
    line->Target.vDriverVersion = 0x0100;
    CopyName(line->Target.szPname, kMixerName);
    return MMSYSERR_NOERROR;
}

// Clears and fills one full Control record, so the destination must have room for sizeof(Control)
// bytes; LineControls checks cbmxctrl for that first.
template <class Control>
void FillControl(const ControlRow& row, Control* c) {
    std::memset(c, 0, sizeof(Control));
    c->cbStruct = sizeof(Control);
    c->dwControlID = row.id;
    c->dwControlType = row.type;
    c->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    CopyName(c->szShortName, row.shortName);
    CopyName(c->szName, row.name);
    c->Bounds.dwMinimum = 0;
    // These bounds match what is stored: mixerSetControlDetails refuses a volume above 0xFFFF and
    // reduces a mute to 0 or 1.
    c->Bounds.dwMaximum = row.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 0xFFFF : 1;
    c->Metrics.cSteps = row.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 0xFFFF : 0;
}

// Control can't be deduced from the arguments, so the wrappers name both types and must pair the A
// or W forms.
template <class Controls, class Control>
MMRESULT LineControls(HMIXEROBJ object, Controls* lc, DWORD flags) {
    if (!lc || lc->cbStruct < sizeof(Controls)) return MMSYSERR_INVALPARAM;
    if (MMRESULT rc = CheckObject(object, flags)) return rc;
    if (!lc->pamxctrl || lc->cbmxctrl < sizeof(Control)) return MMSYSERR_INVALPARAM;
    switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
        case MIXER_GETLINECONTROLSF_ALL: {
            bool lineKnown = false;
            for (const auto& l : kLines) lineKnown = lineKnown || l.id == lc->dwLineID;
            // Without this test an unknown line would match no row and still return success with
            // nothing filled in.
            if (!lineKnown) return MIXERR_INVALLINE;
            // The count must equal the two controls of a line, so the loop below writes exactly as
            // many records as the caller declared.
            if (lc->cControls != 2) return MMSYSERR_INVALPARAM;
            DWORD n = 0;
            for (const auto& row : kControls) {
                if (row.line != lc->dwLineID) continue;
                // The caller's cbmxctrl is the stride, not sizeof(Control), so larger records
                // work: with a stride of 200 the second control starts at byte 200.
                auto* slot = reinterpret_cast<Control*>(reinterpret_cast<BYTE*>(lc->pamxctrl) + n * lc->cbmxctrl);
                FillControl(row, slot);
                ++n;
            }
            return MMSYSERR_NOERROR;
        }
        case MIXER_GETLINECONTROLSF_ONEBYID:
            for (const auto& row : kControls) {
                if (row.id == lc->dwControlID) {
                    FillControl(row, lc->pamxctrl);
                    // The caller gave only a control id, so the owning line is reported back.
                    lc->dwLineID = row.line;
                    return MMSYSERR_NOERROR;
                }
            }
            return MIXERR_INVALCONTROL;
        case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
            bool lineKnown = false;
            for (const auto& l : kLines) lineKnown = lineKnown || l.id == lc->dwLineID;
            if (!lineKnown) return MIXERR_INVALLINE;
            for (const auto& row : kControls) {
                // dwControlType shares a union with dwControlID, so the query kind decides how
                // that field is read.
                if (row.line == lc->dwLineID && row.type == lc->dwControlType) {
                    FillControl(row, lc->pamxctrl);
                    return MMSYSERR_NOERROR;
                }
            }
            return MIXERR_INVALCONTROL;
        }
        default:
            return MMSYSERR_INVALFLAG;
    }
}

// The result points into the constant table, so it stays valid and needs no freeing; an unknown id
// gives null.
const ControlRow* FindControl(DWORD id) {
    for (const auto& row : kControls)
        if (row.id == id) return &row;
    return nullptr;
}

// Common gate for reading and writing values. Only on MMSYSERR_NOERROR may the caller use *row,
// which is null after MIXERR_INVALCONTROL. Success also guarantees one or two channels and a
// stride of at least one DWORD.
MMRESULT CheckDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS d, DWORD flags, const ControlRow** row) {
    if (!d || d->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
    if (MMRESULT rc = CheckObject(object, flags)) return rc;
    *row = FindControl(d->dwControlID);
    if (!*row) return MIXERR_INVALCONTROL;
    if (d->cChannels < 1 || d->cChannels > 2 || d->cMultipleItems != 0) return MMSYSERR_INVALPARAM;
    if (!d->paDetails || d->cbDetails < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

}  // namespace

namespace plat {
// The flag is atomic, so it can be changed while other threads are making mixer calls.
void SetMixerPresent(bool present) { gMixerAbsent = !present; }
}  // namespace plat

UINT mixerGetNumDevs() { return gMixerAbsent ? 0 : 1; }

// Once phmx is known to be non-null the output is cleared, so later failures leave a null handle.
// The callback arguments are ignored: a window callback is accepted but no messages are sent to
// it.
MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR, DWORD_PTR, DWORD fdwOpen) {
    if (!phmx) return MMSYSERR_INVALPARAM;
    *phmx = nullptr;
    if ((fdwOpen & CALLBACK_TYPEMASK) != CALLBACK_NULL && (fdwOpen & CALLBACK_TYPEMASK) != CALLBACK_WINDOW)
        return MMSYSERR_INVALFLAG;
    const DWORD kind = fdwOpen & 0xF0000000u;
    if (gMixerAbsent) return MMSYSERR_BADDEVICEID;
    if ((kind == MIXER_OBJECTF_MIXER || kind == MIXER_OBJECTF_WAVEOUT) && uMxId != 0) return MMSYSERR_BADDEVICEID;
    HANDLE h = plat::InsertHandle(std::make_shared<MixerObject>());
    if (!h) return MMSYSERR_NOMEM;
    *phmx = reinterpret_cast<HMIXER>(h);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
    // The typed lookup comes first so that a handle to some other kind of kernel object is refused
    // rather than closed.
    if (!plat::LookupHandleAs<MixerObject>(hmx)) return MMSYSERR_INVALHANDLE;
    plat::CloseKernelHandle(hmx);
    return MMSYSERR_NOERROR;
}

namespace {
// The id is either device number 0 or an open mixer handle cast to an integer. The single
// destination reported agrees with LineInfo, which accepts only dwDestination 0.
template <class Caps>
MMRESULT MixerCaps(UINT_PTR id, Caps* caps, UINT size) {
    if (!caps || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
    if (id != 0 && !plat::LookupHandleAs<MixerObject>(reinterpret_cast<HANDLE>(id))) return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof(*caps));
    caps->vDriverVersion = 0x0100;
    CopyName(caps->szPname, kMixerName);
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT mixerGetDevCapsA(UINT_PTR id, LPMIXERCAPSA caps, UINT size) { return MixerCaps(id, caps, size); }
MMRESULT mixerGetDevCapsW(UINT_PTR id, LPMIXERCAPSW caps, UINT size) { return MixerCaps(id, caps, size); }

MMRESULT mixerGetLineInfoA(HMIXEROBJ o, LPMIXERLINEA l, DWORD f) { return LineInfo(o, l, f); }
MMRESULT mixerGetLineInfoW(HMIXEROBJ o, LPMIXERLINEW l, DWORD f) { return LineInfo(o, l, f); }
MMRESULT mixerGetLineControlsA(HMIXEROBJ o, LPMIXERLINECONTROLSA c, DWORD f) {
    return LineControls<MIXERLINECONTROLSA, MIXERCONTROLA>(o, c, f);
}
MMRESULT mixerGetLineControlsW(HMIXEROBJ o, LPMIXERLINECONTROLSW c, DWORD f) {
    return LineControls<MIXERLINECONTROLSW, MIXERCONTROLW>(o, c, f);
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ object, LPMIXERCONTROLDETAILS d, DWORD flags) {
    const ControlRow* row = nullptr;
    if (MMRESULT rc = CheckDetails(object, d, flags, &row)) return rc;
    if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
    DWORD value;
    {
        std::lock_guard<std::mutex> guard(gValuesLock);
        // The map is a temporary that lives until the end of this statement, so the value is
        // copied out of it here. The lock is released before the caller's buffer is written.
        value = LoadValues()[row->id];
    }
    // The one stored value is repeated for each channel, cbDetails bytes apart; with two channels
    // and a stride of 4 it lands at bytes 0 and 4.
    for (DWORD ch = 0; ch < d->cChannels; ++ch)
        std::memcpy(static_cast<BYTE*>(d->paDetails) + ch * d->cbDetails, &value, sizeof(DWORD));
    return MMSYSERR_NOERROR;
}

// Values contain no text, so the wide form needs no conversion.
MMRESULT mixerGetControlDetailsW(HMIXEROBJ object, LPMIXERCONTROLDETAILS d, DWORD flags) {
    return mixerGetControlDetailsA(object, d, flags);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS d, DWORD flags) {
    const ControlRow* row = nullptr;
    if (MMRESULT rc = CheckDetails(object, d, flags, &row)) return rc;
    if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
    // With two channels the louder one counts: the control is uniform.
    DWORD value = 0;
    for (DWORD ch = 0; ch < d->cChannels; ++ch) {
        DWORD v;
        std::memcpy(&v, static_cast<BYTE*>(d->paDetails) + ch * d->cbDetails, sizeof(DWORD));
        // Left 0x4000 and right 0x8000 store 0x8000, and both channels read back as 0x8000. For a
        // mute, one nonzero channel is enough to switch it on.
        value = std::max(value, v);
    }
    if (row->type == MIXERCONTROL_CONTROLTYPE_VOLUME) {
        if (value > 0xFFFF) return MIXERR_INVALVALUE;
    } else {
        value = value ? 1 : 0;
    }
    // The lock spans load, change and save; if it were released between them, two callers setting
    // different controls could each write back the other's old value.
    std::lock_guard<std::mutex> guard(gValuesLock);
    auto values = LoadValues();
    values[row->id] = value;
    if (!SaveValues(values)) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
}

namespace plat {
// Ids 1 and 2 are the speakers' volume and mute, 3 and 4 those of the wave line; the CD controls
// have no effect here.
DWORD MixerOutputLevel() {
    std::lock_guard<std::mutex> guard(gValuesLock);
    auto values = LoadValues();
    if (values[2] || values[4]) return 0;
    // Dividing by 0xFFFF keeps full scale exact: 65535 * 65535 / 65535 is 65535, while two levels
    // of 32768 give 16384. LoadValues caps both factors, so the result also stays within 0xFFFF.
    return static_cast<DWORD>(static_cast<uint64_t>(values[1]) * values[3] / 0xFFFF);
}
}  // namespace plat
