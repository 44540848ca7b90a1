/*
 * Decides which decoder filters a DirectShow graph may use while it connects itself, and loads the
 * settings that steer the decision. ReadSettings turns the ini values into two flags, and
 * SelectedFilter consults them for each candidate moniker. A candidate is judged by its friendly
 * name, then by its class id, and last by the pin types in its FilterData. When one of these
 * cannot be read, that check is passed over and does not count against the candidate.
 */
#include "encoder/source/grab_policy.h"

#include <cstring>
#include <cwctype>
#include <vector>

#include "pixel/filtermerit.h"
#include "platform/com/oleauto.h"
#include "platform/kernel/module.h"
#include "platform/registry/privprofile.h"

namespace mpegenc {

namespace {

// Decoders that are never used for grabbing.
constexpr GUID kRefusedClasses[] = {
    {0x0F40E1E5, 0x4F79, 0x4988, {0xB1, 0xA9, 0xCC, 0x98, 0x79, 0x4E, 0x6B, 0x55}},
    {0x25598261, 0xC8E7, 0x11D3, {0xB2, 0x6D, 0x00, 0x90, 0x27, 0x52, 0xC7, 0xB4}},
    {0xCB51EFC1, 0x40D6, 0x11D3, {0xB2, 0x65, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0xCB51EFC2, 0x40D6, 0x11D3, {0xB2, 0x65, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0xCB51EFC6, 0x40D6, 0x11D3, {0xB2, 0x65, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0x272D77A0, 0xA852, 0x4851, {0xAD, 0xA4, 0x90, 0x91, 0xFE, 0xAD, 0x4C, 0x86}},
    {0xEA94B3E2, 0xCBEC, 0x11D2, {0xB2, 0x61, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
};
// Decoders accepted without looking at the types they take.
constexpr GUID kTrustedClasses[] = {
    {0xCB4EFD83, 0x3979, 0x4425, {0x9A, 0x1A, 0xEB, 0x09, 0xD8, 0x90, 0x80, 0xC2}},
    FilterInfo::kMcVideoDecoder,
    FilterInfo::kMcSplitter,
    FilterInfo::kMcAudioDecoder,
};

bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b) {
    const size_t n = std::wcslen(b);
    // Equal lengths are settled first, so the loop can index both strings with one counter.
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

template <size_t N>
bool OneOf(const GUID& id, const GUID (&list)[N]) {
    for (const GUID& g : list)
        if (g == id) return true;
    return false;
}

// Reads a property as a string; the byte form is how binary values travel in this layer.
bool ReadBag(IPropertyBag* bag, const wchar_t* name, std::wstring* text, std::vector<BYTE>* bytes) {
    // Only a non-null BSTR counts as success. Any other variant type returns false and leaves the
    // outputs untouched.
    VARIANT v;
    VariantInit(&v);
    if (FAILED(bag->Read(name, &v, nullptr))) return false;
    bool ok = false;
    if (v.vt == VT_BSTR && v.bstrVal) {
        // The length comes from the BSTR itself and not from a terminator, so embedded zeros
        // survive. That matters for the byte form, where binary data may hold zeros anywhere.
        if (text) text->assign(v.bstrVal, SysStringLen(v.bstrVal));
        if (bytes) {
            const BYTE* p = reinterpret_cast<const BYTE*>(v.bstrVal);
            bytes->assign(p, p + SysStringByteLen(v.bstrVal));
        }
        ok = true;
    }
    VariantClear(&v);
    return ok;
}

// The MPEG-2 rule: a filter taking MPEG-2 video or audio is used only when it also takes
// MPEG-2 audio and AC-3 (a combined decoder); anything else is left to other decoders.
bool PassesMpeg2Rule(const std::vector<BYTE>& filterData) {
    // Every early exit here returns true: no data, no filter mapper or unparsable data means there
    // is no ground for refusal.
    if (filterData.empty()) return true;
    IAMFilterData* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IAMFilterData,
                                reinterpret_cast<void**>(&mapper))))
        return true;
    BYTE* block = nullptr;
    std::vector<BYTE> data = filterData;
    HRESULT hr = mapper->ParseFilterData(data.data(), static_cast<ULONG>(data.size()), &block);
    mapper->Release();
    if (FAILED(hr) || !block) return true;
    // The parsed block begins with a pointer to the REGFILTER2, hence the extra dereference. The
    // structure is read through the block, so the block is freed only after the pins have been
    // classified.
    const REGFILTER2* rf2 = *reinterpret_cast<REGFILTER2**>(block);
    bool video = false, audio = false, ac3 = false;
    // Gathers the flags over all input pins together, so video on one pin and AC-3 on another
    // count as one combined decoder. DVD LPCM counts as audio too.
    auto classify = [&](const REGPINTYPES* types, UINT n) {
        for (UINT t = 0; t < n; ++t) {
            if (!types[t].clsMinorType) continue;
            const GUID& sub = *types[t].clsMinorType;
            if (sub == MEDIASUBTYPE_MPEG2_PROGRAM || sub == MEDIASUBTYPE_MPEG2_VIDEO) video = true;
            if (sub == MEDIASUBTYPE_MPEG2_AUDIO || sub == MEDIASUBTYPE_DVD_LPCM_AUDIO) audio = true;
            if (sub == MEDIASUBTYPE_DOLBY_AC3) ac3 = true;
        }
    };
    // Version 1 marks output pins with a BOOL and version 2 with a flag bit, so each needs its own
    // loop. Another version leaves all three flags false and the filter passes.
    if (rf2 && rf2->dwVersion == 1) {
        for (ULONG i = 0; i < rf2->cPins; ++i)
            if (!rf2->rgPins[i].bOutput) classify(rf2->rgPins[i].lpMediaType, rf2->rgPins[i].nMediaTypes);
    } else if (rf2 && rf2->dwVersion == 2) {
        for (ULONG i = 0; i < rf2->cPins2; ++i)
            if (!(rf2->rgPins2[i].dwFlags & REG_PINFLAG_B_OUTPUT))
                classify(rf2->rgPins2[i].lpMediaType, rf2->rgPins2[i].nMediaTypes);
    }
    CoTaskMemFree(block);
    // A filter for AC-3 alone passes here, since it takes neither MPEG-2 video nor audio. Video
    // alone gives audio = false and is refused below; video, audio and AC-3 together pass.
    if (!video && !audio) return true;
    return audio && ac3;
}

}  // namespace

std::wstring GrabSettingsPath() {
    wchar_t exe[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // A return value of MAX_PATH means the name was cut off. It is then treated as empty, and the
    // result is the bare ini name without a folder.
    std::wstring path(exe, n < MAX_PATH ? n : 0);
    const size_t slash = path.find_last_of(L"\\/");
    path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    return path + L"mpegencoder.ini";
}

GrabSettings ReadGrabSettings(const std::wstring& iniPath) {
    GrabSettings s;
    const wchar_t* ini = iniPath.c_str();
    s.selectFilter = static_cast<int>(GetPrivateProfileIntW(L"settings", L"selectfilter", 1, ini));
    s.mcMpeg2Dec = static_cast<int>(GetPrivateProfileIntW(L"settings", L"mcmpeg2dec", 0, ini));
    wchar_t folder[260] = {};
    GetPrivateProfileStringW(L"dbg", L"grfpath", L"", folder, 260, ini);
    s.graphFolder = folder;
    if (!s.graphFolder.empty() && s.graphFolder.back() != L'\\') s.graphFolder += L'\\';
    return s;
}

void GraphBuilderCB::ReadSettings(const std::wstring& iniPath) {
    const GrabSettings s = ReadGrabSettings(iniPath);
    m_selectFilter = s.selectFilter;
    // The registration check comes last, so it runs only when both settings ask for the rule.
    m_mpeg2Decoder = (s.mcMpeg2Dec != 0 && s.selectFilter != 0 && IsMcDecoderRegistered()) ? 1 : 0;
}

HRESULT GraphBuilderCB::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMGraphBuilderCallback || riid == IID_IUnknown) {
        *ppv = static_cast<IAMGraphBuilderCallback*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG GraphBuilderCB::AddRef() { return static_cast<ULONG>(__atomic_add_fetch(&m_ref, 1, __ATOMIC_ACQ_REL)); }

ULONG GraphBuilderCB::Release() {
    // The result is kept in a local because the object may be gone by the return. A Release
    // without a matching AddRef gives -1, which also deletes the object and is reported as 0.
    const long left = __atomic_sub_fetch(&m_ref, 1, __ATOMIC_ACQ_REL);
    if (left <= 0) delete this;
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

HRESULT GraphBuilderCB::SelectedFilter(IMoniker* moniker) {
    if (m_selectFilter == 0 || !moniker) return S_OK;
    IPropertyBag* bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag)
        return S_OK;
    HRESULT result = S_OK;
    std::wstring name;
    // Names come first because a refusal here spares creating the filter. The whole names ignore
    // case, while the two vendor fragments match anywhere in the name but are case-sensitive.
    if (ReadBag(bag, L"FriendlyName", &name, nullptr)) {
        if (EqualsIgnoringCase(name, L"MainConcept Color Space Converter") ||
            EqualsIgnoringCase(name, L"Ligos MPEG Video Decoder") ||
            EqualsIgnoringCase(name, L"Ligos MPEG Video Decoder (DVR)") ||
            name.find(L"Sonic") != std::wstring::npos || name.find(L"Inter Video") != std::wstring::npos)
            result = E_NOINTERFACE;
    }
    if (result == S_OK) {
        IBaseFilter* filter = nullptr;
        CLSID id{};
        bool haveClass = false;
        // The class id is asked of a live instance, which is released at once. If the filter
        // cannot be created, haveClass stays false and neither the class lists nor the MPEG-2 rule
        // applies.
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
            filter) {
            haveClass = SUCCEEDED(filter->GetClassID(&id));
            filter->Release();
        }
        if (haveClass && OneOf(id, kRefusedClasses)) {
            result = E_NOINTERFACE;
        } else if (haveClass && !OneOf(id, kTrustedClasses) && m_mpeg2Decoder) {
            std::vector<BYTE> data;
            // The result is not checked: a missing FilterData leaves the vector empty, which
            // PassesMpeg2Rule accepts.
            ReadBag(bag, L"FilterData", nullptr, &data);
            if (!PassesMpeg2Rule(data)) result = E_NOINTERFACE;
        }
    }
    bag->Release();
    return result;
}

DWORD GetRegValueSize(const wchar_t* valueName, const wchar_t* key, HKEY hive) {
    return FilterInfo().GetRegValueSize(valueName, key, hive);
}

DWORD GetFilterMerit(HKEY hive, const wchar_t* key) { return FilterInfo().GetFilterMerit(hive, key); }

// The program's decoder policy counts the decoders by the same rule.
BOOL IsMcDecoderRegistered() { return FilterInfo::McDecodersUsable(); }

}  // namespace mpegenc
