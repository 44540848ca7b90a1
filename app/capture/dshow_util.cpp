#include "app/capture/dshow_util.h"

namespace {

// Calls `visit` for every pin of the direction until it returns true; the pin handed to
// `visit` is released afterwards unless `visit` takes it (sets it to null).
template <class Visit>
HRESULT ForEachPin(IBaseFilter* filter, PIN_DIRECTION direction, Visit visit)
{
    if (!filter) return E_POINTER;
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        bool stop = false;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) stop = visit(pin);
        if (pin) pin->Release();
        if (stop) break;
    }
    pins->Release();
    return S_OK;
}

}  // namespace

IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction)
{
    return FindPinByIndex(filter, direction, 0);
}

IPin* FindPinByIndex(IBaseFilter* filter, PIN_DIRECTION direction, int n)
{
    IPin* found = nullptr;
    int index = 0;
    ForEachPin(filter, direction, [&](IPin*& pin) {
        if (index++ != n) return false;
        found = pin;
        pin = nullptr;
        return true;
    });
    return found;
}

HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = ForEachPin(filter, direction, [&](IPin*& pin) {
        IPin* other = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&other))) {
            other->Release();
            return false;
        }
        *out = pin;
        pin = nullptr;
        return true;
    });
    if (FAILED(hr)) return hr;
    return *out ? S_OK : E_FAIL;
}

HRESULT AddFilterByClsid(IGraphBuilder* graph, REFCLSID clsid, LPCWSTR name, IBaseFilter** filter)
{
    if (!graph || !filter) return E_POINTER;
    *filter = nullptr;
    IBaseFilter* created = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&created));
    if (FAILED(hr)) return hr;
    hr = graph->AddFilter(created, name);
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *filter = created;
    return hr;
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* dest)
{
    if (!graph || !source || !dest) return E_POINTER;
    IPin* out = nullptr;
    IPin* in = nullptr;
    HRESULT hr = GetUnconnectedPin(source, PINDIR_OUTPUT, &out);
    if (FAILED(hr)) return hr;
    hr = GetUnconnectedPin(dest, PINDIR_INPUT, &in);
    if (SUCCEEDED(hr)) hr = graph->Connect(out, in);
    SafeRelease(in);
    SafeRelease(out);
    return hr;
}
