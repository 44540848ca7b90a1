// The MFC class layer: run-time class information, command targets and message maps,
// CWnd with the handle map and subclassing, CDialog with data exchange, CWinApp, the GDI
// object wrappers, CImageList and the standard control wrappers.
//
// Windows get their C++ object through the controls' creation hook (dialogs and standard
// controls) or on their first message (windows of the AfxWnd class), and from then on
// every message goes through AfxWndProc to CWnd::WindowProc and the message map. Messages
// a control sends its parent (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, WM_MEASUREITEM,
// WM_CTLCOLOR*, WM_HSCROLL/WM_VSCROLL from scroll bars) are first offered to the control's
// own object (OnChildNotify and its reflect entries); only what it leaves goes to the
// parent's map.
#pragma once

#include <memory>

#include "platform/base/collections.h"
#include "platform/base/cstring.h"
#include "platform/base/geometry.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/gdi/gdi.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/thread_mfc.h"
#include "platform/registry/profile.h"
#include "platform/resources/resources.h"

// Puts C++ objects over window, DC, GDI and image-list handles, and turns window messages into
// member calls. The map macros build one static table per class, whose thunks unpack wParam and
// lParam into handler arguments and which links to the table of the class named as its base.
// CWnd's stock handlers fall back to Default(), which works on the message current on the thread,
// not on their arguments. The inline wrappers pass m_hWnd, m_hDC or m_hObject on unchecked, so an
// object has to be created or attached first. In dialogs one CDataExchange carries the direction
// and the failure state through a run of DDX and DDV calls.
class CCmdTarget;
class CWnd;
class CDC;
// The handle of a window or DC object that may be null: MFC code writes
// pWnd->GetSafeHwnd() for this, which calls a member through a null pointer (undefined
// behaviour); these give the same answer without one.
HWND SafeHwnd(const CWnd* pWnd);
HDC SafeHdc(const CDC* pDC);
class CWinApp;

// ---- Run-time class information ----------------------------------------------------------

struct CRuntimeClass {
    // The class name as text, made by the # operator in AFX_IMPLEMENT_RUNTIMECLASS. The record is
    // filled by position there, so the order of these fields and of that initialiser must change
    // together.
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    // Both IMPLEMENT macros store 0xFFFF here; another value needs a direct use of
    // AFX_IMPLEMENT_RUNTIMECLASS.
    UINT m_wSchema;
    // Null for a class set up with IMPLEMENT_DYNAMIC; IMPLEMENT_DYNCREATE stores the class's
    // static CreateObject.
    CObject* (*m_pfnCreateObject)();
    // The record of the base class, so the records form a chain from derived to base. Only the
    // address is taken, a constant, so the link does not depend on which source file is
    // initialised first.
    const CRuntimeClass* m_pBaseClass;

    // Gives null for a class without a creation function, so test the result. An object made
    // through IMPLEMENT_DYNCREATE comes from new and belongs to the caller.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

// Pastes the word class onto the name: RUNTIME_CLASS(CWnd) becomes the address of CWnd::classCWnd.
// The cast drops const only to fit the pointer type that GetRuntimeClass returns; the records are
// const objects, and writing through the pointer is undefined behaviour.
#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

// Switches the class to public access and does not switch back, so members after the macro are
// public until the next label. Each use needs one IMPLEMENT macro in a single source file to
// define the record and GetRuntimeClass.
#define DECLARE_DYNAMIC(class_name) \
public:                             \
    static const CRuntimeClass class##class_name; \
    virtual CRuntimeClass* GetRuntimeClass() const;

// Adds the static CreateObject, which hides nothing a caller needs: through a record the function
// is reached by m_pfnCreateObject. Pair it with IMPLEMENT_DYNCREATE, as IMPLEMENT_DYNAMIC leaves
// CreateObject without a definition.
#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

// Defines the record and the virtual that returns it. For IMPLEMENT_DYNAMIC(CButton, CWnd) the
// record is "CButton", sizeof(CButton), 0xFFFF, null, and the address of CWnd::classCWnd. A wrong
// base_class_name still compiles if that class has a record, but then the chain no longer matches
// the real inheritance.
#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create)                          \
    const CRuntimeClass class_name::class##class_name = {#class_name, (int)sizeof(class_name), schema, \
                                                         create, RUNTIME_CLASS(base_class_name)};      \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)
// Needs a default constructor that the class's own static member can call, since the generated
// body is a plain new class_name.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                             \
    CObject* class_name::CreateObject() { return new class_name; }                 \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

// ---- Message maps ----------------------------------------------------------------------------

// Reflected messages: a control's own entry for a message its parent received.
#define WM_REFLECT_BASE 0xBC00
// All WM_CTLCOLOR* messages look up the one WM_CTLCOLOR entry with the kind below.
#define CTLCOLOR_MSGBOX 0
// The kinds follow the order of the messages WM_CTLCOLORMSGBOX (0x0132) to WM_CTLCOLORSTATIC
// (0x0138), so each equals the distance from the first: WM_CTLCOLOREDIT is 0x0133 and its kind is
// 1. Handlers receive the kind through AFX_MSG_CALL::nID.
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
// The same value as BN_CLICKED, so ON_COMMAND and ON_BN_CLICKED for one id produce entries with
// equal message, code and id. One map should not hold both for the same id.
#define CN_COMMAND 0

// What a handler thunk gets: the message, and where it leaves the result.
struct AFX_MSG_CALL {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Depends on the message: the control or command id for the range forms of commands and
    // notifications, but one of the CTLCOLOR_ kinds for the colour entries.
    UINT nID;
    // Thunks of void handlers, such as the one for OnPaint, never write this, so it keeps the
    // value the caller of the thunk put there. Notification handlers get its address and write it
    // themselves.
    LRESULT result;
};
// Calls the handler on the target; FALSE when the handler declined (the _EX forms).
typedef BOOL (*AFX_PMSG)(CCmdTarget* target, AFX_MSG_CALL& call);

// One row of a map, filled by position by the macros, so fields cannot be reordered alone.
// ON_COMMAND_RANGE(100, 109, f) stores WM_COMMAND, code 0, first id 100 and last id 109; a
// single-id macro stores the same id twice. Entries for plain window messages leave code and ids
// at 0.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;   // window message, WM_COMMAND, WM_NOTIFY, or WM_REFLECT_BASE + one of them
    UINT nCode;      // notification code (low 16 bits compared)
    UINT nID;        // first control or command id
    UINT nLastID;    // last id of a range
    const UINT* pnRegisteredMessage;  // ON_REGISTERED_MESSAGE: the variable holding the number
    AFX_PMSG pfn;
};
struct AFX_MSGMAP {
    // A function and not a pointer to the map, because each map is a static local of its class's
    // GetThisMessageMap and can be reached only by calling it.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Leaves the class in public access, as DECLARE_DYNAMIC does. The static function names the map of
// exactly this class and serves the chain; the virtual one starts a search at the most derived
// class that has a map.
#define DECLARE_MESSAGE_MAP()                              \
protected:                                                 \
    static const AFX_MSGMAP* GetThisMessageMap();          \
    virtual const AFX_MSGMAP* GetMessageMap() const;       \
                                                           \
public:

// Opens a function body and an array that stay open until END_MESSAGE_MAP, so only entry macros
// may stand between the two. ThisClass is the type the thunks cast their target to, and baseClass
// must be a class with an accessible GetThisMessageMap, since END_MESSAGE_MAP takes its address.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        typedef baseClass TheBaseClass;                                               \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Appends the all-zero row that ends the table; the table carries no count, so a search has no
// other sign of its end. Both the rows and the map are static, so the returned pointer stays valid
// after the function returns.
#define END_MESSAGE_MAP()                                                         \
    {0, 0, 0, 0, nullptr, nullptr}};                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                           \
    }

// A handler thunk: `self` is the target as the map's class, `afx_c` the call.
#define AFX_THUNK(...)                                                  \
    [](CCmdTarget* afx_t, AFX_MSG_CALL& afx_c) -> BOOL {                \
        ThisClass* self = static_cast<ThisClass*>(afx_t);               \
        (void)self;                                                     \
        (void)afx_c;                                                    \
        __VA_ARGS__                                                     \
    }
