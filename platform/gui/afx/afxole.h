// The MFC classes of OLE drag and drop and data transfer: COleDataSource (cached global
// blocks, DoDragDrop, the clipboard), COleDataObject (reading a data object), COleDropSource
// and COleDropTarget (a window's drop target with the OnDrag* overridables).
#pragma once

#include <map>

#include "platform/gui/afx/afxwin.h"
#include "platform/gui/shell/oleidl.h"

// WM_DROPFILES: handler(HDROP).
#define ON_WM_DROPFILES() \
    AFX_ENTRY(WM_DROPFILES, self->OnDropFiles(reinterpret_cast<HDROP>(afx_c.wParam)); return TRUE;)

// Initialises OLE for the thread (and the drop targets); FALSE on failure.
BOOL AfxOleInit();
// TRUE on a thread where the application has initialised OLE through AfxOleInit (objects that
// need OLE initialise it themselves elsewhere, and uninitialise it again).
BOOL AfxOleInitDone();

class COleDataObject {
public:
    COleDataObject() = default;
    ~COleDataObject() { Release(); }
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;

    void Attach(LPDATAOBJECT data, BOOL autoRelease = TRUE);
    LPDATAOBJECT Detach();
    void Release();
    BOOL AttachClipboard();
    LPDATAOBJECT GetIDataObject(BOOL addRef);

    BOOL IsDataAvailable(CLIPFORMAT format, LPFORMATETC fmt = nullptr);
    // A copy of the format's block, which the caller frees; null when missing.
    HGLOBAL GetGlobalData(CLIPFORMAT format, LPFORMATETC fmt = nullptr);
    BOOL GetData(CLIPFORMAT format, LPSTGMEDIUM medium, LPFORMATETC fmt = nullptr);
    void BeginEnumFormats();
    BOOL GetNextFormat(LPFORMATETC fmt);

private:
    LPDATAOBJECT m_lpDataObject = nullptr;
    BOOL m_bAutoRelease = TRUE;
    IEnumFORMATETC* m_lpEnum = nullptr;
};

class COleDropSource : public CCmdTarget {
public:
    // Escape cancels; releasing the button that started the drag drops.
    virtual SCODE QueryContinueDrag(BOOL bEscapePressed, DWORD dwKeyState);
    virtual SCODE GiveFeedback(DROPEFFECT dropEffect);
    virtual BOOL OnBeginDrag(CWnd* pWnd);
    DWORD m_dwButtonDrop = MK_LBUTTON;
    DWORD m_dwButtonCancel = 0;
};

class COleDataSource : public CCmdTarget {
public:
    COleDataSource();
    ~COleDataSource() override;
    COleDataSource(const COleDataSource&) = delete;
    COleDataSource& operator=(const COleDataSource&) = delete;

    // The source takes the block (frees it when emptied or destroyed).
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL data, LPFORMATETC fmt = nullptr);
    void Empty();
    // Runs the drag; the effect chosen by the target, DROPEFFECT_NONE when cancelled.
    DROPEFFECT DoDragDrop(DWORD dwEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                          LPCRECT lpRectStartDrag = nullptr, COleDropSource* pDropSource = nullptr);
    void SetClipboard();
    LPDATAOBJECT GetInterface() { return m_data; }

private:
    LPDATAOBJECT m_data = nullptr;
};

class COleDropTarget : public CCmdTarget {
public:
    COleDropTarget();
    ~COleDropTarget() override;
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;

    BOOL Register(CWnd* pWnd);
    void Revoke();

    // Points are client coordinates of the window. The defaults accept nothing.
    virtual DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
    virtual BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point);
    // -1 lets OnDrop handle the drop.
    virtual DROPEFFECT OnDropEx(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropDefault, DROPEFFECT dropList,
                                CPoint point);
    virtual void OnDragLeave(CWnd* pWnd);
    // Called before OnDragOver; an answer with DROPEFFECT_SCROLL replaces OnDragOver's.
    virtual DROPEFFECT OnDragScroll(CWnd* pWnd, DWORD dwKeyState, CPoint point);

    CWnd* GetWindow() const { return m_pWnd; }

private:
    class Target;
    Target* m_target = nullptr;
    CWnd* m_pWnd = nullptr;
    HWND m_hWnd = nullptr;
    friend class Target;
};
