// The capture graph builder: output files, pins by category, interfaces up and down the
// graph, stream rendering and stream control.
#include <algorithm>
#include <vector>

#include "platform/media/capture_internal.h"

namespace plat::media {
namespace {

template <class T>
void ReleaseAll(std::vector<T*>& v) {
    for (T* p : v)
        if (p) p->Release();
    v.clear();
}

std::vector<IPin*> PinsOf(IBaseFilter* f, PIN_DIRECTION dir) {
    std::vector<IPin*> out;
    IEnumPins* e = nullptr;
    if (FAILED(f->EnumPins(&e))) return out;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == dir)
            out.push_back(p);
        else
            p->Release();
    }
    e->Release();
    return out;
}

bool PinHasType(IPin* pin, const GUID* type) {
    if (!type) return true;
    AM_MEDIA_TYPE mt{};
    if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
        bool match = mt.majortype == *type;
        FreeMediaType(mt);
        return match;
    }
    IEnumMediaTypes* e = nullptr;
    if (FAILED(pin->EnumMediaTypes(&e))) return false;
    AM_MEDIA_TYPE* t = nullptr;
    bool match = false;
    while (!match && e->Next(1, &t, nullptr) == S_OK) {
        match = t->majortype == *type;
        DeleteMediaType(t);
    }
    e->Release();
    return match;
}

bool PinMatches(IPin* pin, const GUID* category, const GUID* type, BOOL unconnected) {
    if (category && *category != GUID_NULL) {
        GUID c{};
        if (FAILED(PinCategoryOf(pin, &c)) || c != *category) return false;
    }
    if (!PinHasType(pin, type)) return false;
    if (unconnected) {
        IPin* other = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
            other->Release();
            return false;
        }
    }
    return true;
}

IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;
}

// Filters next to f in one direction (upstream: through its inputs).
std::vector<IBaseFilter*> Neighbours(IBaseFilter* f, bool upstream) {
    std::vector<IBaseFilter*> out;
    auto pins = PinsOf(f, upstream ? PINDIR_INPUT : PINDIR_OUTPUT);
    for (IPin* p : pins) {
        IPin* other = nullptr;
        if (SUCCEEDED(p->ConnectedTo(&other)) && other) {
            if (IBaseFilter* n = OwnerOf(other)) out.push_back(n);
            other->Release();
        }
    }
    ReleaseAll(pins);
    return out;
}

// Breadth first search for an interface on the filters beyond f.
HRESULT SearchFilters(IBaseFilter* f, bool upstream, REFIID riid, void** ppv) {
    std::vector<IBaseFilter*> seen{f}, queue = Neighbours(f, upstream);
    f->AddRef();
    HRESULT hr = E_NOINTERFACE;
    while (!queue.empty() && FAILED(hr)) {
        IBaseFilter* n = queue.front();
        queue.erase(queue.begin());
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) {
            n->Release();
            continue;
        }
        seen.push_back(n);
        hr = n->QueryInterface(riid, ppv);
        if (FAILED(hr)) {
            auto more = Neighbours(n, upstream);
            queue.insert(queue.end(), more.begin(), more.end());
        }
    }
    ReleaseAll(queue);
    ReleaseAll(seen);
    return hr;
}