// The handler code travels as variable arguments, so commas in it do not split the macro call, and
// it must return a BOOL. The lambda captures nothing, which is what lets it convert to the plain
// function pointer AFX_PMSG. The trailing comma is part of the row.
#define AFX_ENTRY(msg, ...) {(UINT)(msg), 0, 0, 0, nullptr, AFX_THUNK(__VA_ARGS__)},
// Takes each half of lParam as a signed number. With the mouse captured, a point 5 pixels left of
// the client area has the low word 0xFFFB, which becomes -5; read with LOWORD it would be 65531.
#define AFX_POINT_LP CPoint(GET_X_LPARAM(afx_c.lParam), GET_Y_LPARAM(afx_c.lParam))

// Hands OnCreate's answer back as the message result, where -1 makes the creation of the window
// fail.
#define ON_WM_CREATE() \
    AFX_ENTRY(WM_CREATE, afx_c.result = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(afx_c.lParam)); return TRUE;)
// The member is looked up by name in ThisClass, so a class's own OnDestroy is called although the
// one in CWnd is not virtual. The thunk returns TRUE whatever the handler did: the message counts
// as handled, and default processing happens only if the handler calls the base version or
// Default().
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, self->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() AFX_ENTRY(WM_NCDESTROY, self->OnNcDestroy(); return TRUE;)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, self->OnPaint(); return TRUE;)
#define ON_WM_ERASEBKGND() \
    AFX_ENTRY(WM_ERASEBKGND, afx_c.result = self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(afx_c.wParam))); return TRUE;)
#define ON_WM_SIZE() \
    AFX_ENTRY(WM_SIZE, self->OnSize((UINT)afx_c.wParam, (short)LOWORD(afx_c.lParam), (short)HIWORD(afx_c.lParam)); return TRUE;)
// The casts to short keep positions left of or above the origin negative: a low word of 0xFFF6
// arrives as -10 and not as 65526.
#define ON_WM_MOVE() \
    AFX_ENTRY(WM_MOVE, self->OnMove((short)LOWORD(afx_c.lParam), (short)HIWORD(afx_c.lParam)); return TRUE;)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, self->OnTimer((UINT_PTR)afx_c.wParam); return TRUE;)
#define AFX_MOUSE_ENTRY(msg, fn) AFX_ENTRY(msg, self->fn((UINT)afx_c.wParam, AFX_POINT_LP); return TRUE;)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
// The high word of wParam is the signed wheel distance, so one notch towards the user, 0xFF88,
// arrives as -120; the low word holds the key flags. The point is in screen coordinates, unlike
// that of the button and move messages.
#define ON_WM_MOUSEWHEEL()                                                                            \
    AFX_ENTRY(WM_MOUSEWHEEL, afx_c.result = self->OnMouseWheel(LOWORD(afx_c.wParam),                  \
                                                               (short)HIWORD(afx_c.wParam), AFX_POINT_LP); \
              return TRUE;)
// Splits lParam into the repeat count (low word) and the scan code with its flags (high word). The
// high word is passed as it is, so bit 30 of lParam, the previous key state, is bit 14 of the last
// argument.
#define AFX_KEY_ENTRY(msg, fn) \
    AFX_ENTRY(msg, self->fn((UINT)afx_c.wParam, LOWORD(afx_c.lParam), HIWORD(afx_c.lParam)); return TRUE;)
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
// lParam holds the hit-test code in its low word and the mouse message in its high word. A TRUE
// result tells the system that the cursor has been set and ends the processing.
#define ON_WM_SETCURSOR()                                                                                   \
    AFX_ENTRY(WM_SETCURSOR, afx_c.result = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(afx_c.wParam)), \
                                                             LOWORD(afx_c.lParam), HIWORD(afx_c.lParam));   \
              return TRUE;)
// One entry serves all the colour messages, so the row is keyed by WM_CTLCOLOR and the kind comes
// in nID. wParam is the control's DC and lParam its window; the brush the handler returns becomes
// the message result.
#define ON_WM_CTLCOLOR()                                                                                  \
    AFX_ENTRY(WM_CTLCOLOR, afx_c.result = reinterpret_cast<LRESULT>(self->OnCtlColor(                     \
                               CDC::FromHandle(reinterpret_cast<HDC>(afx_c.wParam)),                      \
                               CWnd::FromHandle(reinterpret_cast<HWND>(afx_c.lParam)), afx_c.nID));       \
              return TRUE;)
// OnDrawItem returns nothing, so the thunk itself reports TRUE as the result. ON_WM_MEASUREITEM
// does the same.
#define ON_WM_DRAWITEM()                                                                                \
    AFX_ENTRY(WM_DRAWITEM, self->OnDrawItem((int)afx_c.wParam, reinterpret_cast<LPDRAWITEMSTRUCT>(afx_c.lParam)); \
              afx_c.result = TRUE; return TRUE;)
#define ON_WM_MEASUREITEM()                                                                  \
    AFX_ENTRY(WM_MEASUREITEM, self->OnMeasureItem((int)afx_c.wParam,                         \
                                                  reinterpret_cast<LPMEASUREITEMSTRUCT>(afx_c.lParam)); \
              afx_c.result = TRUE; return TRUE;)
// The message carries only 16 bits of position: a thumb at 70000 arrives as 4464. A handler for
// longer ranges has to read nTrackPos with GetScrollInfo. lParam is the scroll bar control, and
// zero when the message comes from a window's own scroll bar.
#define AFX_SCROLL_ENTRY(msg, fn)                                                                     \
    AFX_ENTRY(msg, self->fn(LOWORD(afx_c.wParam), (short)HIWORD(afx_c.wParam),                       \
                            reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(afx_c.lParam)))); \
              return TRUE;)
#define ON_WM_HSCROLL() AFX_SCROLL_ENTRY(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() AFX_SCROLL_ENTRY(WM_VSCROLL, OnVScroll)
#define ON_WM_SHOWWINDOW() AFX_ENTRY(WM_SHOWWINDOW, self->OnShowWindow((BOOL)afx_c.wParam, (UINT)afx_c.lParam); return TRUE;)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, self->OnClose(); return TRUE;)
#define ON_WM_SETFOCUS() \
    AFX_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(afx_c.wParam))); return TRUE;)
#define ON_WM_KILLFOCUS() \
    AFX_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(afx_c.wParam))); return TRUE;)
// The point is in screen coordinates, and it can be negative on a monitor left of or above the
// primary one, which is why the signed split matters here too.
#define ON_WM_NCHITTEST() AFX_ENTRY(WM_NCHITTEST, afx_c.result = self->OnNcHitTest(AFX_POINT_LP); return TRUE;)
// The low word of wParam is the kind of activation and the high word tells whether the window is
// minimised, so the two must be taken apart before they are compared.
#define ON_WM_ACTIVATE()                                                                     \
    AFX_ENTRY(WM_ACTIVATE, self->OnActivate(LOWORD(afx_c.wParam),                            \
                                            CWnd::FromHandle(reinterpret_cast<HWND>(afx_c.lParam)), \
                                            (BOOL)HIWORD(afx_c.wParam));                     \
              return TRUE;)

// For handlers of the form LRESULT f(WPARAM, LPARAM), which get both values unopened. The message
// always counts as handled; a handler that wants the default result has to return Default().
#define ON_MESSAGE(message, memberFxn) \
    AFX_ENTRY(message, afx_c.result = (self->*(memberFxn))(afx_c.wParam, afx_c.lParam); return TRUE;)
// A registered message gets its number at run time, so the row keeps the address of the variable
// and the number is read from there. The variable must therefore live as long as the static table,
// which rules out a local one.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                        \
    {0xC000, 0, 0, 0, &(nMessageVariable),                                                        \
     AFX_THUNK(afx_c.result = (self->*(memberFxn))(afx_c.wParam, afx_c.lParam); return TRUE;)},

// Commands and control notifications (WM_COMMAND).
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(id), nullptr, AFX_THUNK((self->*(memberFxn))(); return TRUE;)},
// Both ends belong to the range. The handler receives the id that was sent, so one function can
// work out an index, such as afx_c.nID 103 in a range from 100 being the fourth item.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                            \
    {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(idLast), nullptr,          \
     AFX_THUNK((self->*(memberFxn))(afx_c.nID); return TRUE;)},
// The cast to WORD keeps the low 16 bits of the code, the width in which entries are compared. The
// handler gets no arguments, so one shared by several controls needs ON_CONTROL_RANGE.
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
    {WM_COMMAND, (UINT)(WORD)(wNotifyCode), (UINT)(id), (UINT)(id), nullptr, AFX_THUNK((self->*(memberFxn))(); return TRUE;)},
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn)                       \
    {WM_COMMAND, (UINT)(WORD)(wNotifyCode), (UINT)(id), (UINT)(idLast), nullptr,   \
     AFX_THUNK((self->*(memberFxn))(afx_c.nID); return TRUE;)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)

