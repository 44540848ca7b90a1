// OLE drag and drop inside the program: data objects, drop sources and drop targets,
// RegisterDragDrop and the DoDragDrop loop, and the OLE clipboard.
//
// DoDragDrop runs a modal loop over the mouse and keyboard input of the calling thread
// until the drop source answers DRAGDROP_S_DROP or DRAGDROP_S_CANCEL (or, headless, the
// modal idle bound passes with nothing to do). The target under the cursor is the nearest
// window (itself or an ancestor) registered with RegisterDragDrop; each gets DragEnter,
// then DragOver at every move or change of Shift/Ctrl/Alt, DragLeave when the cursor
// leaves it, and Drop. Points are screen coordinates.
#pragma once

#include <vector>

#include "platform/com/com.h"
#include "platform/com/objidl.h"
#include "platform/gui/shell/winmem.h"

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000
typedef DWORD DROPEFFECT;

#ifndef MK_ALT
#define MK_ALT 0x0020
#endif

#define DRAGDROP_S_DROP ((HRESULT)0x00040100L)
#define DRAGDROP_S_CANCEL ((HRESULT)0x00040101L)
#define DRAGDROP_S_USEDEFAULTCURSORS ((HRESULT)0x00040102L)
#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102L)
#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_TYMED ((HRESULT)0x80040069L)
#define OLE_E_ADVISENOTSUPPORTED ((HRESULT)0x80040003L)
#define CLIPBRD_E_CANT_OPEN ((HRESULT)0x800401D0L)

#define DVASPECT_CONTENT 1
#define TYMED_NULL 0
#define TYMED_HGLOBAL 1
#define TYMED_FILE 2
#define TYMED_ISTREAM 4

struct POINTL {
    LONG x;
    LONG y;
};
struct DVTARGETDEVICE;

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
typedef FORMATETC* LPFORMATETC;

struct STGMEDIUM {
    DWORD tymed;
    union {
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
    };
    IUnknown* pUnkForRelease;
};
typedef STGMEDIUM* LPSTGMEDIUM;

DEFINE_GUID(IID_IDataObject, 0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumFORMATETC, 0x00000103, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDropSource, 0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDropTarget, 0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IEnumFORMATETC : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Next(ULONG celt, FORMATETC* rgelt, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** ppenum) = 0;
};
PLAT_INTERFACE_IID(IEnumFORMATETC, IID_IEnumFORMATETC)

#define DATADIR_GET 1
#define DATADIR_SET 2

struct IDataObject : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** ppenum) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD advf, IUnknown* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IUnknown** ppenum) = 0;
};
typedef IDataObject* LPDATAOBJECT;
PLAT_INTERFACE_IID(IDataObject, IID_IDataObject)

struct IDropSource : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};
typedef IDropSource* LPDROPSOURCE;
PLAT_INTERFACE_IID(IDropSource, IID_IDropSource)

struct IDropTarget : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
};
typedef IDropTarget* LPDROPTARGET;
PLAT_INTERFACE_IID(IDropTarget, IID_IDropTarget)

HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
void ReleaseStgMedium(STGMEDIUM* medium);
// The OLE clipboard holds one data object (AddRef'd); OleGetClipboard hands it out.
HRESULT OleSetClipboard(IDataObject* data);
HRESULT OleGetClipboard(IDataObject** data);
HRESULT OleFlushClipboard();

namespace plat::gui {
// A data object holding global blocks by format (SetData with TYMED_HGLOBAL; GetData
// hands out copies the caller releases). One reference.
IDataObject* CreateDataObject();
// The drop target registered for a window (not AddRef'd), or null.
IDropTarget* RegisteredDropTarget(HWND hwnd);
}  // namespace plat::gui
