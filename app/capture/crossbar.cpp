// Crossbar routing, and the capture graph's analog members: listing the inputs of an analog
// device, picking the input when a device opens, and the TV tuner.
#include "app/capture/crossbar.h"

#include <cwchar>

#include "app/base/registered_messages.h"
#include "app/capture/capture_graph.h"
#include "app/capture/dshow_util.h"

void ConnectorTypeName(long type, wchar_t* buffer, int length)
{
    static const struct {
        long type;
        const wchar_t* name;
    } kNames[] = {
        {1, L"Video Tuner"},        {2, L"Video Composite"},       {3, L"Video SVideo"},
        {4, L"Video RGB"},          {5, L"Video YRYBY"},           {6, L"Video SerialDigital"},
        {7, L"Video ParallelDigital"}, {8, L"Video SCSI"},         {9, L"Video AUX"},
        {10, L"Video 1394"},        {11, L"Video USB"},            {12, L"Video Decoder"},
        {13, L"Video Encoder"},     {4096, L"Audio Tuner"},        {4097, L"Audio Line"},
        {4098, L"Audio Mic"},       {4099, L"Audio AESDigital"},   {4100, L"Audio SPDIFDigital"},
        {4101, L"Audio SCSI"},      {4102, L"Audio AUX"},          {4103, L"Audio 1394"},
        {4104, L"Audio USB"},       {4105, L"Audio Decoder"},
    };
    // With no room for even the NUL, nothing is written.
    if (!buffer || length <= 0) return;
    const wchar_t* name = L"Unknown";
    for (const auto& n : kNames)
        if (n.type == type) name = n.name;
    // wcsncpy adds no NUL when the name fills the space, hence the explicit one below. A length of
    // 6 turns "Video Tuner" into "Video".
    std::wcsncpy(buffer, name, static_cast<size_t>(length - 1));
    buffer[length - 1] = 0;
}

// ---- CrossbarRouter ----------------------------------------------------------------------------

CrossbarRouter::CrossbarRouter(IPin* startingPin) : m_pStartingPin(startingPin)
{
    // The result is not needed: a pin with no crossbar in front of it leaves the routing list
    // empty, which GetRouteCount reports as 0.
    if (startingPin) BuildRoutes(startingPin, &m_root, 0);
}

CrossbarRouter::~CrossbarRouter()
{
    for (INT_PTR i = 0; i < m_routingList.GetSize(); ++i) {
        CrossbarRoute* links = m_routingList[i];
        // Each saved route is one array that owns a crossbar reference per link. Element 0 is the
        // connector end and has the greatest depth, so its nDepth is also the last valid index.
        for (long k = 0; k <= links[0].nDepth; ++k) SafeRelease(links[k].pCrossbar);
        delete[] links;
    }
    m_routingList.RemoveAll();
}

HRESULT CrossbarRouter::GetRouteCount(long* count) const
{
    if (!count) return E_POINTER;
    *count = static_cast<long>(m_routingList.GetSize());
    return S_OK;
}

// Element 0 of a route is the crossbar farthest from the device, so its input type is that of the
// physical connector.
HRESULT CrossbarRouter::GetInputType(int route, long* type) const
{
    if (!type) return E_POINTER;
    if (route < 0 || route >= m_routingList.GetSize()) return E_FAIL;
    *type = m_routingList[route][0].nInputType;
    return S_OK;
}

HRESULT CrossbarRouter::GetInputName(int route, wchar_t* buffer, int length) const
{
    long type = 0;
    HRESULT hr = GetInputType(route, &type);
    if (FAILED(hr)) return hr;
    ConnectorTypeName(type, buffer, length);
    return S_OK;
}

HRESULT CrossbarRouter::SelectRoute(int route)
{
    if (route < 0 || route >= m_routingList.GetSize()) return E_FAIL;
    CrossbarRoute* links = m_routingList[route];
    HRESULT hr = S_OK;
    // For a route through two crossbars links[0].nDepth is 1, so k runs over 0 (at the connector)
    // and 1 (at the device).
    for (long k = 0; k <= links[0].nDepth; ++k) {
        const CrossbarRoute& link = links[k];
        hr = link.pCrossbar->Route(link.nOutputIndex, link.nInputIndex);
        // Audio is switched only if both sides have a paired pin; -1 on either side means there is
        // nothing to pair.
        if (link.nRelatedOutput != -1 && link.nRelatedInput != -1)
            hr = link.pCrossbar->Route(link.nRelatedOutput, link.nRelatedInput);
    }
    m_nCurrentRoute = route;
    return hr;
}