// WM_NOTIFY: handler(NMHDR*, LRESULT*).
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                               \
    {WM_NOTIFY, (UINT)(WORD)(wNotifyCode), (UINT)(id), (UINT)(id), nullptr,                 \
     AFX_THUNK((self->*(memberFxn))(reinterpret_cast<NMHDR*>(afx_c.lParam), &afx_c.result); return TRUE;)},
// Common-control codes are negative numbers: NM_CLICK, -2, is stored as 0xFFFE by the WORD cast,
// so the code in the NMHDR must be cut to 16 bits before it can match. Unlike ON_NOTIFY, the
// handler also receives the control id.
#define ON_NOTIFY_RANGE(wNotifyCode, id, idLast, memberFxn)                                 \
    {WM_NOTIFY, (UINT)(WORD)(wNotifyCode), (UINT)(id), (UINT)(idLast), nullptr,             \
     AFX_THUNK((self->*(memberFxn))(afx_c.nID, reinterpret_cast<NMHDR*>(afx_c.lParam), &afx_c.result); return TRUE;)},

// Reflected notifications, handled by the control's own class.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn) \
    {WM_REFLECT_BASE + WM_COMMAND, (UINT)(WORD)(wNotifyCode), 0, 0, nullptr, AFX_THUNK((self->*(memberFxn))(); return TRUE;)},
// The _EX form's handler returns BOOL: FALSE lets the parent see the notification too.
#define ON_CONTROL_REFLECT_EX(wNotifyCode, memberFxn) \
    {WM_REFLECT_BASE + WM_COMMAND, (UINT)(WORD)(wNotifyCode), 0, 0, nullptr, AFX_THUNK(return (self->*(memberFxn))();)},
// The ids are 0 because the control itself is the target, so there is nothing to tell apart. The
// thunk always returns TRUE, which keeps the notification from the parent's map.
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn)                                            \
    {WM_REFLECT_BASE + WM_NOTIFY, (UINT)(WORD)(wNotifyCode), 0, 0, nullptr,                  \
     AFX_THUNK((self->*(memberFxn))(reinterpret_cast<NMHDR*>(afx_c.lParam), &afx_c.result); return TRUE;)},
// Two separate answers: the BOOL returned says whether the control has dealt with the
// notification, and the value written through the LRESULT pointer is what the sender receives.
// Returning TRUE does not set the second.
#define ON_NOTIFY_REFLECT_EX(wNotifyCode, memberFxn)                                         \
    {WM_REFLECT_BASE + WM_NOTIFY, (UINT)(WORD)(wNotifyCode), 0, 0, nullptr,                  \
     AFX_THUNK(return (self->*(memberFxn))(reinterpret_cast<NMHDR*>(afx_c.lParam), &afx_c.result);)},
// The brush decides who answers: with a null brush the thunk returns FALSE and the parent's own
// entry gets its chance; any other brush becomes the result. The handler is CtlColor(CDC*, UINT),
// without a window argument, as the control is the object itself.
#define ON_WM_CTLCOLOR_REFLECT()                                                                           \
    AFX_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR,                                                               \
              HBRUSH afx_b = self->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(afx_c.wParam)), afx_c.nID); \
              afx_c.result = reinterpret_cast<LRESULT>(afx_b); return afx_b != nullptr;)
#define ON_WM_DRAWITEM_REFLECT() \
    AFX_ENTRY(WM_REFLECT_BASE + WM_DRAWITEM, self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(afx_c.lParam)); afx_c.result = TRUE; return TRUE;)
#define ON_WM_MEASUREITEM_REFLECT() \
    AFX_ENTRY(WM_REFLECT_BASE + WM_MEASUREITEM, self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(afx_c.lParam)); afx_c.result = TRUE; return TRUE;)
// The reflected handlers are named HScroll and VScroll and take only the code and the position;
// the scroll bar is the object they run on.
#define AFX_SCROLL_REFLECT(msg, fn) \
    AFX_ENTRY(WM_REFLECT_BASE + msg, self->fn(LOWORD(afx_c.wParam), (short)HIWORD(afx_c.wParam)); return TRUE;)
#define ON_WM_HSCROLL_REFLECT() AFX_SCROLL_REFLECT(WM_HSCROLL, HScroll)
#define ON_WM_VSCROLL_REFLECT() AFX_SCROLL_REFLECT(WM_VSCROLL, VScroll)

// ---- CCmdTarget --------------------------------------------------------------------------

struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    // A thunk casts its target to the class whose map held the row, without a check. Call it with
    // the pTarget found beside it and with no other object.
    AFX_PMSG pmf;
};

class CCmdTarget : public CObject {
public:
    static const CRuntimeClass classCCmdTarget;
    // A class that leaves out the DECLARE macros inherits this from its base and so reports its
    // base's record and name.
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;

    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Routes a command or notification: nCode's low word is the notification code, its
    // high word the message (0 = WM_COMMAND, or WM_NOTIFY, or a reflected one); pExtra is
    // the NMHDR of a notification. With pHandlerInfo only looks the handler up.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    // Finds the entry for a message (or a command/notification) in the map chain.
    static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

    // Not virtual on purpose of the chain: the base link in a map needs the table of one named
    // class, while the virtual GetMessageMap would lead back to the most derived class each time.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();
};

// ---- CWnd --------------------------------------------------------------------------------

class CScrollBar;
class CFont;
class CRgn;

