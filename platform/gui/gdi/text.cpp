// Text output and measurement: TextOut, ExtTextOut, DrawText and the extent calls.
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/geometry.h"
#include "platform/gui/gdi/gdi_internal.h"

using namespace plat::gdi;

namespace {

std::wstring Widen(LPCSTR text, int count) {
    if (!text) return {};
    size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    return plat::AnsiToWide(std::string_view(text, n));
}

std::wstring TextArg(LPCWSTR text, int count) {
    if (!text) return {};
    return count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count));
}

// Holds the font lock and the DC's realized font for one call.
struct FontScope {
    std::lock_guard<std::mutex> lock{FontMutex()};
    std::shared_ptr<RealFont> font;
    explicit FontScope(const DcObj& dc) {
        font = Realize(dc.st.font ? dc.st.font->lf : SystemFont());
    }
    const FontMetrics& M() const { return MetricsOf(*font); }
    const Glyph& G(wchar_t c) const { return GlyphOf(*font, c); }
};

// Advances of each character: the glyph's, plus the DC's character extra.
std::vector<int> Advances(const FontScope& fs, const std::wstring& text, int extra) {
    std::vector<int> adv(text.size());
    for (size_t i = 0; i < text.size(); ++i) adv[i] = fs.G(text[i]).advance + extra;
    return adv;
}

void BlendGlyph(const Target& t, const Region& clip, const Glyph& g, int penX, int baseline, uint32_t color) {
    if (g.w == 0 || g.h == 0) return;
    int x0 = penX + g.left, y0 = baseline - g.top;
    for (int j = 0; j < g.h; ++j) {
        int y = y0 + j;
        const uint8_t* cov = g.cov.data() + static_cast<size_t>(j) * g.w;
        clip.ForSpan(y, x0, x0 + g.w, [&](int a, int b) {
            uint32_t* row = t.Row(y);
            for (int x = a; x < b; ++x) {
                uint32_t c = cov[x - x0];
                if (!c) continue;
                if (t.mono) {
                    if (c >= 128) row[x] = color;
                    continue;
                }
                if (c == 255) {
                    row[x] = color;
                    continue;
                }
                uint32_t d = row[x], out = 0;
                for (int sh = 0; sh < 24; sh += 8) {
                    int dc = (d >> sh) & 0xFF, sc = (color >> sh) & 0xFF;
                    out |= static_cast<uint32_t>(dc + ((sc - dc) * static_cast<int>(c) + 127) / 255) << sh;
                }
                row[x] = out;
            }
        });
    }
}

void FillClipped(const Target& t, const Region& clip, RECT r, uint32_t color) {
    clip.ForRect(r, [&](const RECT& c) {
        for (int y = c.top; y < c.bottom; ++y) std::fill(t.Row(y) + c.left, t.Row(y) + c.right, color);
    });
}

// Draws a run of text with its cell's top-left at (x, top) in logical coordinates, each
// character advancing by adv[i]. Fills the cells first when the DC's background is opaque;
// clips to `clipRect` (logical) when given. Returns the run's width.
int DrawRun(const Target& t, const FontScope& fs, const std::wstring& text, const std::vector<int>& adv, int x,
            int top, const RECT* clipRect, bool opaque, int underlineIndex) {
    const FontMetrics& m = fs.M();
    Region clip = t.clip;
    if (clipRect) {
        RECT c = *clipRect;
        OffsetRect(&c, t.ox, t.oy);
        clip = Region::Combine(clip, Region::FromRect(c.left, c.top, c.right, c.bottom), RGN_AND);
    }
    int width = 0;
    for (int a : adv) width += a;
    int tx = x + t.ox, ttop = top + t.oy, baseline = ttop + m.ascent;
    if (opaque) FillClipped(t, clip, RECT{tx, ttop, tx + width, ttop + m.height}, t.Color(t.dc->st.bkColor));
    uint32_t color = t.Color(t.dc->st.textColor);
    int pen = tx;
    for (size_t i = 0; i < text.size(); ++i) {
        BlendGlyph(t, clip, fs.G(text[i]), pen, baseline, color);
        if (static_cast<int>(i) == underlineIndex) {
            int uy = baseline + m.underlinePos;
            FillClipped(t, clip, RECT{pen, uy, pen + adv[i], uy + m.underlineThickness}, color);
        }
        pen += adv[i];
    }
    if (m.underline) {
        int uy = baseline + m.underlinePos;
        FillClipped(t, clip, RECT{tx, uy, tx + width, uy + m.underlineThickness}, color);
    }
    if (m.strikeOut) {
        int sy = baseline - m.strikePos;
        FillClipped(t, clip, RECT{tx, sy, tx + width, sy + m.underlineThickness}, color);
    }
    return width;
}