class CCaptureGraphBuilder : public plat::ComObject<ICaptureGraphBuilder2> {
public:
    ~CCaptureGraphBuilder() override {
        if (graph_) graph_->Release();
    }
    HRESULT SetFiltergraph(IGraphBuilder* g) override {
        if (!g) return E_POINTER;
        if (graph_) return E_UNEXPECTED;
        graph_ = g;
        graph_->AddRef();
        return S_OK;
    }
    HRESULT GetFiltergraph(IGraphBuilder** pp) override {
        if (!pp) return E_POINTER;
        HRESULT hr = Graph();
        if (FAILED(hr)) return hr;
        *pp = graph_;
        graph_->AddRef();
        return S_OK;
    }
    HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** ppf,
                              IFileSinkFilter** ppSink) override {
        if (!type || !file) return E_POINTER;
        if (ppf) *ppf = nullptr;
        if (ppSink) *ppSink = nullptr;
        HRESULT hr = Graph();
        if (FAILED(hr)) return hr;
        IBaseFilter* mux = nullptr;
        const CLSID muxClass = *type == MEDIASUBTYPE_Avi ? CLSID_AviDest : *type;
        hr = CoCreateInstance(muxClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&mux));
        if (FAILED(hr)) return hr;
        hr = graph_->AddFilter(mux, *type == MEDIASUBTYPE_Avi ? L"AVI Mux" : L"Output");
        IFileSinkFilter* sink = nullptr;
        IBaseFilter* writer = nullptr;
        if (SUCCEEDED(hr) &&
            FAILED(mux->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)))) {
            // A multiplexer: a file writer behind it takes the file name.
            hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&writer));
            if (SUCCEEDED(hr)) hr = graph_->AddFilter(writer, L"File writer");
            if (SUCCEEDED(hr))
                hr = writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
            if (SUCCEEDED(hr)) {
                auto outs = PinsOf(mux, PINDIR_OUTPUT);
                auto ins = PinsOf(writer, PINDIR_INPUT);
                hr = outs.empty() || ins.empty() ? VFW_E_NOT_FOUND
                                                 : graph_->ConnectDirect(outs[0], ins[0], nullptr);
                ReleaseAll(outs);
                ReleaseAll(ins);
            }
        }
        if (SUCCEEDED(hr)) hr = sink->SetFileName(file, nullptr);
        if (FAILED(hr)) {
            if (writer) graph_->RemoveFilter(writer);
            graph_->RemoveFilter(mux);
            if (sink) sink->Release();
            if (writer) writer->Release();
            mux->Release();
            return hr;
        }
        if (writer) writer->Release();
        if (ppf)
            *ppf = mux;
        else
            mux->Release();
        if (ppSink)
            *ppSink = sink;
        else
            sink->Release();
        return S_OK;
    }
    HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* f, REFIID riid,
                          void** ppv) override {
        if (!f || !ppv) return E_POINTER;
        *ppv = nullptr;
        AddUpstream(f);
        const bool upOnly = category && *category == LOOK_UPSTREAM_ONLY;
        const bool downOnly = category && *category == LOOK_DOWNSTREAM_ONLY;
        if (!upOnly && !downOnly) {
            if (category) {
                IPin* pin = nullptr;
                if (SUCCEEDED(FindPin(f, PINDIR_OUTPUT, category, type, FALSE, 0, &pin))) {
                    HRESULT hr = pin->QueryInterface(riid, ppv);
                    pin->Release();
                    if (SUCCEEDED(hr)) return hr;
                }
            }
            if (SUCCEEDED(f->QueryInterface(riid, ppv))) return S_OK;
            if (!category) {
                for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
                    auto pins = PinsOf(f, d);
                    HRESULT hr = E_NOINTERFACE;
                    for (IPin* p : pins)
                        if (FAILED(hr)) hr = p->QueryInterface(riid, ppv);
                    ReleaseAll(pins);
                    if (SUCCEEDED(hr)) return hr;
                }
            }
        }
        if (!downOnly && SUCCEEDED(SearchFilters(f, true, riid, ppv))) return S_OK;
        if (!upOnly && SUCCEEDED(SearchFilters(f, false, riid, ppv))) return S_OK;
        return E_NOINTERFACE;
    }
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                         IBaseFilter* compressor, IBaseFilter* renderer) override {
        if (!source) return E_POINTER;
        HRESULT hr = Graph();
        if (FAILED(hr)) return hr;
        IPin* out = nullptr;
        if (FAILED(source->QueryInterface(IID_IPin, reinterpret_cast<void**>(&out)))) {
            IBaseFilter* f = nullptr;
            if (FAILED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f))))
                return E_INVALIDARG;
            AddUpstream(f);
            hr = FindPin(f, PINDIR_OUTPUT, category, type, TRUE, 0, &out);
            f->Release();
            if (FAILED(hr)) return hr;
        }
        for (IBaseFilter* next : {compressor, renderer}) {
            if (!next) continue;
            IPin* in = nullptr;
            hr = FindPin(next, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &in);
            if (SUCCEEDED(hr)) hr = graph_->Connect(out, in);
            if (in) in->Release();
            out->Release();
            out = nullptr;
            if (FAILED(hr)) return hr;
            if (next == compressor && renderer) {
                hr = FindPin(next, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, &out);
                if (FAILED(hr)) return hr;
            }
        }
        if (out) {
            if (compressor) {
                out->Release();
                return S_OK;
            }
            hr = graph_->Render(out);
            out->Release();
        }
        return hr;
    }
    HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* f,
                          REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                          WORD stopCookie) override {
        HRESULT hr = Graph();
        if (FAILED(hr)) return hr;
        std::vector<IBaseFilter*> filters;
        if (f) {
            f->AddRef();
            filters.push_back(f);
        } else {
            IEnumFilters* e = nullptr;
            if (SUCCEEDED(graph_->EnumFilters(&e))) {
                IBaseFilter* x = nullptr;
                while (e->Next(1, &x, nullptr) == S_OK) filters.push_back(x);
                e->Release();
            }
        }
        int controlled = 0;
        for (IBaseFilter* x : filters) {
            auto pins = PinsOf(x, PINDIR_OUTPUT);
            for (IPin* p : pins) {
                if (!PinMatches(p, category, type, FALSE)) continue;
                IAMStreamControl* sc = nullptr;
                if (FAILED(p->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&sc))))
                    continue;
                // No start time starts now; no stop time stops now; MAXLONGLONG is never.
                REFERENCE_TIME now = 0;
                sc->StartAt(start ? start : nullptr, startCookie);
                sc->StopAt(stop ? stop : &now, FALSE, stopCookie);
                sc->Release();
                ++controlled;
            }
            ReleaseAll(pins);
        }
        ReleaseAll(filters);
        return controlled ? S_OK : E_FAIL;
    }
    HRESULT AllocCapFile(LPCOLESTR, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyCaptureFile(LPOLESTR, LPOLESTR, int, void*) override { return E_NOTIMPL; }
    HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                    BOOL unconnected, int num, IPin** pp) override {
        if (!source || !pp) return E_POINTER;
        *pp = nullptr;
        IPin* asPin = nullptr;
        if (SUCCEEDED(source->QueryInterface(IID_IPin, reinterpret_cast<void**>(&asPin)))) {
            PIN_DIRECTION d;
            asPin->QueryDirection(&d);
            if (d == dir && PinMatches(asPin, category, type, unconnected) && num == 0) {
                *pp = asPin;
                return S_OK;
            }
            asPin->Release();
            return E_FAIL;
        }
        IBaseFilter* f = nullptr;
        if (FAILED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f))))
            return E_INVALIDARG;
        auto pins = PinsOf(f, dir);
        f->Release();
        for (IPin* p : pins) {
            if (!PinMatches(p, category, type, unconnected) || num-- > 0) continue;
            *pp = p;
            p->AddRef();
            break;
        }
        ReleaseAll(pins);
        return *pp ? S_OK : E_FAIL;
    }

private:
    HRESULT Graph() {
        if (graph_) return S_OK;
        return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph_));
    }
    void AddUpstream(IBaseFilter* f) {
        IUpstreamProvider* up = nullptr;
        if (graph_ &&
            SUCCEEDED(f->QueryInterface(IID_IUpstreamProvider, reinterpret_cast<void**>(&up)))) {
            up->AddUpstream(graph_);
            up->Release();
        }
    }
    IGraphBuilder* graph_ = nullptr;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv) {
    return plat::CreateComObject<CCaptureGraphBuilder>(riid, ppv);
}

}  // namespace plat::media
