// The grab stage's settings file and its decoder policy: which decoder filters a grab
// graph may use while it is built.
#pragma once

#include <string>

#include "platform/media/strmif.h"
#include "platform/registry/registry.h"

namespace mpegenc {

// "mpegencoder.ini" beside the running program (the process's executable).
struct GrabSettings {
    int selectFilter = 1;     // [settings] selectfilter: 0 turns the decoder policy off
    int mcMpeg2Dec = 0;       // [settings] mcmpeg2dec: the stricter MPEG-2 decoder rule
    std::wstring graphFolder; // [dbg] grfpath, ending with a backslash when set
};

std::wstring GrabSettingsPath();
// A missing file gives the defaults.
GrabSettings ReadGrabSettings(const std::wstring& iniPath);

// The decoder policy the graph asks before it adds a filter during intelligent connect.
// Counted: starts at 0 references and deletes itself when the count drops to 0.
class GraphBuilderCB : public IAMGraphBuilderCallback {
public:
    GraphBuilderCB() = default;
    virtual ~GraphBuilderCB() = default;

    // Sets both flags from the settings file; the MPEG-2 rule needs the MainConcept
    // decoders registered too.
    void ReadSettings(const std::wstring& iniPath);
    void SetFlags(int selectFilter, int mpeg2Decoder) {
        m_selectFilter = selectFilter;
        m_mpeg2Decoder = mpeg2Decoder;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // S_OK accepts the candidate; E_NOINTERFACE makes the graph skip it.
    HRESULT SelectedFilter(IMoniker* moniker) override;
    HRESULT CreatedFilter(IBaseFilter*) override { return S_OK; }

private:
    long m_ref = 0;
    int m_selectFilter = 1;
    int m_mpeg2Decoder = 0;
};

// True when the three MainConcept decoder filters can be created in process and each is
// registered with a merit of at least 0x400000.
BOOL IsMcDecoderRegistered();
// The merit in a filter's "FilterData" registry value (its second 32-bit word), 0 when it
// cannot be read.
DWORD GetFilterMerit(HKEY hive, const wchar_t* key);
// The size of a registry value, 1 when it cannot be asked.
DWORD GetRegValueSize(const wchar_t* valueName, const wchar_t* key, HKEY hive);

}  // namespace mpegenc
