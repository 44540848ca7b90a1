// Values as the authoring script writes them: quoted paths, colours as four bytes, numbered
// keys and rectangles.
#pragma once

#include "app/base/private_profile.h"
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

// The five keys of button entry n of a menu section: its rectangle, the adjacent buttons as
// given, colour set 1, action mode 0 and the link as given. 0 when a key cannot be written.
inline int WriteButtonEntry(CPrivateProfile* p, const CString& section, int n, const RECT& r, LPCWSTR adjacent,
                            const CString& link) {
    return p->WriteString(section, Key(L"BtnRect", n), RectText(r)) &&
           p->WriteString(section, Key(L"BtnAdj", n), adjacent) && p->WriteInt(section, Key(L"BtnCol", n), 1) &&
           p->WriteInt(section, Key(L"BtnActMode", n), 0) && p->WriteString(section, Key(L"BtnLinkObj", n), link);
}

}  // namespace script_text