BOOL ExtTextOutImpl(HDC hdc, int x, int y, UINT options, const RECT* rect, const std::wstring& text, const INT* dx) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    FontScope fs(*dc);
    if (!fs.font) return FALSE;
    Target t(dc.get());
    const FontMetrics& m = fs.M();
    std::vector<int> adv;
    if (dx) {
        adv.assign(dx, dx + text.size());
    } else {
        adv = Advances(fs, text, dc->st.charExtra);
    }
    int width = 0;
    for (int a : adv) width += a;
    UINT align = dc->st.textAlign;
    if (align & TA_UPDATECP) x = dc->st.pos.x, y = dc->st.pos.y;
    int left = x;
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (align & TA_RIGHT)
        left = x - width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = y - m.ascent;
    else if (align & TA_BOTTOM)
        top = y - m.height;
    if ((options & ETO_OPAQUE) && rect) {
        RECT r = *rect;
        OffsetRect(&r, t.ox, t.oy);
        FillClipped(t, t.clip, r, t.Color(dc->st.bkColor));
    }
    bool opaque = dc->st.bkMode == OPAQUE;
    DrawRun(t, fs, text, adv, left, top, (options & ETO_CLIPPED) && rect ? rect : nullptr, opaque, -1);
    if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_CENTER)
            ;
        else if (align & TA_RIGHT)
            dc->st.pos.x = x - width;
        else
            dc->st.pos.x = x + width;
    }
    return TRUE;
}

}  // namespace

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
    if (!text && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutImpl(dc, x, y, options, rect, TextArg(text, static_cast<int>(count)), dx);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
    if (!text && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring w = Widen(text, static_cast<int>(count));
    // lpDx counts bytes of the narrow text; a double-byte character takes the first entry's
    // advance plus the second's.
    std::vector<int> wdx;
    if (dx && text) {
        size_t bi = 0;
        for (wchar_t c : w) {
            std::string one = plat::WideToAnsi(std::wstring(1, c));
            int sum = 0;
            for (size_t k = 0; k < std::max<size_t>(one.size(), 1) && bi < count; ++k) sum += dx[bi++];
            wdx.push_back(sum);
        }
    }
    return ExtTextOutImpl(dc, x, y, options, rect, w, dx ? wdx.data() : nullptr);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (count < 0 || (!text && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutImpl(dc, x, y, 0, nullptr, TextArg(text, count), nullptr);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (count < 0 || (!text && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutImpl(dc, x, y, 0, nullptr, Widen(text, count), nullptr);
}

// ---- Extents -------------------------------------------------------------------------------

namespace {

BOOL ExtentImpl(HDC hdc, const std::wstring& text, int maxExtent, INT* fit, INT* dx, LPSIZE size) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FontScope fs(*dc);
    if (!fs.font) return FALSE;
    std::vector<int> adv = Advances(fs, text, dc->st.charExtra);
    int width = 0, fitted = 0;
    for (size_t i = 0; i < adv.size(); ++i) {
        width += adv[i];
        if (dx) dx[i] = width;
        if (width <= maxExtent) fitted = static_cast<int>(i) + 1;
    }
    if (fit) *fit = fitted;
    size->cx = width;
    size->cy = fs.M().height;
    return TRUE;
}

}  // namespace

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    if (count < 0 || (!text && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtentImpl(dc, TextArg(text, count), INT32_MAX, nullptr, nullptr, size);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    if (count < 0 || (!text && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtentImpl(dc, Widen(text, count), INT32_MAX, nullptr, nullptr, size);
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, LPSIZE size) {
    if (count < 0 || (!text && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtentImpl(dc, TextArg(text, count), fit ? maxExtent : INT32_MAX, fit, dx, size);
}

BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, INT* fit, INT* dx, LPSIZE size) {
    if (count < 0 || (!text && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Fit and positions are reported per wide character here.
    return ExtentImpl(dc, Widen(text, count), fit ? maxExtent : INT32_MAX, fit, dx, size);
}

// ---- DrawText ------------------------------------------------------------------------------

namespace {

bool IsCjkChar(wchar_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x3000 && c <= 0x303F) || (c >= 0xAC00 && c <= 0xD7AF);
}

// Characters that may not start a line (closing marks, small kana, the prolonged sound mark).
bool NoLineStart(wchar_t c) {
    static const wchar_t kChars[] = L"、。，．・：；？！゛゜ヽヾゝゞ々ー）〕］｝〉》」』】’”ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ,.)]}!?:;%";
    return c && std::wcschr(kChars, c) != nullptr;
}

// Characters that may not end a line (opening marks).
bool NoLineEnd(wchar_t c) {
    static const wchar_t kChars[] = L"（〔［｛〈《「『【‘“([{";
    return c && std::wcschr(kChars, c) != nullptr;
}

struct Line {
    size_t start = 0, len = 0;
};

// Break opportunities: after spaces, and between characters of Japanese text (kinsoku rules
// keep closing marks off a line's start and opening marks off its end).
bool CanBreakBefore(const std::wstring& s, size_t i) {
    if (i == 0 || i >= s.size()) return false;
    wchar_t prev = s[i - 1], cur = s[i];
    if (cur == L' ' || cur == L'\t') return false;
    if (prev == L' ' || prev == L'\t') return true;
    if (NoLineStart(cur) || NoLineEnd(prev)) return false;
    return IsCjkChar(prev) || IsCjkChar(cur);
}

struct Layout {
    std::wstring text;   // after prefix processing and tab handling
    int underline = -1;  // index of the prefixed character
    std::vector<int> adv;
    std::vector<Line> lines;
};

int RunWidth(const Layout& l, size_t start, size_t len) {
    int w = 0;
    for (size_t i = start; i < start + len; ++i) w += l.adv[i];
    return w;
}

void TrimTrailingSpaces(const Layout& l, Line& line) {
    while (line.len > 0 && (l.text[line.start + line.len - 1] == L' ')) --line.len;
}

void WrapParagraph(Layout& l, size_t start, size_t end, int maxWidth, bool wrap) {
    if (!wrap) {
        l.lines.push_back(Line{start, end - start});
        return;
    }
    size_t lineStart = start;
    while (true) {
        int width = 0;
        size_t lastBreak = 0;  // 0 = none
        size_t i = lineStart;
        for (; i < end; ++i) {
            if (i > lineStart && CanBreakBefore(l.text, i)) lastBreak = i;
            width += l.adv[i];
            bool space = l.text[i] == L' ';
            if (width > maxWidth && !space && i > lineStart) break;
        }
        if (i >= end) {
            Line line{lineStart, end - lineStart};
            TrimTrailingSpaces(l, line);
            l.lines.push_back(line);
            return;
        }
        size_t cut = lastBreak > lineStart ? lastBreak : 0;
        if (!cut) {
            // No break opportunity within the width: the word runs on to its end.
            size_t j = i + 1;
            while (j < end && !CanBreakBefore(l.text, j)) ++j;
            cut = j;
        }
        Line line{lineStart, cut - lineStart};
        TrimTrailingSpaces(l, line);
        l.lines.push_back(line);
        lineStart = cut;
        while (lineStart < end && l.text[lineStart] == L' ') ++lineStart;
        if (lineStart >= end) return;
    }
}

// Shortens a line to fit `maxWidth` with "..." at its end, or in the middle of a path.
std::wstring Ellipsize(const FontScope& fs, const std::wstring& line, int maxWidth, UINT format, int extra) {
    auto width = [&](const std::wstring& s) {
        int w = 0;
        for (wchar_t c : s) w += fs.G(c).advance + extra;
        return w;
    };
    if (width(line) <= maxWidth) return line;
    const std::wstring dots = L"...";
    if (format & DT_PATH_ELLIPSIS) {
        size_t sep = line.find_last_of(L"\\/");
        if (sep != std::wstring::npos && sep > 0) {
            std::wstring head = line.substr(0, sep), tail = line.substr(sep);
            while (!head.empty() && width(head + dots + tail) > maxWidth) head.pop_back();
            if (width(head + dots + tail) <= maxWidth) return head + dots + tail;
        }
    }
    std::wstring s = line;
    while (!s.empty() && width(s + dots) > maxWidth) s.pop_back();
    return s + dots;
}

int DrawTextImpl(HDC hdc, std::wstring text, LPRECT rect, UINT format, DRAWTEXTPARAMS* params) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FontScope fs(*dc);
    if (!fs.font) return 0;
    const FontMetrics& m = fs.M();
    int lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
    RECT box = *rect;
    if (params) {
        box.left += params->iLeftMargin;
        box.right -= params->iRightMargin;
    }

    // Prefix characters: "&x" underlines x, "&&" is one ampersand.
    Layout l;
    if (!(format & DT_NOPREFIX)) {
        std::wstring out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'&' && i + 1 < text.size()) {
                ++i;
                if (text[i] != L'&' && !(format & DT_HIDEPREFIX)) l.underline = static_cast<int>(out.size());
            }
            out.push_back(text[i]);
        }
        text.swap(out);
    }
    if (format & DT_SINGLELINE) {
        std::wstring out;
        for (wchar_t c : text)
            if (c != L'\r' && c != L'\n') out.push_back(c);
            else if (l.underline > static_cast<int>(out.size())) --l.underline;
        text.swap(out);
    }
    l.text = text;
    l.adv.resize(text.size());
    int tabWidth = m.aveWidth * ((format & DT_TABSTOP) ? ((format >> 8) & 0xFF) : 8);
    if (params && params->iTabLength > 0) tabWidth = params->iTabLength * m.aveWidth;
    for (size_t i = 0; i < text.size(); ++i) l.adv[i] = fs.G(text[i]).advance + dc->st.charExtra;

    // Lines.
    int maxWidth = box.right - box.left;
    bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    if (format & DT_SINGLELINE) {
        l.lines.push_back(Line{0, text.size()});
    } else {
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            bool endOfText = i == text.size();
            if (!endOfText && text[i] != L'\n' && text[i] != L'\r') continue;
            WrapParagraph(l, start, i, maxWidth, wrap);
            if (endOfText) break;
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            start = i + 1;
        }
    }
    // Tabs advance to the next stop from the line's start.
    if (format & DT_EXPANDTABS) {
        for (const Line& line : l.lines) {
            int x = 0;
            for (size_t i = line.start; i < line.start + line.len; ++i) {
                if (l.text[i] == L'\t' && tabWidth > 0) l.adv[i] = (x / tabWidth + 1) * tabWidth - x;
                x += l.adv[i];
            }
        }
    }

    int total = static_cast<int>(l.lines.size()) * lineHeight;
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : l.lines) widest = std::max(widest, RunWidth(l, line.start, line.len));
        if (l.lines.empty() || text.empty()) total = lineHeight;
        rect->right = rect->left + widest + (params ? params->iLeftMargin + params->iRightMargin : 0);
        rect->bottom = rect->top + total;
        if (params) params->uiLengthDrawn = static_cast<UINT>(text.size());
        return total;
    }

    int top = box.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = box.top + (box.bottom - box.top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = box.bottom - lineHeight;
    }
    Target t(dc.get());
    bool opaque = dc->st.bkMode == OPAQUE;
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : &box;
    int y = top;
    for (const Line& line : l.lines) {
        std::wstring s = l.text.substr(line.start, line.len);
        std::vector<int> adv(l.adv.begin() + line.start, l.adv.begin() + line.start + line.len);
        int underline = l.underline - static_cast<int>(line.start);
        if (underline >= static_cast<int>(line.len)) underline = -1;
        if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && RunWidth(l, line.start, line.len) > maxWidth &&
            !(format & DT_EXPANDTABS && s.find(L'\t') != std::wstring::npos)) {
            s = Ellipsize(fs, s, maxWidth, format, dc->st.charExtra);
            adv = Advances(fs, s, dc->st.charExtra);
            if (underline >= static_cast<int>(s.size()) - 3) underline = -1;
        }
        int w = 0;
        for (int a : adv) w += a;
        int x = box.left;
        if (format & DT_CENTER)
            x = box.left + (maxWidth - w) / 2;
        else if (format & DT_RIGHT)
            x = box.right - w;
        DrawRun(t, fs, s, adv, x, y, clip, opaque, underline);
        y += lineHeight;
    }
    if (params) params->uiLengthDrawn = static_cast<UINT>(text.size());
    if (format & (DT_VCENTER | DT_BOTTOM)) return y - rect->top;
    return total;
}

}  // namespace

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    if (!text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return DrawTextImpl(dc, TextArg(text, count), rect, format, nullptr);
}

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return DrawTextImpl(dc, Widen(text, count), rect, format, nullptr);
}

int DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, DRAWTEXTPARAMS* params) {
    if (!text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (params && params->cbSize != sizeof(DRAWTEXTPARAMS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return DrawTextImpl(dc, TextArg(text, count), rect, format, params);
}
