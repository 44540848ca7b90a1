// Shared state of the class layer's sources.
#pragma once

#include "platform/gui/afx/afxwin.h"

namespace plat::afx {

// The next window created on this thread gets `wnd` as its object (through the controls'
// creation hook, or on the first message of an AfxWnd-class window). Returns the object
// that was pending before, to be restored with EndHookWindowCreate.
CWnd* BeginHookWindowCreate(CWnd* wnd);
// Ends the hook; true when the window took the object.
bool EndHookWindowCreate(CWnd* wnd, CWnd* previous);
// Attaches `wnd` to `hwnd` and routes the window's messages through AfxWndProc.
void AttachAndSubclass(CWnd* wnd, HWND hwnd);
// Clears the temporary GDI objects of this thread.
void DeleteTempGdiObjects();

}  // namespace plat::afx