// Pairs a C++ object with a window handle whose lifetime is separate: the object exists before the
// window is made and may still exist after it is destroyed. Copying is disabled because two
// objects would then claim the same window.
class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    // Lets an object be passed where a handle is wanted, and makes a test such as if (wnd) ask
    // whether it has a window. It needs a real object; for a pointer that may be null use
    // SafeHwnd.
    operator HWND() const { return m_hWnd; }
    // The window's handle; for a pointer that may be null, SafeHwnd(pWnd).
    HWND GetSafeHwnd() const;
    // Compares handles and not objects, so a temporary object equals the permanent one for the
    // same window. Two objects without a window are equal too, as both handles are null.
    BOOL operator==(const CWnd& w) const { return m_hWnd == w.m_hWnd; }

    // The object attached to a window; FromHandle makes a temporary one for a window
    // that has none (valid until the next idle time or the window's destruction).
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    // Ends the life of the temporary objects, so a pointer got from FromHandle must not be kept
    // across it. Keep the HWND instead and ask again.
    static void DeleteTempMap();
    BOOL Attach(HWND hwnd);
    HWND Detach();

    // A child window (WS_CHILD is added); a null class name means the AfxWnd class.
    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    // The narrow form is not virtual, so an override of the wide Create is not a way to catch
    // callers by itself: a class that declares its own Create also hides this overload from calls
    // through that class.
    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID, void* pContext = nullptr);
    // nIDorHMenu has two meanings: for a child window it is the control id cast to HMENU, for
    // other windows the handle of a menu.
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    // The structure comes by reference, so an override can change the style, class, position or
    // size before the window is made. A call to the base version keeps the changes that class
    // makes.
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual BOOL DestroyWindow();

    // For a window that already exists. Its former procedure must be kept in m_pfnSuper, because
    // the control's own behaviour lives there and has to go on receiving the messages the map
    // leaves.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();
    virtual void PreSubclassWindow() {}

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The return value tells whether the message was handled and pResult carries the answer; the
    // two are separate because 0 is a proper result for many handled messages.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // wParam holds the id in its low word and the notification code in its high word; lParam is
    // the window of the control, or 0 for a menu or accelerator.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Runs on the control's object with a message that was sent to its parent, so wParam and
    // lParam are in the form the parent would see. TRUE keeps the message from the parent. The
    // button, static, list and combo classes below override it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The last hook in a window's life and empty here. An object made with new and owned by nobody
    // else can delete itself in an override; an object on the stack or inside another must not.
    virtual void PostNcDestroy() {}
    // The default handling of the message being handled now.
    LRESULT Default();
    // The message being handled on this thread.
    static const MSG* GetCurrentMessage();

    // Wrappers.
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
    // Turns corners into a size: the rectangle (10, 20, 110, 70) moves the window to 10, 20 with a
    // width of 100 and a height of 50.
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    // Gives screen coordinates, while MoveWindow on a child takes the parent's client coordinates.
    // Convert with the parent's ScreenToClient before feeding one to the other.
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void InvalidateRect(LPCRECT r, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, r, bErase); }
    void InvalidateRgn(CRgn* pRgn, BOOL bErase = TRUE);
    void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // With the default flags the window is painted before the call returns, so its paint handler
    // runs inside this call. Use Invalidate when the painting can wait for the message loop.
    BOOL RedrawWindow(LPCRECT r = nullptr, CRgn* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // With a null proc the window receives WM_TIMER with the id in wParam. Setting a timer again
    // with the same id replaces the old one and does not add a second.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, proc);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    // The window only borrows the font. The CFont must live as long as the window uses it, because
    // its destructor deletes the GDI font.
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;
    CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
    // Gives the bare handle and makes no temporary object, so the result can be kept as long as
    // the control exists, unlike the pointer from the other form.
    void GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Returns the previous id. The narrowing cast is for the pointer-sized value that
    // SetWindowLongPtrW returns.
    int SetDlgCtrlID(int nID) { return (int)::SetWindowLongPtrW(m_hWnd, GWLP_ID, nID); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    // Returns at once, and the BOOL only says whether the message was queued. Anything lParam
    // points to must still exist when the message is handled, so the address of a local variable
    // does not fit here, while it does with SendMessage.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);
    // Lets the window take files dropped from outside (WM_DROPFILES).
    void DragAcceptFiles(BOOL bAccept = TRUE);
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    // max counts the terminating null: for the text "Hello" a max of 4 gives "Hel" and returns 3.
    // GetWindowTextLength leaves the null out, so a buffer needs that length plus one.
    int GetWindowText(LPWSTR text, int max) const { return ::GetWindowTextW(m_hWnd, text, max); }
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    // The result is the former state and not success: nonzero means the window was disabled before
    // the call.
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    // Returns the window that had the focus before, as SetCapture, SetActiveWindow and SetParent
    // also return the previous holder. The pointer may be a temporary object.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* SetParent(CWnd* pNew) { return FromHandle(::SetParent(m_hWnd, SafeHwnd(pNew))); }
    // Asks for the owner of a top-level window. A child window has a parent but no owner, so the
    // handle found for it is null.
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    // Follows parents but not owners: for a control in a dialog it gives the dialog, not the
    // window that owns the dialog.
    CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
    CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
    CWnd* GetNextDlgTabItem(CWnd* pCtl, BOOL bPrevious = FALSE) const {
        return FromHandle(::GetNextDlgTabItem(m_hWnd, SafeHwnd(pCtl), bPrevious));
    }
    BOOL IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, SafeHwnd(pWnd)); }
    DWORD GetStyle() const { return (DWORD)::GetWindowLongW(m_hWnd, GWL_STYLE); }
    DWORD GetExStyle() const { return (DWORD)::GetWindowLongW(m_hWnd, GWL_EXSTYLE); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT nFlags = 0);
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    // A DC taken here or from GetWindowDC has to go back through ReleaseDC of the same window.
    // CClientDC and CWindowDC tie that to a scope.
    CDC* GetDC();
    CDC* GetWindowDC();
    int ReleaseDC(CDC* pDC);
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxW(m_hWnd, text, caption, type);
    }
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxA(m_hWnd, text, caption, type);
    }
    int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw); }
    int GetScrollPos(int nBar) const { return ::GetScrollPos(m_hWnd, nBar); }
    void SetScrollRange(int nBar, int nMin, int nMax, BOOL bRedraw = TRUE) {
        ::SetScrollRange(m_hWnd, nBar, nMin, nMax, bRedraw);
    }
    BOOL SetScrollInfo(int nBar, LPSCROLLINFO info, BOOL bRedraw = TRUE) {
        ::SetScrollInfo(m_hWnd, nBar, info, bRedraw);
        // The system function returns the thumb position, and 0 is a normal position, so its value
        // is not passed on as success or failure.
        return TRUE;
    }
    BOOL GetScrollInfo(int nBar, LPSCROLLINFO info, UINT mask = SIF_ALL) {
        // Overwrites the fMask set by the caller, so choose the fields through the mask argument.
        // cbSize is not touched here and must be filled in before the call.
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, nBar, info);
    }

    // Dialog-item helpers (any window with children).
    void SetDlgItemText(int nID, LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, nID, text); }
    void SetDlgItemText(int nID, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, nID, text); }
    int GetDlgItemText(int nID, CString& text) const;
    int GetDlgItemText(int nID, LPWSTR text, int max) const { return (int)::GetDlgItemTextW(m_hWnd, nID, text, max); }
    // bSigned decides how the 32 bits are read: -5 is passed as 4294967291 and shows as -5 by
    // default, or as 4294967291 with bSigned FALSE.
    void SetDlgItemInt(int nID, UINT value, BOOL bSigned = TRUE) { ::SetDlgItemInt(m_hWnd, nID, value, bSigned); }
    // Returns 0 both for the text "0" and for text that is not a number. Pass lpTrans to tell the
    // two apart.
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
    }
    void CheckDlgButton(int nID, UINT nCheck) { ::CheckDlgButton(m_hWnd, nID, nCheck); }
    UINT IsDlgButtonChecked(int nID) const { return ::IsDlgButtonChecked(m_hWnd, nID); }
    // Checks one button and clears the others with ids from first to last, so the ids of a group
    // must be consecutive and no unrelated button may lie between them.
    void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
    int GetCheckedRadioButton(int first, int last) const;
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
    }
    // TRUE copies from the controls to the variables, FALSE from the variables to the controls. In
    // the first direction a FALSE result means a field failed validation; variables exchanged
    // before that field may already have new values.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // An override lists DDX and DDV calls once and serves both directions, as each call reads the
    // direction from pDX. Start it with the base class's version so that its fields take part.
    virtual void DoDataExchange(class CDataExchange* pDX) { (void)pDX; }

    // The original window procedure of a subclassed window.
    WNDPROC m_pfnSuper = nullptr;

protected:
    // Default message handlers: each hands the message to Default().
    int OnCreate(LPCREATESTRUCT) { return (int)Default(); }
    // These handlers are not virtual. A derived class declares a function of the same name, and
    // the thunk in its map picks that one because it casts to the derived class.
    void OnDestroy() { Default(); }
    void OnNcDestroy() { Default(); }
    void OnPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return (BOOL)Default(); }
    // The arguments are ignored, here and in the handlers around it. Passing changed values to the
    // base version has no effect, because Default() uses the message as it arrived.
    void OnSize(UINT, int, int) { Default(); }
    void OnMove(int, int) { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnRButtonDown(UINT, CPoint) { Default(); }
    void OnRButtonUp(UINT, CPoint) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return (BOOL)Default(); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return (BOOL)Default(); }
    // The system draws with the brush after the handler has returned and does not delete it, so a
    // handler must return one that lives on, such as a CBrush member of the dialog.
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
    void OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
    void OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
    void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
    void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    void OnClose() { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    LRESULT OnNcHitTest(CPoint) { return Default(); }
    void OnActivate(UINT, CWnd*, BOOL) { Default(); }

    DECLARE_MESSAGE_MAP()
};

// The window procedure of every window with an object, and the class name of windows
// created without one ("AfxWnd", registered on first use).
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);
// Offers a message to the PreTranslateMessage of each window object from its target up
// to (and including) `stop` (null: to the top-level window).
BOOL AfxPreTranslateTree(HWND stop, MSG* pMsg);

// ---- GDI objects -------------------------------------------------------------------------

class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    // Deletes the GDI object along with the wrapper. It must not be selected into a DC at that
    // moment, since GDI does not delete a selected pen, brush, font or bitmap; select the former
    // object back first.
    ~CGdiObject() override { DeleteObject(); }
    // A copy would hold the same handle, and both destructors would try to delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const;  // null for a null object
    operator HGDIOBJ() const { return m_hObject; }
    // Hands the handle to this object, whose destructor deletes whatever it holds. Use Detach to
    // take the handle out again when it must outlive the wrapper.
    BOOL Attach(HGDIOBJ h);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int size, LPVOID buffer) const { return ::GetObjectW(m_hObject, size, buffer); }
    BOOL CreateStockObject(int index);
    static CGdiObject* FromHandle(HGDIOBJ h);
    static void DeleteTempMap();
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot report failure and the result of CreatePen is dropped. Where failure
    // matters, make an empty pen and call CreatePen, or test m_hObject afterwards.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    // The pattern of the Create functions in these wrappers: GDI makes the handle and Attach takes
    // it over and supplies the BOOL. The handle goes straight into Attach, so no path leaves it
    // without an owner to be told of it.
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    // The cast is not checked, because HGDIOBJ is an untyped pointer. Attaching a handle of
    // another kind to a CPen would compile and then be passed to GDI as a pen.
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN h);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Marked explicit because COLORREF is a plain integer type; otherwise any number could
    // silently turn into a brush.
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    BOOL CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }
    BOOL CreatePatternBrush(class CBitmap* bitmap);
    BOOL CreateSysColorBrush(int index);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH h);
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    BOOL CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                    BYTE quality, BYTE pitchAndFamily, LPCWSTR face);
    // Height in tenths of a point, converted for the DC (the screen when null).
    BOOL CreatePointFont(int nPointSize, LPCWSTR face, CDC* pDC = nullptr);
    // Uses the same unit as the wide form: 90 means 9 points, which is 90 * 96 / 720 = 12 pixels
    // on a 96 dpi screen.
    BOOL CreatePointFont(int nPointSize, LPCSTR face, CDC* pDC = nullptr);
    // Returns the number of bytes written to lf, and 0 on failure.
    int GetLogFont(LOGFONTW* lf) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT h);
};

