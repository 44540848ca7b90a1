// Small graph-building helpers of the capture code: finding pins, adding a filter by its
// class, and joining two filters.
#pragma once

#include "platform/media/capture.h"

// The first pin of the given direction (a reference the caller releases), or none.
IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction);
// The n-th pin of the given direction in enumeration order, counting from 0, or none.
IPin* FindPinByIndex(IBaseFilter* filter, PIN_DIRECTION direction, int n);
// The first pin of the direction that is not connected: S_OK with the pin, E_FAIL when there
// is none; a failing pin enumeration returns its own code.
HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// Creates the class as a filter and adds it to the graph under the name.
HRESULT AddFilterByClsid(IGraphBuilder* graph, REFCLSID clsid, LPCWSTR name, IBaseFilter** filter);
// The first unconnected output of `source` joined to the first unconnected input of `dest`.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* dest);

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}
