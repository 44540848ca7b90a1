/*
 * Cuts the skin's images out of one sheet bitmap and paints frames, panels and text for the user
 * interface. Load reads the sheet and its index of rectangles; GetImage cuts an image at its first
 * request and keeps it until Free, which Load also calls before it reads anew. The drawing helpers
 * build on each other: DrawBitmapAt copies one bitmap, DrawThreePartBitmap and DrawEdgeColumn lay
 * out rows and columns, and DrawFrameFromBitmaps joins these into a frame. CMenwrDrawTools feeds
 * them resource bitmaps loaded for a single call.
 */
#include "app/ui/skin_sheet.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <vector>

#include "app/ui/file_name.h"
#include "app/ui/ui_tool.h"
#include "platform/base/crtstring.h"
#include "platform/registry/privprofile.h"

// GetImage on it answers null until Load has read a sheet and an index.
CSkinBitmapSheet g_skinSheet;

// ---- CSkinBitmapSheet -------------------------------------------------------------------

namespace {
// Reads one decimal integer as the C run-time does: leading blanks skipped, an optional
// sign, digits up to the first other character. FALSE when no digit was read.
bool ReadInteger(const std::wstring& piece, int32_t* value)
{
    size_t i = 0;
    while (i < piece.size() && (piece[i] == L' ' || piece[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == L'-' || piece[i] == L'+'))
        negative = piece[i++] == L'-';
    // A sign with no digit after it is refused here, as is an empty piece.
    if (i >= piece.size() || piece[i] < L'0' || piece[i] > L'9')
        return false;
    long long v = 0;
    for (; i < piece.size() && piece[i] >= L'0' && piece[i] <= L'9'; ++i) {
        v = v * 10 + (piece[i] - L'0');
        // Capped after each digit, so v cannot overflow however long the number is; -99999999999
        // comes out as -2147483647.
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF;
    }
    *value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// Which of the numbers 0 to `last` have a [BMP<n>] section in the index, read from its list
// of sections at once: a large LASTBMPNUM then costs no more than the sections the file
// holds, where asking for every number would read the file again for each. A name only
// like the section of its number (leading zeros, say) is asked for anyway; the profile
// lookup then answers for it as it would have.
std::vector<bool> IndexedNumbers(const WCHAR* indexPath, UINT last)
{
    // Doubled until the list fits, from 4096 up to 2^26 characters; at that size the loop ends and
    // whatever was read is used.
    std::vector<WCHAR> names(4096);
    DWORD length = 0;
    for (;;) {
        length = ::GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), indexPath);
        // A list that did not fit answers with the buffer's size less two.
        if (length + 2 < names.size() || names.size() >= (1u << 26))
            break;
        names.resize(names.size() * 2);
    }
    std::vector<bool> present(static_cast<size_t>(last) + 1, false);
    // The names follow one another, each closed by a zero: in BMP1, BMP7 the first ends at 4 and
    // the next begins at 5.
    for (size_t at = 0; at < length;) {
        size_t end = at;
        while (end < length && names[end])
            ++end;
        const std::wstring_view name(names.data() + at, end - at);
        at = end + 1;
        // BMP and one to ten digits, ten being the most a 32-bit number needs. Setting bit 0x20
        // folds capitals to small letters, as section names ignore case.
        if (name.size() < 4 || name.size() > 13 || (name[0] | 0x20) != L'b' || (name[1] | 0x20) != L'm' ||
            (name[2] | 0x20) != L'p')
            continue;
        // Ten digits can exceed 32 bits, so the number is built in 64 before it is compared with
        // `last`.
        unsigned long long n = 0;
        bool digits = true;
        for (size_t i = 3; i < name.size() && digits; ++i) {
            digits = name[i] >= L'0' && name[i] <= L'9';
            if (digits)
                n = n * 10 + static_cast<unsigned>(name[i] - L'0');
        }
        if (digits && n <= last)
            present[static_cast<size_t>(n)] = true;
    }
    return present;
}
}  // namespace