class CBitmap : public CGdiObject {
public:
    // From the resource module (AfxGetResourceHandle).
    BOOL LoadBitmap(UINT nIDResource);
    BOOL LoadBitmap(LPCWSTR name);
    // Pass the DC of a window or the screen. A new memory DC holds a monochrome bitmap of one
    // pixel, and a bitmap made compatible with it is monochrome as well.
    BOOL CreateCompatibleBitmap(CDC* pDC, int width, int height);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
        return Attach(::CreateBitmap(width, height, planes, bpp, bits));
    }
    int GetBitmap(BITMAP* bm) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), bm); }
    CSize GetBitmapDimension() const;
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP h);
};

class CRgn : public CGdiObject {
public:
    // The right and bottom edges are outside the region: CreateRectRgn(0, 0, 10, 10) contains the
    // point 9, 9 but not 10, 10.
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
        return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
    }
    BOOL CreatePolygonRgn(const POINT* pts, int count, int mode) { return Attach(::CreatePolygonRgn(pts, count, mode)); }
    // Writes the result into this region, which must already exist; an empty one from
    // CreateRectRgn(0, 0, 0, 0) will do. Both a and b are dereferenced in every mode, so b must
    // point to an object even for RGN_COPY, which does not use it. The result is the kind of
    // region, or ERROR.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
        return ::CombineRgn(*this, static_cast<HRGN>(a->GetSafeHandle()), static_cast<HRGN>(b->GetSafeHandle()), mode);
    }
    int OffsetRgn(int x, int y) { return ::OffsetRgn(*this, x, y); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    int GetRgnBox(LPRECT r) const { return ::GetRgnBox(*this, r); }
    BOOL SetRectRgn(int l, int t, int r, int b) { return ::SetRectRgn(*this, l, t, r, b); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN h);
};

// ---- Device contexts -------------------------------------------------------------------

class CDC : public CObject {
public:
    CDC() = default;
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    // The inline queries below, such as GetDeviceCaps and GetTextMetrics, use m_hDC and not this
    // handle, so a different DC stored here does not change their answers.
    HDC m_hAttribDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const;  // for a pointer that may be null, SafeHdc(pDC)
    static CDC* FromHandle(HDC hdc);
    static void DeleteTempMap();
    BOOL Attach(HDC hdc);
    HDC Detach();
    // The new DC starts with a monochrome bitmap of one pixel. Select a bitmap of the wanted size
    // before drawing, and select the old one back before either is deleted.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    // Returns the pen that was selected before. Keep it and select it back before p is destroyed,
    // because the destructor of p deletes a pen the DC would still be using. The brush, font and
    // bitmap forms follow the same rule.
    CPen* SelectObject(CPen* p);
    CBrush* SelectObject(CBrush* b);
    CFont* SelectObject(CFont* f);
    CBitmap* SelectObject(CBitmap* b);
    // Sets the clip region, so it returns the kind of region and no former object. r must not be
    // null; SelectClipRgn accepts null and then removes the clipping.
    int SelectObject(CRgn* r) { return ::SelectClipRgn(m_hDC, static_cast<HRGN>(r->GetSafeHandle())); }
    CGdiObject* SelectObject(CGdiObject* o) { return CGdiObject::FromHandle(::SelectObject(m_hDC, o->GetSafeHandle())); }
    // Stock objects need no deletion, so selecting one is also a way to free the DC from a pen or
    // brush that is about to be destroyed.
    CGdiObject* SelectStockObject(int index) { return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index))); }
    CPen* GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
    CBrush* GetCurrentBrush() const { return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH))); }
    CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
    CBitmap* GetCurrentBitmap() const { return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP))); }

    int SaveDC() { return ::SaveDC(m_hDC); }
    // A positive n is a level returned by SaveDC, a negative one counts back from now: -1 undoes
    // the latest save. States saved after the restored one are dropped.
    BOOL RestoreDC(int n) { return ::RestoreDC(m_hDC, n); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
    int SetROP2(int r) { return ::SetROP2(m_hDC, r); }
    UINT SetTextAlign(UINT a) { return ::SetTextAlign(m_hDC, a); }
    int SetStretchBltMode(int m) { return ::SetStretchBltMode(m_hDC, m); }
    int GetDeviceCaps(int i) const { return ::GetDeviceCaps(m_hDC, i); }
    // Returns the origin it replaced, so passing that back undoes the change. The point starts as
    // zero, so a failed call looks like an old origin of 0, 0. The other origin functions and
    // MoveTo work the same way.
    CPoint SetViewportOrg(int x, int y) {
        POINT p{};
        ::SetViewportOrgEx(m_hDC, x, y, &p);
        return CPoint(p);
    }
    CPoint SetWindowOrg(int x, int y) {
        POINT p{};
        ::SetWindowOrgEx(m_hDC, x, y, &p);
        return CPoint(p);
    }
    CPoint OffsetViewportOrg(int dx, int dy) {
        POINT p{};
        ::OffsetViewportOrgEx(m_hDC, dx, dy, &p);
        return CPoint(p);
    }
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    // A null region removes the clipping. GDI takes a copy, so r can be changed or destroyed
    // straight after the call.
    int SelectClipRgn(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? static_cast<HRGN>(r->GetSafeHandle()) : nullptr); }
    int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }

    CPoint MoveTo(int x, int y) {
        POINT p{};
        ::MoveToEx(m_hDC, x, y, &p);
        return CPoint(p);
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    // Draws up to the end point but not the point itself: MoveTo(0, 0) and LineTo(10, 0) with a
    // one-pixel pen set the pixels 0 to 9. The end still becomes the current position, so the next
    // line starts there.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
    BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
    // Closes the figure from the last point to the first and fills it with the current brush;
    // Polyline does neither.
    BOOL Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
    BOOL Polyline(const POINT* p, int n) { return ::Polyline(m_hDC, p, n); }
    // Takes the brush as an argument, so the one selected in the DC is not used or changed. b must
    // not be null, and the right and bottom edges of r are not filled.
    void FillRect(LPCRECT r, CBrush* b) { ::FillRect(m_hDC, r, static_cast<HBRUSH>(b->GetSafeHandle())); }
    void FrameRect(LPCRECT r, CBrush* b) { ::FrameRect(m_hDC, r, static_cast<HBRUSH>(b->GetSafeHandle())); }
    void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
    // Draws by inverting, so a second call with the same rectangle removes the first. Calls must
    // therefore come in pairs, with no repainting of the area between them. InvertRect behaves the
    // same way.
    void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
    // The rectangle is not const because BF_ADJUST in flags shrinks it to the area inside the
    // edge. Pass a copy if the outer rectangle is needed later.
    BOOL DrawEdge(LPRECT r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
    void FillSolidRect(LPCRECT r, COLORREF c);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
    void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    BOOL FillRgn(CRgn* r, CBrush* b) { return ::FillRgn(m_hDC, *r, *b); }
    BOOL FrameRgn(CRgn* r, CBrush* b, int w, int h) { return ::FrameRgn(m_hDC, *r, *b, w, h); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    // src may be null for operations that read no source, such as PATCOPY or BLACKNESS. StretchBlt
    // allows this too.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    // Unlike BitBlt, this reads src without a test, and so does AlphaBlend, so both need a source
    // DC.
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, UINT clr) {
        return ::TransparentBlt(m_hDC, x, y, w, h, src->m_hDC, xs, ys, ws, hs, clr);
    }
    BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, BLENDFUNCTION bf) {
        return ::AlphaBlend(m_hDC, x, y, w, h, src->m_hDC, xs, ys, ws, hs, bf);
    }
    BOOL TextOut(int x, int y, const CString& s) { return ::TextOutW(m_hDC, x, y, s, s.GetLength()); }
    // n counts characters and not bytes. The CString form passes the string's own length, so a
    // null character inside the string does not cut the text short.
    BOOL TextOut(int x, int y, LPCWSTR s, int n) { return ::TextOutW(m_hDC, x, y, s, n); }
    BOOL ExtTextOut(int x, int y, UINT opts, LPCRECT r, const CString& s, const int* dx = nullptr) {
        return ::ExtTextOutW(m_hDC, x, y, opts, r, s, (UINT)s.GetLength(), dx);
    }
    // r is also an output: with DT_CALCRECT in fmt nothing is drawn and the rectangle is resized
    // to fit the text.
    int DrawText(const CString& s, LPRECT r, UINT fmt) { return ::DrawTextW(m_hDC, s, s.GetLength(), r, fmt); }
    int DrawText(LPCWSTR s, int n, LPRECT r, UINT fmt) { return ::DrawTextW(m_hDC, s, n, r, fmt); }
    // Measures with the font selected at the time, so select the drawing font first. The text is
    // treated as one line, and a failed call gives a size of 0 by 0.
    CSize GetTextExtent(const CString& s) const {
        SIZE sz{};
        ::GetTextExtentPoint32W(m_hDC, s, s.GetLength(), &sz);
        return CSize(sz);
    }
    CSize GetTextExtent(LPCWSTR s, int n) const {
        SIZE sz{};
        ::GetTextExtentPoint32W(m_hDC, s, n, &sz);
        return CSize(sz);
    }
    BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }

