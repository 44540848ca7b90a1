// Routes from a capture device's analog video input through the chain of crossbars in front
// of it to each physical connector, and switching one on (with its paired audio).
#pragma once

#include "platform/base/collections.h"
#include "platform/media/capture.h"

// The name of a physical connector type ("Video Tuner", "Audio Line", ... "Unknown"),
// copied into the buffer up to its length (in characters, the NUL included).
void ConnectorTypeName(long type, wchar_t* buffer, int length);

// One crossbar of a route.
struct CrossbarRoute {
    CrossbarRoute* pUpstream;    // toward the physical connector
    CrossbarRoute* pDownstream;  // toward the capture device
    long nInputIndex;
    long nOutputIndex;
    long nRelatedInput;   // paired audio input, -1 when none
    long nRelatedOutput;  // paired audio output, -1 when none
    IAMCrossbar* pCrossbar;
    long nInputType;
    long nOutputType;
    long nDepth;  // 0 next to the device
};

class CrossbarRouter {
public:
    explicit CrossbarRouter(IPin* startingPin);
    ~CrossbarRouter();
    CrossbarRouter(const CrossbarRouter&) = delete;
    CrossbarRouter& operator=(const CrossbarRouter&) = delete;

    HRESULT GetRouteCount(long* count) const;
    HRESULT GetInputType(int route, long* type) const;
    HRESULT GetInputName(int route, wchar_t* buffer, int length) const;
    // Routes every crossbar of route n, from the connector to the device, and its paired
    // audio; the result of the last Route.
    HRESULT SelectRoute(int route);
    int GetCurrentRoute() const { return m_nCurrentRoute; }

private:
    HRESULT BuildRoutes(IPin* pin, CrossbarRoute* link, long depth);
    void SaveRoute(CrossbarRoute* link);

    IPin* m_pStartingPin;
    CrossbarRoute m_root{};
    CArray<CrossbarRoute*, CrossbarRoute*> m_routingList;  // "RoutingList": arrays of links
    int m_nCurrentRoute = 0;
};