// Walks upstream depth first. It finds the crossbar feeding `pin`, tries each of its video inputs
// in `link`, and calls itself on that input's pin one level deeper. It returns 1 when no crossbar
// lies above a pin reached through another crossbar, which tells the caller that its input is a
// connector. It returns E_FAIL when the device itself has no crossbar in front, and 0 once a
// crossbar has been worked through.
HRESULT CrossbarRouter::BuildRoutes(IPin* pin, CrossbarRoute* link, long depth)
{
    IPin* up = nullptr;
    if (FAILED(pin->ConnectedTo(&up)) || !up) return depth > 0 ? 1 : E_FAIL;
    PIN_INFO info{};
    IAMCrossbar* crossbar = nullptr;
    // A connected filter that is not a crossbar, such as a tuner, ends the chain just as an
    // unconnected pin does.
    if (FAILED(up->QueryPinInfo(&info)) || !info.pFilter ||
        FAILED(info.pFilter->QueryInterface(IID_IAMCrossbar, reinterpret_cast<void**>(&crossbar)))) {
        // QueryPinInfo hands out a reference on the filter, which has to be given back on this
        // path as well.
        if (info.pFilter) info.pFilter->Release();
        up->Release();
        return depth > 0 ? 1 : E_FAIL;
    }
    long outputs = 0, inputs = 0;
    crossbar->get_PinCounts(&outputs, &inputs);
    // The crossbar's pins by direction, in enumeration order.
    CArray<IPin*, IPin*> inPins;
    // Crossbar calls number inputs and outputs separately, so o counts output pins only. If `up`
    // is the second output met, outputIndex becomes 1.
    long outputIndex = -1, o = 0;
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(info.pFilter->EnumPins(&pins))) {
        IPin* p = nullptr;
        while (pins->Next(1, &p, nullptr) == S_OK) {
            PIN_DIRECTION d;
            p->QueryDirection(&d);
            if (d == PINDIR_INPUT) {
                // Input pins keep their enumeration reference, because the recursion below starts
                // from them; they are released after the loop.
                inPins.Add(p);
                continue;
            }
            if (p == up) outputIndex = o;
            ++o;
            p->Release();
        }
        pins->Release();
    }
    long relatedOutput = -1, outputType = 0;
    crossbar->get_CrossbarPinInfo(FALSE, outputIndex, &relatedOutput, &outputType);
    // The index addresses both the crossbar's own pin table and the collected pins, so it must
    // stay within both counts.
    for (long i = 0; i < inputs && i < inPins.GetSize(); ++i) {
        long relatedInput = -1, inputType = 0;
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, i, &relatedInput, &inputType))) continue;
        // Audio connector types start at this value. They get no route of their own but are
        // switched as the related pins of a video input.
        if (inputType >= PhysConn_Audio_Tuner) continue;
        // CanRoute answers "no" with S_FALSE, which SUCCEEDED would accept, so the test is for
        // S_OK exactly.
        if (crossbar->CanRoute(outputIndex, i) != S_OK) continue;
        // The same link is refilled for each input, which is why SaveRoute has to copy it.
        link->nInputIndex = i;
        link->nOutputIndex = outputIndex;
        link->nRelatedInput = relatedInput;
        link->nRelatedOutput = relatedOutput;
        link->pCrossbar = crossbar;
        link->nInputType = inputType;
        link->nOutputType = outputType;
        link->nDepth = depth;
        auto* upstream = new CrossbarRoute{};
        upstream->pDownstream = link;
        link->pUpstream = upstream;
        // The deeper call saves the routes that pass through further crossbars itself and returns
        // 0, so this level saves only inputs where the chain ends.
        const HRESULT end = BuildRoutes(inPins[i], upstream, depth + 1);
        delete upstream;
        link->pUpstream = nullptr;
        // The chain ends upstream of this input: a physical connector.
        if (end == 1) SaveRoute(link);
    }
    for (INT_PTR i = 0; i < inPins.GetSize(); ++i) inPins[i]->Release();
    // Drops only this call's reference; saved routes hold their own.
    crossbar->Release();
    info.pFilter->Release();
    up->Release();
    return 0;
}