protected:
    bool m_temp = false;
    friend struct CDCTemp;
};

class CPaintDC : public CDC {
public:
    // Belongs in a WM_PAINT handler only: it brackets the painting with BeginPaint and EndPaint.
    // Without that the invalid area stays marked and the window keeps receiving WM_PAINT.
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    // Must stay unchanged while the object lives, as EndPaint needs the structure that BeginPaint
    // filled. rcPaint in it is the part that needs drawing.
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};

class CClientDC : public CDC {
public:
    // Holds the client-area DC for the length of a scope and gives it back in the destructor, for
    // drawing outside WM_PAINT. It does not clear the invalid area, so it cannot take the place of
    // CPaintDC.
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

protected:
    HWND m_hWnd;
};

class CWindowDC : public CDC {
public:
    // Covers the whole window with its frame and caption, so 0, 0 is the window's top left corner
    // and not that of the client area.
    explicit CWindowDC(CWnd* pWnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd;
};

// ---- Image lists -------------------------------------------------------------------------

// An image list object owns its HIMAGELIST unless it is a temporary one from FromHandle.
// The drag functions drive the process's one drag image (see commctrl.h).
class CImageList : public CObject {
public:
    CImageList();
    ~CImageList() override;
    // Two copies would both own the same list and delete it twice.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const;  // null for a null object
    BOOL Attach(HIMAGELIST h);
    HIMAGELIST Detach();
    // A temporary object for a handle (kept until the handle's owner is deleted).
    static CImageList* FromHandle(HIMAGELIST h);

    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    // A strip of images from a bitmap resource; crMask CLR_NONE for no mask.
    BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
    BOOL DeleteImageList();
    BOOL IsCreated() const { return m_hImageList != nullptr; }
    // Adds every image of the bitmap strip; pixels of crMask become transparent. Returns
    // the index of the first image added, -1 on failure.
    int Add(CBitmap* pbmImage, COLORREF crMask);
    int Add(CBitmap* pbmImage, CBitmap* pbmMask);
    BOOL Remove(int nImage);
    BOOL Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask);
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    // Images added by raising the count have no defined content until Replace fills them.
    BOOL SetImageCount(UINT n) { return ImageList_SetImageCount(m_hImageList, n); }
    BOOL GetImageSize(int* cx, int* cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy); }
    BOOL GetImageInfo(int nImage, IMAGEINFO* info) const { return ImageList_GetImageInfo(m_hImageList, nImage, info); }
    COLORREF SetBkColor(COLORREF c) { return ImageList_SetBkColor(m_hImageList, c); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    // ILD_NORMAL/ILD_TRANSPARENT draw the opaque pixels; ILD_MASK the mask (black where
    // opaque, white where transparent); ILD_BLEND50/ILD_BLEND25 mix the image with the
    // highlight colour.
    BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle);

    // Drag images.
    BOOL BeginDrag(int nImage, CPoint ptHotSpot) { return ImageList_BeginDrag(m_hImageList, nImage, ptHotSpot.x, ptHotSpot.y); }
    // The calls go in order: BeginDrag, DragEnter, DragMove for each mouse move, DragLeave,
    // EndDrag. Only BeginDrag needs a list; the others are static because there is one drag image
    // for the whole process.
    static BOOL DragEnter(CWnd* pWndLock, CPoint point);
    // The point is relative to the window given to DragEnter, counted from its top left corner
    // with the frame included, not from its client area.
    static BOOL DragMove(CPoint pt) { return ImageList_DragMove(pt.x, pt.y); }
    static BOOL DragLeave(CWnd* pWndLock);
    static void EndDrag() { ImageList_EndDrag(); }
    // Hide the image before redrawing beneath it and show it again afterwards; otherwise the saved
    // background of the image no longer matches the window.
    static BOOL DragShowNolock(BOOL bShow) { return ImageList_DragShowNolock(bShow); }
    BOOL SetDragCursorImage(int nDrag, CPoint ptHotSpot) {
        return ImageList_SetDragCursorImage(m_hImageList, nDrag, ptHotSpot.x, ptHotSpot.y);
    }
    // The list returned belongs to the drag machinery and comes as a temporary object, so the
    // caller must neither delete nor keep it.
    static CImageList* GetDragImage(LPPOINT lpPoint, LPPOINT lpPointHotSpot) {
        return FromHandle(ImageList_GetDragImage(lpPoint, lpPointHotSpot));
    }

private:
    // False for an object that owns its list; set for one made by FromHandle, whose end must leave
    // the handle alone.
    bool m_temporary = false;
};

// ---- Control wrappers --------------------------------------------------------------------

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    // Has other parameters than CWnd::Create and hides both of its overloads, so a button cannot
    // be made by class name without naming CWnd explicitly. The same holds for the other controls
    // here.
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    UINT GetState() const { return (UINT)SendMessage(BM_GETSTATE); }
    void SetState(BOOL b) { SendMessage(BM_SETSTATE, b); }
    int GetCheck() const { return (int)SendMessage(BM_GETCHECK); }
    void SetCheck(int n) { SendMessage(BM_SETCHECK, n); }
    // The button kind is in the low word and the WS_ flags are in the high word: the style
    // 0x50010003 of a visible child check box with a tab stop gives 3, BS_AUTOCHECKBOX.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT s, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, s, redraw); }
    // Returns the bitmap used before. The button does not take ownership, so the caller keeps the
    // new one alive while it is shown and deletes it later.
    HBITMAP SetBitmap(HBITMAP b) { return (HBITMAP)SendMessage(BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)b); }
    HBITMAP GetBitmap() const { return (HBITMAP)SendMessage(BM_GETIMAGE, IMAGE_BITMAP); }
    void Click() { SendMessage(BM_CLICK); }
    // Owner-drawn buttons: called for the WM_DRAWITEM the parent receives.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    // The default id suits a label that never needs to be found. A static whose clicks or text
    // matter needs an id of its own, as GetDlgItem cannot tell labels with the same id apart.
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    HBITMAP SetBitmap(HBITMAP b) { return (HBITMAP)SendMessage(STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)b); }
    HBITMAP GetBitmap() const { return (HBITMAP)SendMessage(STM_GETIMAGE, IMAGE_BITMAP); }
    HICON SetIcon(HICON i) { return (HICON)SendMessage(STM_SETICON, (WPARAM)i); }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void GetSel(int& start, int& end) const;
    // Packs both ends into one number, start in the low word and end in the high word: a selection
    // from 3 to 7 gives 0x00070003. Positions above 65535 do not fit, so use the form with two int
    // arguments for long text.
    DWORD GetSel() const { return (DWORD)SendMessage(EM_GETSEL); }
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    // With an empty selection the text is inserted at the caret. By default the change cannot be
    // undone; pass TRUE for canUndo to let Undo take it back.
    void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) { SendMessage(EM_REPLACESEL, canUndo, (LPARAM)text); }
    void LimitText(int n = 0) { SendMessage(EM_LIMITTEXT, n); }
    void SetLimitText(UINT n) { SendMessage(EM_SETLIMITTEXT, n); }
    UINT GetLimitText() const { return (UINT)SendMessage(EM_GETLIMITTEXT); }
    int GetLineCount() const { return (int)SendMessage(EM_GETLINECOUNT); }
    int LineIndex(int line = -1) const { return (int)SendMessage(EM_LINEINDEX, line); }
    int LineLength(int index = -1) const { return (int)SendMessage(EM_LINELENGTH, index); }
    BOOL GetModify() const { return (BOOL)SendMessage(EM_GETMODIFY); }
    void SetModify(BOOL b = TRUE) { SendMessage(EM_SETMODIFY, b); }
    BOOL SetReadOnly(BOOL b = TRUE) { return (BOOL)SendMessage(EM_SETREADONLY, b); }
    void SetPasswordChar(WCHAR c) { SendMessage(EM_SETPASSWORDCHAR, c); }
    BOOL CanUndo() const { return (BOOL)SendMessage(EM_CANUNDO); }
    BOOL Undo() { return (BOOL)SendMessage(EM_UNDO); }
    void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
    // The message wants the horizontal count first, so the arguments change places on the way.
    void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, chars, lines); }
    // Both flags are set, so both margins change at once; the left one travels in the low word and
    // the right one in the high word.
    void SetMargins(UINT left, UINT right) { SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(left, right)); }
    void Cut() { SendMessage(WM_CUT); }
    void Copy() { SendMessage(WM_COPY); }
    void Paste() { SendMessage(WM_PASTE); }
    void Clear() { SendMessage(WM_CLEAR); }
};

class CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCount() const { return (int)SendMessage(LB_GETCOUNT); }
    int GetCurSel() const { return (int)SendMessage(LB_GETCURSEL); }
    // Passing -1 clears the selection, and the answer is then LB_ERR although nothing went wrong.
    // For list boxes with a single selection; SetSel serves those with several.
    int SetCurSel(int n) { return (int)SendMessage(LB_SETCURSEL, n); }
    int GetSel(int n) const { return (int)SendMessage(LB_GETSEL, n); }
    // The message takes the state first and the index second, the reverse of this signature. An
    // index of -1 applies the state to every item.
    int SetSel(int n, BOOL sel = TRUE) { return (int)SendMessage(LB_SETSEL, sel, n); }
    int GetSelCount() const { return (int)SendMessage(LB_GETSELCOUNT); }
    // max is the number of ints the array holds, not its size in bytes. GetSelCount gives the
    // number needed.
    int GetSelItems(int max, int* items) const { return (int)SendMessage(LB_GETSELITEMS, max, (LPARAM)items); }
    int GetTopIndex() const { return (int)SendMessage(LB_GETTOPINDEX); }
    int SetTopIndex(int n) { return (int)SendMessage(LB_SETTOPINDEX, n); }
    // A stored value of -1 looks the same as LB_ERR, the answer for a bad index.
    DWORD_PTR GetItemData(int n) const { return (DWORD_PTR)SendMessage(LB_GETITEMDATA, n); }
    int SetItemData(int n, DWORD_PTR d) { return (int)SendMessage(LB_SETITEMDATA, n, (LPARAM)d); }
    int GetItemRect(int n, LPRECT r) const { return (int)SendMessage(LB_GETITEMRECT, n, (LPARAM)r); }
    int GetItemHeight(int n) const { return (int)SendMessage(LB_GETITEMHEIGHT, n); }
    int SetItemHeight(int n, UINT h) { return (int)SendMessage(LB_SETITEMHEIGHT, n, MAKELONG(h, 0)); }
    int GetText(int n, CString& text) const;
    int GetTextLen(int n) const { return (int)SendMessage(LB_GETTEXTLEN, n); }
    // In a sorted list the item may land anywhere, so use the returned index for SetItemData.
    // InsertString does not sort and puts the item at n, or at the end for -1.
    int AddString(LPCWSTR s) { return (int)SendMessage(LB_ADDSTRING, 0, (LPARAM)s); }
    int InsertString(int n, LPCWSTR s) { return (int)SendMessage(LB_INSERTSTRING, n, (LPARAM)s); }
    // The items after n move up by one. To delete several, go from the highest index down so that
    // the remaining indexes stay right.
    int DeleteString(UINT n) { return (int)SendMessage(LB_DELETESTRING, n); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    // Starts after the item start, goes on from the top when it reaches the end, and matches the
    // beginning of an item; -1 searches the whole list from the top. FindStringExact compares
    // whole items.
    int FindString(int start, LPCWSTR s) const { return (int)SendMessage(LB_FINDSTRING, start, (LPARAM)s); }
    int FindStringExact(int start, LPCWSTR s) const { return (int)SendMessage(LB_FINDSTRINGEXACT, start, (LPARAM)s); }
    int SelectString(int start, LPCWSTR s) { return (int)SendMessage(LB_SELECTSTRING, start, (LPARAM)s); }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    // The default calls any two items equal, so an owner-drawn list that is sorted but stores no
    // strings has no useful order without an override. An override returns a negative, zero or
    // positive number.
    virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCount() const { return (int)SendMessage(CB_GETCOUNT); }
    int GetCurSel() const { return (int)SendMessage(CB_GETCURSEL); }
    // Does not send CBN_SELCHANGE to the parent, so code that depends on the handler must call it
    // after changing the selection this way.
    int SetCurSel(int n) { return (int)SendMessage(CB_SETCURSEL, n); }
    DWORD_PTR GetItemData(int n) const { return (DWORD_PTR)SendMessage(CB_GETITEMDATA, n); }
    int SetItemData(int n, DWORD_PTR d) { return (int)SendMessage(CB_SETITEMDATA, n, (LPARAM)d); }
    int GetLBText(int n, CString& text) const;
    int GetLBTextLen(int n) const { return (int)SendMessage(CB_GETLBTEXTLEN, n); }
    int AddString(LPCWSTR s) { return (int)SendMessage(CB_ADDSTRING, 0, (LPARAM)s); }
    int InsertString(int n, LPCWSTR s) { return (int)SendMessage(CB_INSERTSTRING, n, (LPARAM)s); }
    int DeleteString(UINT n) { return (int)SendMessage(CB_DELETESTRING, n); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int FindString(int start, LPCWSTR s) const { return (int)SendMessage(CB_FINDSTRING, start, (LPARAM)s); }
    int FindStringExact(int start, LPCWSTR s) const { return (int)SendMessage(CB_FINDSTRINGEXACT, start, (LPARAM)s); }
    int SelectString(int start, LPCWSTR s) { return (int)SendMessage(CB_SELECTSTRING, start, (LPARAM)s); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return (BOOL)SendMessage(CB_GETDROPPEDSTATE); }
    // An index of -1 sets the height of the selection field and not of a list item. The height is
    // passed as it is, while the list box version packs it with MAKELONG.
    int SetItemHeight(int n, UINT h) { return (int)SendMessage(CB_SETITEMHEIGHT, n, h); }
    int GetItemHeight(int n) const { return (int)SendMessage(CB_GETITEMHEIGHT, n); }
    BOOL LimitText(int n) { return (BOOL)SendMessage(CB_LIMITTEXT, n); }
    DWORD GetEditSel() const { return (DWORD)SendMessage(CB_GETEDITSEL); }
    // Both ends go into one lParam, so each has 16 bits. An end of -1 becomes 0xFFFF and selects
    // to the end of the text: 0 and -1 give 0xFFFF0000, the whole text.
    BOOL SetEditSel(int start, int end) { return (BOOL)SendMessage(CB_SETEDITSEL, 0, MAKELONG(start, end)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Replaces CWnd's scroll functions with forms that leave out the bar argument and always pass
// SB_CTL, because here the window is itself the scroll bar. The versions in CWnd are hidden by
// these names.
class CScrollBar : public CWnd {
    DECLARE_DYNAMIC(CScrollBar)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
    void GetScrollRange(int* minPos, int* maxPos) const { ::GetScrollRange(m_hWnd, SB_CTL, minPos, maxPos); }
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, minPos, maxPos, redraw); }
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) {
        ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
        return TRUE;
    }
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) {
        // As in CWnd::GetScrollInfo, the caller's fMask is lost and cbSize has to be set
        // beforehand.
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, SB_CTL, info);
    }
    int GetScrollLimit();
};

