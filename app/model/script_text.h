// Values as the authoring script writes them: quoted paths, colours as four bytes, numbered
// keys and rectangles.
#pragma once

#include "platform/base/cstring.h"
#include "platform/gui/gdi/gdi.h"

namespace script_text {

// The text in double quotes.
inline CString Quoted(const CString& text) { return CString(L"\"") + text + L"\""; }

// "r,g,b,a": the colour's four bytes, lowest first.
inline CString Bytes4(COLORREF c) {
    CString s;
    s.Format(L"%d,%d,%d,%d", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) & 0xFF);
    return s;
}

// The key name followed by its number ("BtnRect3").
inline CString Key(LPCWSTR name, int n) {
    CString s;
    s.Format(L"%ls%d", name, n);
    return s;
}

// "left,top,right,bottom".
inline CString RectText(const RECT& r) {
    CString s;
    s.Format(L"%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
    return s;
}

}  // namespace script_text