// Copies the chain from the connector end down to the device into one array. A link at depth 1
// gives two elements: links[0] is that link and links[1] the depth 0 link next to the device.
void CrossbarRouter::SaveRoute(CrossbarRoute* link)
{
    const long count = link->nDepth + 1;
    auto* links = new CrossbarRoute[count];
    const CrossbarRoute* from = link;
    for (long k = 0; k < count && from; ++k, from = from->pDownstream) {
        links[k] = *from;
        // The reference keeps the crossbar alive after BuildRoutes releases its own; the
        // destructor gives it back.
        if (links[k].pCrossbar) links[k].pCrossbar->AddRef();
    }
    // The copied pointers still lead to the working links, which are reused or deleted during the
    // walk, so they are redirected into the array.
    for (long k = 0; k < count; ++k) {
        links[k].pUpstream = k > 0 ? &links[k - 1] : nullptr;
        links[k].pDownstream = k + 1 < count ? &links[k + 1] : nullptr;
    }
    m_routingList.Add(links);
}

// ---- the capture graph's analog inputs ------------------------------------------------------------

int CCaptureGraph::FindCrossbar(IBaseFilter* captureFilter)
{
    DestroyCrossbar();
    if (!captureFilter) return -1;
    IEnumPins* pins = nullptr;
    if (FAILED(captureFilter->EnumPins(&pins))) return -1;
    bool sawInput = false;
    IPin* pin = nullptr;
    // The crossbar test comes before Next, so no further pin is fetched, and left unreleased, once
    // the router exists.
    while (!m_pCrossbar && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_INPUT) {
            sawInput = true;
            IKsPropertySet* ks = nullptr;
            GUID category = GUID_NULL;
            DWORD got = 0;
            if (SUCCEEDED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&ks)))) {
                if (SUCCEEDED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                      sizeof(category), &got)) &&
                    category == PIN_CATEGORY_ANALOGVIDEOIN) {
                    m_pCrossbar = new CrossbarRouter(pin);
                    long count = 0;
                    m_pCrossbar->GetRouteCount(&count);
                    m_nRouteCount = static_cast<int>(count);
                }
                ks->Release();
            }
        }
        pin->Release();
    }
    pins->Release();
    if (m_nRouteCount >= 1) return 1;
    return sawInput ? 0 : -1;
}

// Lists the inputs of one analog device by putting its filter into the graph for a short time.
// Returns FindCrossbar's result, or -1 when the filter cannot be bound, added or asked for a
// stream configuration. One device list entry is added per route, with the route's index.
int CCaptureGraph::ScanAnalogInputs(IMoniker* moniker, LPCWSTR friendlyName, LPCWSTR devicePath)
{
    if (!moniker || !m_pGraph || !m_pBuilder) return -1;
    IBaseFilter* filter = nullptr;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        return -1;
    if (FAILED(m_pGraph->AddFilter(filter, L"Analog Capture"))) {
        filter->Release();
        return -1;
    }
    IAMStreamConfig* config = nullptr;
    // This search must come before FindCrossbar, because it is what brings the upstream crossbars
    // into the graph. The interface it finds is not used further, only released.
    if (FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, filter, IID_IAMStreamConfig,
                                         reinterpret_cast<void**>(&config))) &&
        FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter, IID_IAMStreamConfig,
                                         reinterpret_cast<void**>(&config)))) {
        m_pGraph->RemoveFilter(filter);
        filter->Release();
        return -1;
    }
    const int result = FindCrossbar(filter);
    if (result == 1 && m_pDeviceList) {
        for (int i = 0; i < m_nRouteCount; ++i) {
            wchar_t connector[kCaptureNameLength] = {};
            if (SUCCEEDED(m_pCrossbar->GetInputName(i, connector, kCaptureNameLength)))
                m_pDeviceList->Add(
                    NewCaptureDeviceEntry(friendlyName, connector, devicePath, CAPTURE_ENTRY_CROSSBAR_INPUT, i));
        }
    }
    // The crossbars and tuners added for the search leave the graph again.
    if (result != -1) RemoveUpstream(filter);
    SafeRelease(config);
    // Removing the filter breaks its pin connections, so upstream filters have to be dealt with
    // before this.
    m_pGraph->RemoveFilter(filter);
    filter->Release();
    DestroyCrossbar();
    return result;
}

