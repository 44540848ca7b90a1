// Utility classes beside the file-name toolbox: ShortCutKeyProc (shortcut files through the
// shell's link object), CShellPidl (item ID lists, the desktop folder, display names,
// opening and exploring folders), CResInfo (a list of bitmaps with their sizes) and
// TextDrawRect (a rectangle that draws a text with its own font and an optional shadow).
#pragma once

#include "platform/gui/afx/afxwin.h"
#include "platform/gui/shell/shlobj.h"

// ---- ShortCutKeyProc ----------------------------------------------------------------------

class ShortCutKeyProc {
public:
    ShortCutKeyProc();
    virtual ~ShortCutKeyProc();
    ShortCutKeyProc(const ShortCutKeyProc&) = delete;
    ShortCutKeyProc& operator=(const ShortCutKeyProc&) = delete;

    BOOL IsReady() const { return m_bReady; }
    BOOL Resolve(HWND window, const WCHAR* shortcut, CString& target, BOOL resolve, DWORD flags);
    BOOL Create(const WCHAR* shortcut, const WCHAR* target, const WCHAR* description, const WCHAR* arguments,
                const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex, int showCommand);

    BOOL m_bReady = FALSE;
    IShellLinkW* m_pLink = nullptr;
    IPersistFile* m_pFile = nullptr;
    CString m_strSavedPath;
};

BOOL IsShortcutFile(const WCHAR* path);
BOOL MakeShortcutName(const WCHAR* path, CString& name, ULONG* attributes);

// ---- CShellPidl -------------------------------------------------------------------------------

class CShellPidl {
public:
    CShellPidl();
    virtual ~CShellPidl();
    CShellPidl(const CShellPidl&) = delete;
    CShellPidl& operator=(const CShellPidl&) = delete;

    LPITEMIDLIST Next(LPCITEMIDLIST item) const;
    UINT GetSize(LPCITEMIDLIST list) const;
    LPITEMIDLIST Alloc(UINT bytes);
    void Free(void* memory);
    LPITEMIDLIST Concat(LPCITEMIDLIST first, LPCITEMIDLIST second);
    LPITEMIDLIST CopyFirst(LPCITEMIDLIST item);
    LPITEMIDLIST Copy(LPCITEMIDLIST list);
    LPITEMIDLIST GetLast(LPCITEMIDLIST list) const;
    LPITEMIDLIST SplitLast(LPITEMIDLIST list, LPITEMIDLIST* last);

    LPITEMIDLIST FromPath(const WCHAR* path);
    BOOL GetParentFolder(const WCHAR* path, IShellFolder** folder, LPITEMIDLIST* parentList, LPITEMIDLIST* lastItem);
    BOOL GetAttributes(const WCHAR* path, ULONG* attributes);
    BOOL GetDisplayName(const WCHAR* path, DWORD flags, CString& text);
    BOOL GetPath(LPCITEMIDLIST list, CString& text);
    BOOL Explore(HWND window, const WCHAR* path);
    BOOL Open(HWND window, const WCHAR* path);
    // 0 equal, 1 first longer, 2 second longer, 3 they differ at a record (common part in
    // *common, allocated, may be null when nothing is shared), 255 on failure.
    int Compare(LPCITEMIDLIST first, LPCITEMIDLIST second, LPITEMIDLIST* common);

    IMalloc* m_pMalloc = nullptr;

private:
    BOOL Execute(HWND window, const WCHAR* path, const WCHAR* verb);
};

BOOL GetSpecialFolder(HWND window, CString& text, int csidl, BOOL create);
HIMAGELIST GetSystemImageListSmall(BOOL small);
int GetIconIndex(const WCHAR* path, UINT flags);

// ---- CResInfo ---------------------------------------------------------------------------

class CResInfo {
public:
    struct Entry {
        int id;
        HBITMAP bitmap;
        BITMAPINFO info;
        BOOL notOwned;
    };

    CResInfo() = default;
    virtual ~CResInfo() { Clear(); }
    CResInfo(const CResInfo&) = delete;
    CResInfo& operator=(const CResInfo&) = delete;

    BOOL LoadBitmap(int id, HINSTANCE module = nullptr);
    BOOL AddBitmapPart(int id, HBITMAP source, const RECT* rect);
    const Entry* Find(int id) const;
    HBITMAP GetBitmap(int id) const;
    int GetWidth(int id) const;
    int GetHeight(int id) const;
    void Clear();
    int GetCount() const { return m_nCount; }

    int m_nCount = 0;
    Entry* m_pEntries = nullptr;

private:
    BOOL AddEntry(int id, HBITMAP bitmap);
};

// ---- TextDrawRect -----------------------------------------------------------------------------

// Style flags of TextDrawRect.
#define TDR_HIDDEN 0x1        // the text is not drawn
#define TDR_OWNRECT 0x2       // the style's own rectangle instead of the object's
#define TDR_SHADOW 0x4        // a shadow one pixel right and down
#define TDR_MOVETEXT 0x8      // with a shadow: the main text moves instead of the shadow

struct TextDrawStyle {
    DWORD flags = 0;
    UINT format = DT_LEFT | DT_TOP;
    COLORREF textColor = 0;
    COLORREF shadowColor = 0;
    RECT rect = {0, 0, 0, 0};
};

class TextDrawRect : public CRect {
public:
    TextDrawRect() : CRect(0, 0, 0, 0) {}
    virtual ~TextDrawRect() = default;
    virtual void DrawText(CDC* dc);
    virtual void Draw(CDC* dc);

    BOOL SetFont(const LOGFONTW* font);
    BOOL SetFontFromWindow(HWND window);
    void SetStyle(const TextDrawStyle& style) { m_style = style; }
    BOOL HitTest(int x, int y) const;
    BOOL SetRectFromChild(HWND parent, HWND child);
    BOOL SetRectFromItem(HWND dialog, int id);
    BOOL IsVisible() const { return m_bVisible; }
    void SetVisible(BOOL visible) { m_bVisible = visible; }
    BOOL GetTextExtent(HWND window, SIZE* size);
    void SetText(const WCHAR* text);
    const CString& GetText() const { return m_strText; }

    CFont m_font;
    BOOL m_bFontSet = FALSE;
    TextDrawStyle m_style;
    CString m_strText;
    BOOL m_bVisible = TRUE;
    int m_nSpare = 0;
};
