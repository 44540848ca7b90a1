// Moving things between and within the program's windows.
//
// MesageCapture runs a modal message loop while one window holds the mouse capture;
// DragDropProc turns the captured mouse and key messages into drag events (begin, move, timer,
// leaving and re-entering the window, drop, end); ListCtrDragDropProc hands them to a list's
// OnTrack operations. COleDropTargetSP is the base of the program's OLE drop targets (it makes
// sure OLE is initialised and registers its window once); CListCtrDropTarget forwards the OLE
// events of its one list to that list's OnOle operations.
#pragma once

#include "platform/gui/afx/afxole.h"

class CListCtrlSP;

#define DRAG_TIMER_ID 2221
#define DRAG_TIMER_PERIOD 100

class MesageCapture {
public:
    MesageCapture() = default;
    virtual ~MesageCapture() = default;

    virtual BOOL OnBegin(int x, int y);
    virtual void OnEnd();
    // TRUE: the message is consumed before anything else looks at it.
    virtual BOOL PreFilterMessage(MSG* msg);
    // A message for the capturing window; FALSE ends the loop.
    virtual BOOL OnCapturedMessage(MSG* msg);

    BOOL Attach(CWnd* wnd);
    // Runs the capture loop from (x, y), client coordinates of the window. FALSE when no window
    // is attached or OnBegin refused, else TRUE once the loop has ended. A WM_QUIT taken from
    // the queue ends the loop and is posted again, with its code, when the loop has ended.
    BOOL Run(int x, int y);

    CWnd* m_pWnd = nullptr;
    // The loop ended on a WM_QUIT.
    BOOL m_bQuitSeen = FALSE;
};

class DragDropProc : public MesageCapture {
public:
    BOOL OnBegin(int x, int y) override;
    void OnEnd() override;
    BOOL OnCapturedMessage(MSG* msg) override;

    virtual BOOL OnDragBegin(int x, int y);
    virtual void OnDragEnd();
    virtual void OnDragTimer(int x, int y, BOOL outside);
    virtual void OnDragEnter(int x, int y);
    virtual int OnDragDrop(int x, int y, BOOL outside);
    virtual void OnDragLeave(int x, int y);
    virtual void OnDragMove(int x, int y, BOOL outside);

    BOOL IsOutside(int x, int y);
    // Run, then TRUE only when the drag was dropped (the drop answered non-zero). m_bOutside
    // then tells where the pointer was when the loop ended.
    BOOL RunDrag(int x, int y);

    SHORT m_bOutside = FALSE;
    int m_x = 0;
    int m_y = 0;
    int m_nDropResult = 0;
    UINT m_nTimerId = DRAG_TIMER_ID;
    UINT m_nTimerPeriod = DRAG_TIMER_PERIOD;
};

class ListCtrDragDropProc : public DragDropProc {
public:
    BOOL OnDragBegin(int x, int y) override;
    void OnDragEnd() override;
    void OnDragTimer(int x, int y, BOOL outside) override;
    void OnDragEnter(int x, int y) override;
    int OnDragDrop(int x, int y, BOOL outside) override;
    void OnDragLeave(int x, int y) override;
    void OnDragMove(int x, int y, BOOL outside) override;

    BOOL SetList(CListCtrlSP* list);

    CListCtrlSP* m_pList = nullptr;
};

class COleDropTargetSP : public COleDropTarget {
public:
    COleDropTargetSP();
    ~COleDropTargetSP() override;

    BOOL Register(CWnd* wnd);
    void Revoke();

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override = 0;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override = 0;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override = 0;
    void OnDragLeave(CWnd* wnd) override = 0;
    DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keys, CPoint point) override = 0;

    // Ctrl: copy; else Alt: link; else move.
    static DROPEFFECT DropEffectFromKeys(DWORD keys);

    // How OLE is initialised and how its failure is shown (tests replace them).
    static HRESULT (*s_pfnOleInitialize)(LPVOID);
    static void (*s_pfnShowFailure)(LPCWSTR text);

    BOOL m_bRegistered = FALSE;
    BOOL m_bOleInitialised = FALSE;
    CWnd* m_pRegisteredWnd = nullptr;
};

// The text shown when OLE cannot be initialised.
extern const wchar_t kOleInitFailedText[];

class CListCtrDropTarget : public COleDropTargetSP {
public:
    BOOL Register(CListCtrlSP* list);

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;
    DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keys, CPoint point) override;

    CListCtrlSP* m_pList = nullptr;

private:
    BOOL IsMine(CWnd* wnd) const;
};