// A given name buffer must hold kCaptureNameLength characters.
void CCaptureGraph::SwitchRoute(int route, wchar_t* nameBuffer)
{
    if (!m_pCrossbar) return;
    if (nameBuffer) m_pCrossbar->GetInputName(route, nameBuffer, kCaptureNameLength);
    m_pCrossbar->SelectRoute(route);
}

// Used when a tuner input offers no tuner interface: takes its entry out of the device list, tells
// the owner, and switches to route 0, whose name replaces the one in nameBuffer.
void CCaptureGraph::FallBackFromTuner(int route, wchar_t* nameBuffer)
{
    wchar_t connector[kCaptureNameLength] = {};
    m_pCrossbar->GetInputName(route, connector, kCaptureNameLength);
    if (m_pDeviceList) {
        for (INT_PTR i = 0; i < m_pDeviceList->GetSize() && i < m_nRouteCount; ++i) {
            CaptureDeviceEntry* entry = m_pDeviceList->GetAt(i);
            if (entry->nRouteIndex == route && std::wcscmp(entry->szInputName, connector) == 0) {
                // The entry leaves the list before it is deleted and before the owner is told, so
                // the window never receives a list with a dead pointer.
                m_pDeviceList->RemoveAt(i);
                delete entry;
                if (m_pOwner) m_pOwner->NotifyDeviceList();
                break;
            }
        }
    }
    SwitchRoute(0, nameBuffer);
    FindTunerInterfaces();
}

// Prefers the first tuner input and otherwise takes route 0. With composite, S-Video and tuner as
// routes 0 to 2 it chooses 2 and returns 1; without the tuner it chooses 0 and returns 0. With no
// routes both are -1.
int CCaptureGraph::SelectFirstInput(wchar_t* nameBuffer, int* route)
{
    int chosen = -1, result = -1;
    if (m_pCrossbar && m_nRouteCount > 0) {
        chosen = 0;
        result = 0;
        for (int i = 0; i < m_nRouteCount; ++i) {
            long type = 0;
            if (SUCCEEDED(m_pCrossbar->GetInputType(i, &type)) && type == PhysConn_Video_Tuner) {
                chosen = i;
                result = 1;
                break;
            }
        }
        SwitchRoute(chosen, nameBuffer);
        if (result == 1) {
            if (FindTunerInterfaces()) {
                InitTuner();
            } else {
                FallBackFromTuner(chosen, nameBuffer);
                // Reports the route really switched to; the result stays 1.
                chosen = 0;
            }
        }
    }
    if (route) *route = chosen;
    return result;
}

// Switches to a remembered input. The name must match the connector now at that index, as the
// index alone could mean another input after a hardware change; on a mismatch route 0 is selected
// and -1 returned. A tuner gives 1, other inputs 0. The fallback may overwrite inputName, so it
// needs room for kCaptureNameLength characters.
int CCaptureGraph::SelectInput(wchar_t* inputName, int routeIndex)
{
    if (!m_pCrossbar) return -1;
    wchar_t connector[kCaptureNameLength] = {};
    if (!inputName || routeIndex < 0 || routeIndex >= m_nRouteCount ||
        FAILED(m_pCrossbar->GetInputName(routeIndex, connector, kCaptureNameLength)) ||
        std::wcscmp(connector, inputName) != 0) {
        m_pCrossbar->SelectRoute(0);
        return -1;
    }
    long type = 0;
    m_pCrossbar->GetInputType(routeIndex, &type);
    m_pCrossbar->SelectRoute(routeIndex);
    if (type != PhysConn_Video_Tuner) return 0;
    if (FindTunerInterfaces())
        InitTuner();
    else
        FallBackFromTuner(routeIndex, inputName);
    return 1;
}

// ---- the TV tuner -------------------------------------------------------------------------------------

