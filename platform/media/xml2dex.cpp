// The graph dump of the timeline converter, and the registration of the timeline classes
// and of the installed effects and transitions in the video effect categories.
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/kernel/path.h"
#include "platform/media/dxtrans.h"
#include "platform/media/timeline_render.h"
#include "platform/registry/registry.h"

namespace plat::media {
namespace {

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

std::string TypeText(const AM_MEDIA_TYPE& mt) {
    std::string s = Narrow(GuidString(mt.majortype)) + " " + Narrow(GuidString(mt.subtype));
    if (const BITMAPINFOHEADER* bih = VideoHeader(mt))
        s += " " + std::to_string(bih->biWidth) + "x" + std::to_string(bih->biHeight) + "x" +
             std::to_string(bih->biBitCount);
    if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= 16) {
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        s += " " + std::to_string(wfx->nSamplesPerSec) + "Hz " + std::to_string(wfx->nChannels) +
             "ch " + std::to_string(wfx->wBitsPerSample) + "bit";
    }
    return s;
}

class CXml2Dex : public plat::ComObject<IXml2Dex> {
public:
    // One line per filter (its name and class), one per pin (direction, name, and the
    // connection with its type).
    HRESULT WriteGrfFile(IUnknown* graphUnknown, BSTR fileName) override {
        if (!graphUnknown || !fileName) return E_POINTER;
        IFilterGraph* graph = nullptr;
        HRESULT hr =
            graphUnknown->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&graph));
        if (FAILED(hr)) return hr;
        std::string text = "FILTERGRAPH\n";
        IEnumFilters* filters = nullptr;
        if (SUCCEEDED(graph->EnumFilters(&filters))) {
            IBaseFilter* f = nullptr;
            while (filters->Next(1, &f, nullptr) == S_OK) {
                FILTER_INFO fi{};
                f->QueryFilterInfo(&fi);
                if (fi.pGraph) fi.pGraph->Release();
                CLSID clsid{};
                f->GetClassID(&clsid);
                text += "FILTER \"" + Narrow(fi.achName) + "\" " + Narrow(GuidString(clsid)) + "\n";
                IEnumPins* pins = nullptr;
                if (SUCCEEDED(f->EnumPins(&pins))) {
                    IPin* p = nullptr;
                    while (pins->Next(1, &p, nullptr) == S_OK) {
                        PIN_INFO pi{};
                        p->QueryPinInfo(&pi);
                        if (pi.pFilter) pi.pFilter->Release();
                        text += std::string(pi.dir == PINDIR_INPUT ? "  IN  \"" : "  OUT \"") +
                                Narrow(pi.achName) + "\"";
                        IPin* peer = nullptr;
                        if (pi.dir == PINDIR_OUTPUT && SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
                            PIN_INFO qi{};
                            peer->QueryPinInfo(&qi);
                            FILTER_INFO qf{};
                            if (qi.pFilter) {
                                qi.pFilter->QueryFilterInfo(&qf);
                                if (qf.pGraph) qf.pGraph->Release();
                                qi.pFilter->Release();
                            }
                            AM_MEDIA_TYPE mt{};
                            p->ConnectionMediaType(&mt);
                            text += " -> \"" + Narrow(qf.achName) + "\" \"" + Narrow(qi.achName) +
                                    "\" " + TypeText(mt);
                            FreeMediaType(mt);
                            peer->Release();
                        }
                        text += "\n";
                        p->Release();
                    }
                    pins->Release();
                }
                f->Release();
            }
            filters->Release();
        }
        graph->Release();
        std::string path = plat::ToNativePath(std::wstring_view(fileName, SysStringLen(fileName)));
        std::FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (!out) return STG_E_INVALIDPARAMETER;
        bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        ok = std::fclose(out) == 0 && ok;
        return ok ? S_OK : E_FAIL;
    }
};

struct BuiltinFx {
    const GUID* clsid;
    const wchar_t* name;
    bool transition;
};
const BuiltinFx kBuiltinFx[] = {
    {&CLSID_DxtFade, L"Fade", true},
    {&CLSID_DxtWipeRight, L"Wipe Right", true},
    {&CLSID_DxtWipeDown, L"Wipe Down", true},
    {&CLSID_DxtSlideLeft, L"Slide Left", true},
    {&CLSID_DxtIris, L"Iris", true},
    {&CLSID_DxtBarnDoor, L"Barn Door", true},
    {&CLSID_DxtKey, L"Key", true},
    {&CLSID_DxtCompositor, L"Compositor", true},
    {&CLSID_DxtAlphaSetter, L"Alpha Setter", false},
};

plat::DeviceDescription FxDevice(REFCLSID category, REFCLSID clsid, const std::wstring& name) {
    plat::DeviceDescription d;
    d.displayName = L"@device:sw:" + GuidString(category) + L"\\" + GuidString(clsid);
    d.clsid = clsid;
    d.properties = {plat::StringProperty(L"FriendlyName", name),
                    plat::StringProperty(L"guid", GuidString(clsid))};
    return d;
}

// Classes registered as image transforms (Implemented Categories of the class key).
void ListRegisteredTransforms(std::vector<plat::DeviceDescription>& out) {
    HKEY classes = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS) return;
    const std::wstring cat = L"\\Implemented Categories\\" + GuidString(CATID_DXImageTransform);
    for (DWORD i = 0;; ++i) {
        wchar_t name[64];
        DWORD len = 64;
        if (RegEnumKeyExW(classes, i, name, &len, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY key = nullptr;
        if (RegOpenKeyExW(classes, (std::wstring(name) + cat).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            continue;
        RegCloseKey(key);
        CLSID clsid;
        if (FAILED(CLSIDFromString(name, &clsid))) continue;
        wchar_t friendly[256] = L"";
        LONG size = sizeof(friendly);
        RegQueryValueW(classes, name, friendly, &size);
        out.push_back(FxDevice(CLSID_VideoEffects1Category, clsid, friendly[0] ? friendly : name));
    }
    RegCloseKey(classes);
}

}  // namespace

HRESULT CreateXml2Dex(REFIID riid, void** ppv) {
    return plat::CreateComObject<CXml2Dex>(riid, ppv);
}

void RegisterTimelineClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::RegisterComClass(CLSID_AMTimeline, CreateTimeline);
        plat::RegisterComClass(CLSID_RenderEngine, [](REFIID riid, void** ppv) {
            EnsureRegistered();
            return CreateRenderEngine(riid, ppv);
        });
        plat::RegisterComClass(CLSID_PropertySetter, CreatePropertySetter);
        plat::RegisterComClass(CLSID_Xml2Dex, CreateXml2Dex);
        plat::AddDeviceProvider(
            CLSID_VideoEffects2Category, [](std::vector<plat::DeviceDescription>& out) {
                for (const BuiltinFx& b : kBuiltinFx)
                    if (b.transition)
                        out.push_back(FxDevice(CLSID_VideoEffects2Category, *b.clsid, b.name));
            });
        plat::AddDeviceProvider(
            CLSID_VideoEffects1Category, [](std::vector<plat::DeviceDescription>& out) {
                for (const BuiltinFx& b : kBuiltinFx)
                    if (!b.transition)
                        out.push_back(FxDevice(CLSID_VideoEffects1Category, *b.clsid, b.name));
                ListRegisteredTransforms(out);
            });
    });
}

}  // namespace plat::media
