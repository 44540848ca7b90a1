// The skin: the skin bitmap sheet (one BMP cut into numbered images that windows fetch by
// number), CMenwrDrawTools (the painting helpers of the panes: panels, boxes, frames and fixed
// decoration bitmaps) and the free drawing helpers behind them (blits, three-part bars, frames
// from eight bitmaps, text measuring and drawing, image-list padding). UI thread only.
#pragma once

#include "platform/gui/afx/afxwin.h"

// ---- CSkinBitmapSheet -------------------------------------------------------------------

class CSkinBitmapSheet {
public:
    struct Entry {
        HBITMAP image;   // cut on first request, owned by the sheet
        int32_t x, y, width, height;
    };

    // Empty: no bitmap, no entries (constant-initialised, so usable during start-up).
    constexpr CSkinBitmapSheet() = default;
    virtual ~CSkinBitmapSheet() { Free(); }
    CSkinBitmapSheet(const CSkinBitmapSheet&) = delete;
    CSkinBitmapSheet& operator=(const CSkinBitmapSheet&) = delete;

    // Loads the sheet bitmap and reads its index ([General] LASTBMPNUM, [BMP<n>] SRC).
    BOOL Load(const WCHAR* bitmapPath, const WCHAR* indexPath);
    // The image of entry `number` (borrowed; the sheet keeps it), or null.
    HBITMAP GetImage(UINT number);
    HBITMAP CutImage(const Entry& entry);
    void Free();

    UINT GetCount() const { return m_nCount; }
    const Entry* GetEntry(UINT number) const { return number < m_nCount ? &m_pEntries[number] : nullptr; }

    // Index numbers above this are refused: an index may not make the sheet allocate at will.
    static constexpr UINT kMaxLastNumber = 65535;

    HBITMAP m_hSheet = nullptr;
    UINT m_nCount = 0;
    Entry* m_pEntries = nullptr;
};

// The program's one skin sheet; the frame loads it at start-up and frees it at exit.
extern CSkinBitmapSheet g_skinSheet;

// ---- CMenwrDrawTools --------------------------------------------------------------------

class CMenwrDrawTools {
public:
    virtual ~CMenwrDrawTools() = default;

    BOOL DrawBitmap(CDC* dc, HBITMAP bitmap, int x, int y);
    BOOL DrawHeaderPanel(CDC* dc, const RECT* rect);
    BOOL DrawFramedBox(CDC* dc, const RECT* rect);
    BOOL DrawPaneBackground(CDC* dc, POINT point);
    BOOL DrawColorFrame(CDC* dc, const RECT* rect);
    BOOL DrawWhiteBox(CDC* dc, const RECT* rect);
    BOOL DrawPictureFrame(CDC* dc, POINT point);
    BOOL DrawVideoFrame(CDC* dc, const RECT* rect);
    BOOL DrawPanelFrame(CDC* dc, const RECT* rect);

    // Colours of the look (red in the low byte).
    static constexpr COLORREF kPanelFill = 0xEBEBEB;
    static constexpr COLORREF kDarkBand = 0x555555;
    static constexpr COLORREF kWhiteBoxLine = 0x353537;
    static constexpr COLORREF kColorFrame = 0x4080A9;
    static constexpr COLORREF kWhite = 0xFFFFFF;
};

// ---- drawing helpers --------------------------------------------------------------------

BOOL DrawBitmapAt(CDC* dc, HBITMAP bitmap, int x, int y, int width, int height, BOOL stretch, DWORD rop);
BOOL DrawThreePartBitmap(CDC* dc, const RECT* rect, HBITMAP first, HBITMAP middle, HBITMAP last, BOOL horizontal,
                         BOOL full);
BOOL DrawEdgeColumn(CDC* dc, const RECT* rect, HBITMAP bitmap, BOOL across, BOOL atStart);
BOOL DrawFrameFromBitmaps(CDC* dc, const RECT* rect, HBITMAP topLeft, HBITMAP top, HBITMAP topRight, HBITMAP left,
                          HBITMAP right, HBITMAP bottomLeft, HBITMAP bottom, HBITMAP bottomRight, COLORREF colour);
BOOL GetTextExtentWithFont(CDC* dc, HFONT font, const WCHAR* text, SIZE* size);
BOOL GetWindowTextExtent(HWND window, HFONT font, const WCHAR* text, SIZE* size);
BOOL MeasureTextBlock(CDC* dc, const LOGFONTW* font, const WCHAR* text, int margin, SIZE* size);
BOOL DrawTextLines(CDC* dc, const WCHAR* text, const RECT* rect, UINT format);
BOOL DrawTextColored(CDC* dc, const WCHAR* text, const RECT* rect, COLORREF colour, int backgroundMode, UINT format);
BOOL RebuildImageListOnColor(CDC* dc, HIMAGELIST list, int xOffset, int yOffset, int cellHeight, int cellWidth,
                             COLORREF colour);