BOOL CCaptureGraph::FindTunerInterfaces()
{
    if (!m_pBuilder || !m_pVideoCapture) return FALSE;
    // Earlier interfaces are released first, since the searches below overwrite both pointers.
    SafeRelease(m_pTuner);
    SafeRelease(m_pVideoDecoder);
    HRESULT hr = m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_pVideoCapture,
                                           IID_IAMTVTuner, reinterpret_cast<void**>(&m_pTuner));
    if (FAILED(hr))
        hr = m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVideoCapture, IID_IAMTVTuner,
                                       reinterpret_cast<void**>(&m_pTuner));
    if (FAILED(hr)) return FALSE;
    // The decoder is optional: without it the method still succeeds, and m_pVideoDecoder stays
    // null.
    if (FAILED(m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_pVideoCapture,
                                         IID_IAMAnalogVideoDecoder, reinterpret_cast<void**>(&m_pVideoDecoder))))
        m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVideoCapture,
                                  IID_IAMAnalogVideoDecoder, reinterpret_cast<void**>(&m_pVideoDecoder));
    return m_pTuner != nullptr;
}

// Needs FindTunerInterfaces to have succeeded. Reads the tuner's present state and passes it to
// the decoder, the owner and the owner's window.
BOOL CCaptureGraph::InitTuner()
{
    if (!m_pTuner) return FALSE;
    m_pTuner->put_InputType(0, TunerInputAntenna);
    long format = 0;
    // The decoder is set to the TV format the tuner reports, so that both work to the same
    // standard.
    if (SUCCEEDED(m_pTuner->get_TVFormat(&format)) && m_pVideoDecoder) m_pVideoDecoder->put_TVFormat(format);
    long channel = 0;
    m_pTuner->get_Channel(&channel, nullptr, nullptr);
    if (m_pOwner) m_pOwner->m_nTunerChannel = channel;
    long country = 0, space = 0;
    if (SUCCEEDED(m_pTuner->get_CountryCode(&country)) && SUCCEEDED(m_pTuner->get_TuningSpace(&space))) {
        if (m_pOwner) m_pOwner->LoadAutoTuneChannels(country, space);
        m_pTuner->put_CountryCode(country);
        if (m_pOwner && m_pOwner->m_hOwnerWnd)
            ::SendMessageW(m_pOwner->m_hOwnerWnd, UWM_TV_INFO_MESSAGE, static_cast<WPARAM>(channel), country);
    }
    return TRUE;
}

BOOL CCaptureGraph::GetChannel(long* channel)
{
    return m_pTuner && channel && m_pTuner->get_Channel(channel, nullptr, nullptr) == S_OK;
}

// Succeeds when both tuner calls return S_OK, whatever the signal value is; only then is the
// channel recorded.
BOOL CCaptureGraph::SetChannel(long channel)
{
    if (!m_pTuner) return FALSE;
    long signal = 0;
    if (m_pTuner->put_Channel(channel, -1, -1) != S_OK || m_pTuner->SignalPresent(&signal) != S_OK) return FALSE;
    m_nCurrentChannel = channel;
    return TRUE;
}

// Unlike SetChannel, this answers whether a signal is there and leaves m_nCurrentChannel alone.
// The signal stays 0, and the answer FALSE, if tuning returned a success code other than S_OK.
BOOL CCaptureGraph::TuneAndCheck(long channel)
{
    if (!m_pTuner) return FALSE;
    HRESULT hr = m_pTuner->put_Channel(channel, -1, -1);
    if (FAILED(hr)) return FALSE;
    long signal = 0;
    if (hr == S_OK) m_pTuner->SignalPresent(&signal);
    return signal != 0;
}

// On FALSE, country may already have been written, since the tuning space is read second.
BOOL CCaptureGraph::GetCountryAndSpace(long* country, long* tuningSpace)
{
    return m_pTuner && country && tuningSpace && SUCCEEDED(m_pTuner->get_CountryCode(country)) &&
           SUCCEEDED(m_pTuner->get_TuningSpace(tuningSpace));
}

BOOL CCaptureGraph::SetCountryCode(long country) { return m_pTuner && SUCCEEDED(m_pTuner->put_CountryCode(country)); }

BOOL CCaptureGraph::GetChannelRange(long* lowest, long* highest)
{
    return m_pTuner && lowest && highest && SUCCEEDED(m_pTuner->ChannelMinMax(lowest, highest));
}
