// Small classes and free helpers shared by the skinned controls and windows: rectangles and
// strings with extra operations, a scoped change of the current folder, an off-screen
// drawing surface, parent notification, drag auto-scrolling, path joining, the folder
// browser, hexadecimal parsing and proportional scaling. User-interface thread only.
#pragma once

#include "platform/base/types.h"
#include "platform/gui/afx/afxwin.h"

// ---- CRectSP: a rectangle with centring and fitting --------------------------------------

class CRectSP : public CRect {
public:
    CRectSP() : CRect(0, 0, 0, 0) {}
    CRectSP(int l, int t, int r, int b) : CRect(l, t, r, b) {}
    CRectSP(const RECT& r) : CRect(r) {}
    CRectSP(const RECT* r) : CRect(*r) {}
    CRectSP(POINT origin, SIZE size) : CRect(origin.x, origin.y, origin.x + size.cx, origin.y + size.cy) {}
    CRectSP(POINT topLeft, POINT bottomRight) : CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y) {}
    virtual ~CRectSP() = default;

    // A positive size becomes the new width/height around the old centre; <= 0 keeps it.
    void CenterSize(int cx, int cy);
    // TRUE: edges -> (left, top, width, height); FALSE: back to edges.
    void ToSizeForm(BOOL toSize);
    // The largest proportional scaling that fits the area, centred in it.
    void FitInto(const RECT* area);
    // Becomes the bounds, then shrinks one side to keep this rectangle's proportions.
    void FitToBounds(const RECT* bounds);
    BOOL ContainsPoint(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    void Grow(int n, BOOL outward);
};

// ---- CStringSP: a string with splitting, grouping and number helpers -------------------------

class CStringSP : public CString {
public:
    CStringSP() = default;
    CStringSP(const WCHAR* text) : CString(text ? text : L"") {}
    CStringSP(const CString& text) : CString(text) {}
    virtual ~CStringSP() = default;
    CStringSP& operator=(const WCHAR* text)
    {
        CString::operator=(text ? text : L"");
        return *this;
    }

    BOOL LoadString(UINT id);
    BOOL LoadStringFrom(HINSTANCE module, UINT id);
    void FormatNumber(double value, int width, int precision);
    void RemoveLineBreaks();
    void AppendNewLine();
    void RemoveChars(const WCHAR* set);
    void InsertEvery(int n, WCHAR separator);
    void InsertGroupSeparators(int n, WCHAR separator);
    double ToDouble();
    BOOL SplitAt(CString& head, const WCHAR* delimiter);
    BOOL SplitAt(CString& head, WCHAR delimiter);
    void Split(CStringArray& parts, const WCHAR* delimiter) const;
    void Split(CStringArray& parts, WCHAR delimiter) const;
    void Truncate(int n);
    int FindNoCase(const WCHAR* text) const;
};

// ---- CCurrentDirectoryChange ------------------------------------------------------------

class CCurrentDirectoryChange {
public:
    CCurrentDirectoryChange() = default;
    virtual ~CCurrentDirectoryChange() { Restore(); }
    BOOL ChangeTo(const WCHAR* filePath);
    BOOL Restore();

    CString m_strSavedDir;
};

// ---- DrawCompatibleBitmap: a memory DC with a bitmap selected ---------------------------

class DrawCompatibleBitmap {
public:
    DrawCompatibleBitmap() = default;
    virtual ~DrawCompatibleBitmap();
    BOOL Begin(CDC* reference, CBitmap* bitmap);
    BOOL Begin(CDC* reference, int width, int height);
    void End();

    BOOL m_bActive = FALSE;
    CDC m_dc;
    CBitmap m_bitmap;
    HGDIOBJ m_pOldObject = nullptr;
};

// ---- free helpers -----------------------------------------------------------------------

// Fills the header from the window (handle, control id, code) and sends WM_NOTIFY to the
// parent; 0 when the window or its parent is missing.
LRESULT SendNotifyToParent(HWND window, NMHDR* header, UINT code);

// One scroll message the drag auto-scroll decided on.
struct DragScrollMessage {
    BOOL send = FALSE;
    UINT message = 0;
    WPARAM wParam = 0;
    HWND scrollBar = nullptr;
};
// Decides the scroll messages for a drag at (x, y) in client coordinates near the edges.
void GetDragScrollMessages(HWND window, int x, int y, int margin, DragScrollMessage* horizontal,
                           DragScrollMessage* vertical);
BOOL DragAutoScroll(HWND window, int x, int y, int margin);

// Joins a component to a path buffer with exactly one backslash between them.
BOOL AppendPathPart(WCHAR* path, const WCHAR* component);
BOOL AppendPathPartString(CString& path, const WCHAR* component);
BOOL RemoveTrailingBackslash(WCHAR* path);

// The shell's folder dialog, preselecting the folder in `path`; the choice is written back.
BOOL BrowseForFolder(HWND owner, WCHAR* path, const WCHAR* title);
BOOL BrowseForFolderString(HWND owner, CString& path, const WCHAR* title);

// Reads at most the last eight characters of `text`, from the end, as hexadecimal digits
// (the low byte of each character; '0'-'9', 'A'-'F', 'a'-'f'); any other character counts as a
// zero digit in its place. NULL gives 0.
DWORD ParseHexW(const WCHAR* text);
// The command line's name for the same reading.
DWORD ParseHexNumber(const WCHAR* text);

// b * c / a in floating point, rounded half up, never below 1.
int MulDivRoundMin1(int a, int b, int c);

struct DoubleRect {
    double left, top, right, bottom;
};
// The smaller of the width and height ratios second / first (a first side of 0.0001 or less
// leaves only the other ratio).
double FitScale(const DoubleRect& first, const DoubleRect& second);