// ---- Dialogs and data exchange -------------------------------------------------------------

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    // The direction of the whole exchange: TRUE moves control contents to variables and validates
    // them, FALSE fills the controls.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // Set once a field failed validation: the later DDX calls do nothing and UpdateData
    // returns FALSE (in place of MFC's exception).
    BOOL m_bFailed = FALSE;
    // Remembered by the Prepare functions so that Fail knows where to put the focus. It is the
    // only link between a DDV call and its control.
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;

    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Marks the exchange failed and puts the focus back on the last control prepared.
    void Fail();
};

// Ties a member object to the control with that id. List these calls before exchanges or code that
// use the object, since it has no window until then.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Converts between the text of the control and a number. Text that is not a number fails the
// exchange when saving, and the DDX calls after it do nothing.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
// The variable holds the button state: 0 unchecked, 1 checked, 2 undetermined for a three-state
// box.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// nIDC is the first button of the group, and the variable holds a position and not an id: 0 for
// the first button, 2 for the third, -1 when none is checked.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
// Takes no control id, so it must directly follow the DDX call for the same value. With another
// DDX call between them, a failure would put the focus on the wrong control.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
// Both limits are allowed values. As with DDV_MaxChars, place it straight after the DDX call of
// its field.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modal: the owner (the parent's top-level window, or the main window) is disabled
    // while the dialog runs. -1 when the dialog cannot be made.
    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    // Ends a modal dialog, and nResult becomes the value of DoModal. Avoid -1, which DoModal also
    // gives when the dialog cannot be made. A modeless dialog is closed with DestroyWindow.
    void EndDialog(int nResult);

    // Runs when the controls exist but before the dialog is shown, so this is the place to fill
    // them; the constructor is too early. Return TRUE to let the system choose the first focus,
    // FALSE after setting the focus here.
    virtual BOOL OnInitDialog();
    // An override that validates should return without calling the base version to keep the dialog
    // open. A modeless dialog must override this and OnCancel to destroy its window, as EndDialog
    // does not do that.
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Converts dialog units to pixels in place, using the font of this dialog, so the window must
    // exist.
    void MapDialogRect(LPRECT r) const { ::MapDialogRect(m_hWnd, r); }
    void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
    // The last argument of 1 says that wParam is a window handle. NextDlgCtrl and PrevDlgCtrl send
    // 0 there, and wParam then means the direction: 0 forwards, 1 backwards.
    void GotoDlgCtrl(CWnd* pWndCtrl) { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, (WPARAM)SafeHwnd(pWndCtrl), 1); }
    void SetDefID(UINT nID) { ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0); }
    // Returns two parts: the id in the low word and DC_HASDEFID in the high word when there is a
    // default button. Take LOWORD before comparing it with an id.
    DWORD GetDefID() const { return (DWORD)::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0); }

    UINT m_nIDHelp = 0;
    LPCWSTR m_lpszTemplateName = nullptr;
    CWnd* m_pParentWnd = nullptr;
    // Starts at -1, the same value DoModal gives for a dialog that could not be made.
    INT_PTR m_nModalResult = -1;

protected:
    // For derived classes that use no template of their own; CCommonDialog is built this way and
    // then sets m_pParentWnd itself.
    CDialog();
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    HWND CreateFromTemplate(CWnd* pParentWnd);
    std::wstring m_templateName;

    DECLARE_MESSAGE_MAP()
};

// ---- The application -----------------------------------------------------------------------

class CCommandLineInfo : public CObject {
public:
    // The commands count up from 0, so FileNew is 0 and a test for "no command" must compare with
    // FileNothing, which is -1, and not with zero.
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
    CCommandLineInfo() = default;
    // One argument of the command line (flags without their '-' or '/').
    virtual void ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast);
    // Both forms are virtual under one name, so a class that overrides only one hides the other
    // from calls made through that class.
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    // Starts as FileNew, so a command line without arguments asks for a new document. Set it to
    // FileNothing before parsing to start empty.
    int m_nShellCommand = FileNew;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;
    // The character that marked the argument being parsed as a switch ('/' or '-'); 0 when
    // the caller did not say. Set by CWinApp::ParseCommandLine before each ParseParam, so a
    // parser can tell an absolute path ("/home/me/disc.dfp") from a "-" switch.
    wchar_t m_chSwitchMark = 0;

protected:
    void ParseParamFlag(const CString& flag);
    void ParseParamNotFlag(const CString& param);
    void ParseLast(BOOL bLast);
};

// Joins the thread that runs the loop with a command target, so the application can have a message
// map for commands. The two bases may lie at different addresses in the object: convert with
// static_cast and never with reinterpret_cast.
class CWinApp : public CWinThread, public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    explicit CWinApp(LPCSTR lpszAppName);
    ~CWinApp() override;

    // Only reports success. An application overrides it to create its main window, without which
    // Run ends at once; returning FALSE skips Run and goes to ExitInstance.
    BOOL InitInstance() override { return TRUE; }
    int ExitInstance() override;
    // Runs the message loop until WM_QUIT (or, headless, until nothing happened for the
    // idle bound); returns ExitInstance's code. Without a main window it ends at once.
    int Run() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // A TRUE result asks for another call with a higher lCount while the queue is empty, FALSE
    // waits for the next message. Keep each call short, as no messages are handled during it.
    BOOL OnIdle(LONG lCount) override;
    virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);
    virtual void DoWaitCursor(int nCode);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    // The cast is not checked, so m_pMainWnd may hold nothing but a CWnd. The result is null as
    // long as no main window is set.
    CWnd* GetMainWnd() const { return static_cast<CWnd*>(m_pMainWnd); }

    // Decides where the profile functions below read and write, so call it before the first of
    // them, usually at the start of InitInstance.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    void SetRegistryKey(LPCSTR lpszRegistryKey);
    void SetRegistryKey(UINT nIDRegistryKey);
    HKEY GetAppRegistryKey() { return m_profile.GetAppRegistryKey(); }
    HKEY GetSectionKey(LPCWSTR section) { return m_profile.GetSectionKey(section); }
    // One type S covers section and entry, so both must be of the same kind: two wide literals or
    // two narrow ones. GetProfileInt(L"View", "Zoom", 1) does not compile, because S would have to
    // be two types.
    template <class S>
    UINT GetProfileInt(S section, S entry, int nDefault) {
        return m_profile.GetProfileInt(section, entry, nDefault);
    }
    template <class S>
    BOOL WriteProfileInt(S section, S entry, int nValue) {
        return m_profile.WriteProfileInt(section, entry, nValue);
    }
    // Leave lpszDefault out when there is no default. A nullptr written in the call takes part in
    // the deduction of S and clashes with the type of the other two arguments.
    template <class S>
    CString GetProfileString(S section, S entry, S lpszDefault = nullptr) {
        return m_profile.GetProfileString(section, entry, lpszDefault);
    }
    template <class S>
    BOOL WriteProfileString(S section, S entry, S value) {
        return m_profile.WriteProfileString(section, entry, value);
    }
    // bytes counts bytes, not characters, and is an output like data. Use the data only when the
    // call returns TRUE.
    template <class S>
    BOOL GetProfileBinary(S section, S entry, LPBYTE* data, UINT* bytes) {
        return m_profile.GetProfileBinary(section, entry, data, bytes);
    }
    template <class S>
    BOOL WriteProfileBinary(S section, S entry, LPBYTE data, UINT bytes) {
        return m_profile.WriteProfileBinary(section, entry, data, bytes);
    }

    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;
    LPCWSTR m_pszExeName = nullptr;
    // The headless bound on an idle message loop (ms).
    DWORD m_nIdleBoundMs = 10000;

protected:
    CAppProfile m_profile;
    int m_nWaitCursorCount = 0;
    HCURSOR m_hcurWaitCursorRestore = nullptr;
    std::wstring m_cmdLine;
    std::wstring m_exeName;
    void SyncProfileNames();
    // Gives the start-up function access to the protected members, such as the strings for the
    // command line and the program name.
    friend int AfxWinMain(int argc, char** argv);
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Runs the application object: InitInstance, then Run (or ExitInstance when InitInstance
// fails). The arguments after the program name become m_lpCmdLine.
int AfxWinMain(int argc, char** argv);
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The text comes from a string resource. A bare literal 0 as the first argument is ambiguous, as
// it converts equally well to this id and to the two text pointers.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);

// Ties the wait cursor to a scope, so it is taken back on every way out, early returns included.
// It needs a named variable: an unnamed temporary ends with its own statement. Copying is disabled
// because a copy would end the wait a second time.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    // Shows the wait cursor again after something in the scope, such as a message box, has changed
    // it. It starts no further wait, so the destructor still ends just one.
    void Restore();
};