// TRUE means that the sheet and a usable LASTBMPNUM were read; single sections may still be
// missing or malformed, and their numbers have no image.
BOOL CSkinBitmapSheet::Load(const WCHAR* bitmapPath, const WCHAR* indexPath)
{
    if (!bitmapPath || !indexPath)
        return FALSE;
    // Done before anything is read, so a failed load leaves no image of the former skin, and
    // handles given out by GetImage become invalid.
    Free();
    m_hSheet = static_cast<HBITMAP>(::LoadImageW(nullptr, bitmapPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!m_hSheet)
        return FALSE;
    UINT last = ::GetPrivateProfileIntW(L"General", L"LASTBMPNUM", 0, indexPath);
    // The bound limits the size of the table allocated next. On this failure the sheet stays
    // loaded without a table, and GetImage answers null.
    if (last == 0 || last > kMaxLastNumber)
        return FALSE;
    // One more than the highest number, because 0 counts as well. The zeroed entries have width 0,
    // which CutImage refuses, so a skipped number simply has no image.
    m_pEntries = static_cast<Entry*>(calloc(last + 1, sizeof(Entry)));
    if (!m_pEntries)
        return FALSE;
    m_nCount = last + 1;
    const std::vector<bool> present = IndexedNumbers(indexPath, last);
    for (UINT i = 0; i <= last; ++i) {
        if (!present[i])
            continue;   // no such section: the entry stays empty
        CString section;
        section.Format(L"BMP%lu", static_cast<unsigned long>(i));
        WCHAR value[128] = {};
        ::GetPrivateProfileStringW(section, L"SRC", L"", value, 128, indexPath);
        if (!value[0])
            continue;
        // The value is split at its commas: 0,16,32,24 means x 0, y 16, width 32 and height 24.
        // Further pieces are ignored, and an empty one makes the whole entry be skipped.
        std::vector<std::wstring> pieces;
        std::wstring text = value;
        size_t start = 0;
        for (;;) {
            size_t comma = text.find(L',', start);
            pieces.push_back(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
            if (comma == std::wstring::npos)
                break;
            start = comma + 1;
        }
        int32_t n[4];
        if (pieces.size() < 4)
            continue;
        bool all = true;
        for (int k = 0; k < 4; ++k)
            all = all && ReadInteger(pieces[k], &n[k]);
        // The entry is written only when all four numbers were read, since `n` is not fully set
        // otherwise.
        if (!all)
            continue;
        m_pEntries[i].x = n[0];
        m_pEntries[i].y = n[1];
        m_pEntries[i].width = n[2];
        m_pEntries[i].height = n[3];
    }
    return TRUE;
}

// The handle stays the sheet's property: callers must not delete it, and it is valid until Free or
// the next Load. A failed cut is not remembered, so the next request tries again.
HBITMAP CSkinBitmapSheet::GetImage(UINT number)
{
    if (number >= m_nCount || !m_pEntries)
        return nullptr;
    Entry& entry = m_pEntries[number];
    if (!entry.image)
        entry.image = CutImage(entry);
    return entry.image;
}

HBITMAP CSkinBitmapSheet::CutImage(const Entry& entry)
{
    // An empty rectangle, or one reaching outside the sheet, has no image.
    BITMAP sheet{};
    if (!m_hSheet || !::GetObjectW(m_hSheet, sizeof(sheet), &sheet))
        return nullptr;
    // The sums are made in 64 bits because x plus width from the index could overflow 32. On a
    // sheet 200 wide, x 180 with width 20 just fits and width 21 is refused.
    if (entry.width <= 0 || entry.height <= 0 || entry.x < 0 || entry.y < 0 ||
        static_cast<long long>(entry.x) + entry.width > sheet.bmWidth ||
        static_cast<long long>(entry.y) + entry.height > sheet.bmHeight)
        return nullptr;
    HDC display = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    if (!display)
        return nullptr;
    HDC from = ::CreateCompatibleDC(display), to = ::CreateCompatibleDC(display);
    // Made compatible with the display and not with `to`: a new memory context holds a monochrome
    // bitmap, and the image would come out in two colours.
    HBITMAP image = from && to ? ::CreateCompatibleBitmap(display, entry.width, entry.height) : nullptr;
    if (image) {
        HGDIOBJ oldFrom = ::SelectObject(from, m_hSheet), oldTo = ::SelectObject(to, image);
        BOOL ok = ::BitBlt(to, 0, 0, entry.width, entry.height, from, entry.x, entry.y, SRCCOPY);
        ::SelectObject(from, oldFrom);
        ::SelectObject(to, oldTo);
        // Without the copy the new bitmap has no defined content, so it is not given out.
        if (!ok) {
            ::DeleteObject(image);
            image = nullptr;
        }
    }
    if (from)
        ::DeleteDC(from);
    if (to)
        ::DeleteDC(to);
    ::DeleteDC(display);
    return image;
}

void CSkinBitmapSheet::Free()
{
    // The cut images are separate bitmaps and have to be deleted one by one before the table with
    // their handles goes. Calling Free twice, or with nothing loaded, does no harm, as all members
    // are reset.
    for (UINT i = 0; m_pEntries && i < m_nCount; ++i)
        if (m_pEntries[i].image)
            ::DeleteObject(m_pEntries[i].image);
    free(m_pEntries);
    m_pEntries = nullptr;
    m_nCount = 0;
    if (m_hSheet)
        ::DeleteObject(m_hSheet);
    m_hSheet = nullptr;
}

// ---- drawing helpers --------------------------------------------------------------------

namespace {
// On failure *w and *h are left alone, so the callers' starting zeros remain.
bool SizeOf(HBITMAP bitmap, int* w, int* h)
{
    BITMAP bm{};
    if (!bitmap || !::GetObjectW(bitmap, sizeof(bm), &bm))
        return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    return true;
}

bool Valid(CDC* dc) { return dc && dc->GetSafeHdc(); }
}  // namespace

// With `stretch` the whole bitmap is scaled to width x height; otherwise that many pixels are
// copied unscaled from its top left corner. The bitmap must not be selected into another device
// context at the time.
BOOL DrawBitmapAt(CDC* dc, HBITMAP bitmap, int x, int y, int width, int height, BOOL stretch, DWORD rop)
{
    if (!Valid(dc) || !bitmap)
        return FALSE;
    HDC mem = ::CreateCompatibleDC(dc->GetSafeHdc());
    if (!mem)
        return FALSE;
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    BOOL ok;
    if (stretch) {
        int bw = 0, bh = 0;
        SizeOf(bitmap, &bw, &bh);
        ok = ::StretchBlt(dc->GetSafeHdc(), x, y, width, height, mem, 0, 0, bw, bh, rop);
    } else {
        ok = ::BitBlt(dc->GetSafeHdc(), x, y, width, height, mem, 0, 0, rop);
    }
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    return ok;
}

namespace {
BOOL DrawWhole(CDC* dc, HBITMAP bitmap, int x, int y)
{
    int w = 0, h = 0;
    if (!SizeOf(bitmap, &w, &h))
        return FALSE;
    return DrawBitmapAt(dc, bitmap, x, y, w, h, FALSE, SRCCOPY);
}
}  // namespace

// Draws `first` and `last` at their own size at the two ends and tiles `middle` between them. With
// `full` the pieces start at the top or left side of the rectangle; without it they move to the
// bottom or right side, by the thickness of `last`.
BOOL DrawThreePartBitmap(CDC* dc, const RECT* rect, HBITMAP first, HBITMAP middle, HBITMAP last, BOOL horizontal,
                         BOOL full)
{
    if (!Valid(dc) || !rect || !first || !middle || !last)
        return FALSE;
    int fw = 0, fh = 0, lw = 0, lh = 0;
    SizeOf(first, &fw, &fh);
    SizeOf(last, &lw, &lh);
    RECT a, m, z;
    if (horizontal) {
        // In a rectangle 100 wide, with ends 10 and 12 wide, `first` covers 0 to 10, `middle` 10
        // to 88 and `last` 88 to 100.
        a = {rect->left, rect->top, rect->left + fw, rect->bottom};
        z = {rect->right - lw, rect->top, rect->right, rect->bottom};
        m = {a.right, rect->top, z.left, rect->bottom};
        // With a bottom of 60 and a `last` 8 high, the row starts at 52.
        if (!full)
            a.top = m.top = z.top = rect->bottom - lh;
    } else {
        a = {rect->left, rect->top, rect->right, rect->top + fh};
        z = {rect->left, rect->bottom - lh, rect->right, rect->bottom};
        m = {rect->left, a.bottom, rect->right, z.top};
        if (!full)
            a.left = m.left = z.left = rect->right - lw;
    }
    DrawWhole(dc, first, a.left, a.top);
    // There is no gap left when the rectangle is no longer than both ends together; if the ends
    // overlap, `last` lies on top.
    if (m.right > m.left && m.bottom > m.top)
        CTool::TileBitmap(dc, &m, middle, horizontal, !horizontal);
    DrawWhole(dc, last, z.left, z.top);
    return TRUE;
}

BOOL DrawEdgeColumn(CDC* dc, const RECT* rect, HBITMAP bitmap, BOOL across, BOOL atStart)
{
    if (!Valid(dc) || !rect || !bitmap)
        return FALSE;
    RECT column = *rect;
    if (!atStart) {
        int w = 0, h = 0;
        SizeOf(bitmap, &w, &h);
        // Moves the column to the right edge: a bitmap 6 wide in a rectangle ending at 100 starts
        // at 94. At the start the rectangle is passed on unchanged.
        column.left = rect->right - w;
    }
    CTool::TileBitmap(dc, &column, bitmap, across, !across);
    return TRUE;
}

BOOL DrawFrameFromBitmaps(CDC* dc, const RECT* rect, HBITMAP topLeft, HBITMAP top, HBITMAP topRight, HBITMAP left,
                          HBITMAP right, HBITMAP bottomLeft, HBITMAP bottom, HBITMAP bottomRight, COLORREF colour)
{
    // All eight pieces are required, and the test comes before the fill, so a missing one leaves
    // the surface untouched.
    if (!Valid(dc) || !rect || !topLeft || !top || !topRight || !left || !right || !bottomLeft || !bottom ||
        !bottomRight)
        return FALSE;
    dc->FillSolidRect(rect, colour);
    // The side columns run the full height and the top and bottom rows are drawn after them, so
    // that the corner pieces cover the columns' ends.
    DrawEdgeColumn(dc, rect, left, FALSE, TRUE);
    DrawEdgeColumn(dc, rect, right, FALSE, FALSE);
    DrawThreePartBitmap(dc, rect, topLeft, top, topRight, TRUE, TRUE);
    DrawThreePartBitmap(dc, rect, bottomLeft, bottom, bottomRight, TRUE, FALSE);
    return TRUE;
}

// A null `font` measures with the font already selected in the context.
BOOL GetTextExtentWithFont(CDC* dc, HFONT font, const WCHAR* text, SIZE* size)
{
    if (!Valid(dc) || !text || !size)
        return FALSE;
    HGDIOBJ old = font ? ::SelectObject(dc->GetSafeHdc(), font) : nullptr;
    BOOL ok = ::GetTextExtentPoint32W(dc->GetSafeHdc(), text, static_cast<int>(wcslen(text)), size);
    if (old)
        ::SelectObject(dc->GetSafeHdc(), old);
    return ok;
}

BOOL GetWindowTextExtent(HWND window, HFONT font, const WCHAR* text, SIZE* size)
{
    HDC hdc = ::GetDC(window);
    if (!hdc)
        return FALSE;
    CDC dc;
    dc.Attach(hdc);
    BOOL ok = GetTextExtentWithFont(&dc, font, text, size);
    // The context came from GetDC and must go back through ReleaseDC; left attached, it would be
    // deleted by the CDC's destructor.
    dc.Detach();
    ::ReleaseDC(window, hdc);
    return ok;
}

namespace {
// Breaks at line feeds only, so a carriage return stays at the end of its line. A text ending in a
// line feed yields an empty last line, and an empty text yields one empty line.
std::vector<std::wstring> SplitLines(const WCHAR* text)
{
    std::vector<std::wstring> lines;
    std::wstring all = text;
    size_t start = 0;
    for (;;) {
        size_t lf = all.find(L'\n', start);
        lines.push_back(all.substr(start, lf == std::wstring::npos ? std::wstring::npos : lf - start));
        if (lf == std::wstring::npos)
            return lines;
        start = lf + 1;
    }
}
}  // namespace

// Gives the size a text needs with `margin` on all four sides. An empty text is 0 x 0, without
// margins.
BOOL MeasureTextBlock(CDC* dc, const LOGFONTW* font, const WCHAR* text, int margin, SIZE* size)
{
    if (!Valid(dc) || !text || !size)
        return FALSE;
    *size = {0, 0};
    if (!*text)
        return TRUE;
    HDC hdc = dc->GetSafeHdc();
    HFONT created = font ? ::CreateFontIndirectW(font) : nullptr;
    HGDIOBJ old = created ? ::SelectObject(hdc, created) : nullptr;
    SIZE whole{};
    ::GetTextExtentPoint32W(hdc, text, static_cast<int>(wcslen(text)), &whole);
    *size = whole;
    // GetTextExtentPoint32W does not break lines, so the height of the whole text is that of one
    // line. Three lines of 16, the widest 120, with margin 4 and no overhang, give 128 x 56.
    if (wcschr(text, L'\n')) {
        std::vector<std::wstring> lines = SplitLines(text);
        LONG widest = 0;
        for (const std::wstring& line : lines) {
            SIZE s{};
            ::GetTextExtentPoint32W(hdc, line.c_str(), static_cast<int>(line.size()), &s);
            if (s.cx > widest)
                widest = s.cx;
        }
        size->cx = widest;
        size->cy = static_cast<LONG>(lines.size()) * whole.cy;
    }
    // Read while the font is still selected; the overhang is the extra width some synthesized bold
    // or italic fonts need.
    TEXTMETRICW tm{};
    ::GetTextMetricsW(hdc, &tm);
    size->cx += 2 * margin + tm.tmOverhang;
    size->cy += 2 * margin;
    // The font is taken out of the context first, because a selected font must not be deleted.
    if (old)
        ::SelectObject(hdc, old);
    if (created)
        ::DeleteObject(created);
    return TRUE;
}

// Draws line by line with one pixel between lines, so `format` applies to each line on its own.
BOOL DrawTextLines(CDC* dc, const WCHAR* text, const RECT* rect, UINT format)
{
    if (!Valid(dc) || !text || !rect)
        return FALSE;
    HDC hdc = dc->GetSafeHdc();
    LONG top = rect->top;
    for (const std::wstring& line : SplitLines(text)) {
        SIZE s{};
        ::GetTextExtentPoint32W(hdc, line.c_str(), static_cast<int>(line.size()), &s);
        RECT r = {rect->left, top, rect->right, top + s.cy};
        // The first line to cross the bottom is cut off there and ends the drawing. With bottom 40
        // and lines of 16, they start at 0, 17 and 34; the third would reach 50 and is held to 40.
        bool lastLine = r.bottom > rect->bottom;
        if (lastLine)
            r.bottom = rect->bottom;
        ::DrawTextW(hdc, line.c_str(), static_cast<int>(line.size()), &r, format);
        if (lastLine)
            break;
        top += s.cy + 1;
    }
    return TRUE;
}

BOOL DrawTextColored(CDC* dc, const WCHAR* text, const RECT* rect, COLORREF colour, int backgroundMode, UINT format)
{
    if (!Valid(dc) || !text || !rect)
        return FALSE;
    COLORREF oldColour = dc->SetTextColor(colour);
    int oldMode = dc->SetBkMode(backgroundMode);
    // DrawText can write to the rectangle it gets, for example with DT_CALCRECT, so the caller's
    // is copied.
    RECT r = *rect;
    dc->DrawText(text, static_cast<int>(wcslen(text)), &r, format);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
    return TRUE;
}

// Redraws each image of `list` into a cell of the new size filled with `colour`, and puts the
// cells back in the same order. Note that the height comes before the width in the parameters. A
// failure midway leaves the list with the images added so far.
BOOL RebuildImageListOnColor(CDC* dc, HIMAGELIST list, int xOffset, int yOffset, int cellHeight, int cellWidth,
                             COLORREF colour)
{
    if (!Valid(dc) || !list || cellWidth <= 0 || cellHeight <= 0)
        return FALSE;
    // The images are drawn from this copy, because resizing the list throws its own away.
    HIMAGELIST copy = ::ImageList_Duplicate(list);
    if (!copy)
        return FALSE;
    int count = ::ImageList_GetImageCount(copy);
    ::ImageList_SetIconSize(list, cellWidth, cellHeight);   // empties the list
    HDC mem = ::CreateCompatibleDC(dc->GetSafeHdc());
    BOOL ok = mem != nullptr;
    HBRUSH brush = ::CreateSolidBrush(colour);
    for (int i = 0; ok && i < count; ++i) {
        HBITMAP cell = ::CreateCompatibleBitmap(dc->GetSafeHdc(), cellWidth, cellHeight);
        if (!cell) {
            ok = FALSE;
            break;
        }
        HGDIOBJ old = ::SelectObject(mem, cell);
        RECT all = {0, 0, cellWidth, cellHeight};
        ::FillRect(mem, &all, brush);   // the margins around the image take the colour
        ::ImageList_Draw(copy, i, mem, xOffset, yOffset, ILD_NORMAL);
        ::SelectObject(mem, old);
        // Pixels of `colour` become the transparent part, including any in the image itself. The
        // cell has been taken out of `mem` before, as a bitmap selected in a context cannot be
        // used here.
        ok = ::ImageList_AddMasked(list, cell, colour) >= 0;
        ::DeleteObject(cell);
    }
    ::DeleteObject(brush);
    if (mem)
        ::DeleteDC(mem);
    ::ImageList_Destroy(copy);
    return ok;
}

// ---- CMenwrDrawTools --------------------------------------------------------------------

namespace {
// A decoration bitmap of the program's resources, loaded for one paint.
class ResourceBitmap {
public:
    explicit ResourceBitmap(UINT id) { m_bitmap.LoadBitmap(id); }
    // The handle lives as long as this object. It is null when the resource could not be loaded,
    // which the drawing helpers answer with FALSE.
    HBITMAP get() const { return static_cast<HBITMAP>(m_bitmap.GetSafeHandle()); }

private:
    CBitmap m_bitmap;
};
}  // namespace

BOOL CMenwrDrawTools::DrawBitmap(CDC* dc, HBITMAP bitmap, int x, int y)
{
    return Valid(dc) && DrawWhole(dc, bitmap, x, y);
}

BOOL CMenwrDrawTools::DrawHeaderPanel(CDC* dc, const RECT* rect)
{
    if (!Valid(dc) || !rect)
        return FALSE;
    dc->FillSolidRect(rect, kPanelFill);
    // The band goes over the top 20 pixels of the fill, so it has to come second.
    dc->FillSolidRect(rect->left, rect->top, rect->right - rect->left, 20, kDarkBand);
    return TRUE;
}

BOOL CMenwrDrawTools::DrawFramedBox(CDC* dc, const RECT* rect)
{
    if (!Valid(dc) || !rect)
        return FALSE;
    // The top 21 pixels are not filled, so what was painted there before remains visible between
    // the lines.
    RECT box = {rect->left, rect->top + 21, rect->right, rect->bottom};
    dc->FillSolidRect(&box, kWhite);
    RECT moved = *rect;
    ::OffsetRect(&moved, 1, 1);
    // The white outline, one pixel right and down, goes first so that the dark lines drawn next
    // cover it where they cross.
    DrawEdgeRect(dc->GetSafeHdc(), &moved, kWhite, kWhite, 1);
    DrawEdgeRect(dc->GetSafeHdc(), rect, kDarkBand, kDarkBand, 1);
    DrawEdgeRect(dc->GetSafeHdc(), &box, kDarkBand, kDarkBand, 1);
    return TRUE;
}

BOOL CMenwrDrawTools::DrawPaneBackground(CDC* dc, POINT point)
{
    ResourceBitmap background(15185);
    return Valid(dc) && DrawWhole(dc, background.get(), point.x, point.y);
}

BOOL CMenwrDrawTools::DrawColorFrame(CDC* dc, const RECT* rect)
{
    if (!Valid(dc) || !rect)
        return FALSE;
    CBrush brush(kColorFrame);
    // Draws the border only; the inside keeps its content.
    dc->FrameRect(rect, &brush);
    return TRUE;
}

BOOL CMenwrDrawTools::DrawWhiteBox(CDC* dc, const RECT* rect)
{
    if (!Valid(dc) || !rect)
        return FALSE;
    dc->FillSolidRect(rect, kWhite);
    CBrush brush(kWhiteBoxLine);
    dc->FrameRect(rect, &brush);
    return TRUE;
}

BOOL CMenwrDrawTools::DrawPictureFrame(CDC* dc, POINT point)
{
    ResourceBitmap frame(28288);
    // The bitmap starts 11 pixels left of and 6 above the point: 50,40 puts its corner at 39,34.
    return Valid(dc) && DrawWhole(dc, frame.get(), point.x - 11, point.y - 6);
}

namespace {
// The ids must be in the order of DrawFrameFromBitmaps: top left, top, top right, left, right,
// bottom left, bottom, bottom right. A resource that fails to load gives a null piece, and nothing
// is drawn.
BOOL FrameFromIds(CDC* dc, const RECT* rect, const UINT (&ids)[8])
{
    if (!Valid(dc) || !rect)
        return FALSE;
    // Named objects keep all eight bitmaps alive until the frame has been drawn.
    ResourceBitmap b0(ids[0]), b1(ids[1]), b2(ids[2]), b3(ids[3]), b4(ids[4]), b5(ids[5]), b6(ids[6]), b7(ids[7]);
    return DrawFrameFromBitmaps(dc, rect, b0.get(), b1.get(), b2.get(), b3.get(), b4.get(), b5.get(), b6.get(),
                                b7.get(), CMenwrDrawTools::kWhite);
}
}  // namespace

BOOL CMenwrDrawTools::DrawVideoFrame(CDC* dc, const RECT* rect)
{
    // The position in the table decides where a piece goes; the ids do not ascend with it, so
    // sorting them would mix up the frame.
    static const UINT ids[8] = {15770, 15769, 15771, 15767, 15768, 15765, 15764, 15766};
    return FrameFromIds(dc, rect, ids);
}

BOOL CMenwrDrawTools::DrawPanelFrame(CDC* dc, const RECT* rect)
{
    static const UINT ids[8] = {15837, 15836, 15830, 15834, 15835, 15831, 15832, 15833};
    return FrameFromIds(dc, rect, ids);
}
