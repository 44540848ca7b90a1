// The colour and font choosers, in English or in Japanese as the language of the process's
// interface says (plat::res::UiText).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/comctl/comctl_internal.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/resources/resources.h"

namespace {

// ---- Colour --------------------------------------------------------------------------------

constexpr int kBasicBase = 0x2D0, kCustomBase = 0x300, kPreview = 0x2C0, kRed = 0x2C2, kGreen = 0x2C3, kBlue = 0x2C4,
              kAddCustom = 0x2C8;

// Six rows of eight: greys, then hues at four strengths.
COLORREF BasicColor(int i) {
    static const COLORREF hues[8] = {RGB(255, 0, 0),   RGB(255, 128, 0), RGB(255, 255, 0), RGB(0, 192, 0),
                                     RGB(0, 192, 192), RGB(0, 0, 255),   RGB(128, 0, 255), RGB(255, 0, 255)};
    int row = i / 8, col = i % 8;
    if (row == 0) {
        int v = 255 - col * 255 / 7;
        return RGB(v, v, v);
    }
    COLORREF h = hues[col];
    auto mix = [&](int c) {
        switch (row) {
            case 1: return c + (255 - c) * 2 / 3;   // pale
            case 2: return c + (255 - c) / 3;       // light
            case 3: return c;                       // full
            case 4: return c * 2 / 3;               // dark
            default: return c / 3;                  // deep
        }
    };
    return RGB(mix(GetRValue(h)), mix(GetGValue(h)), mix(GetBValue(h)));
}

const plat::res::DialogControl kColorControls[] = {
    {-1, "Static", "&Basic colors:", WS_CHILD | WS_VISIBLE, 0, {7, 5, 110, 8}},
    {-1, "Static", "&Custom colors:", WS_CHILD | WS_VISIBLE, 0, {7, 92, 110, 8}},
    {kPreview, "Static", "", WS_CHILD | WS_VISIBLE | SS_SUNKEN, 0, {130, 16, 90, 40}},
    {-1, "Static", "&Red:", WS_CHILD | WS_VISIBLE, 0, {130, 66, 28, 8}},
    {kRed, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, {160, 64, 30, 12}},
    {-1, "Static", "&Green:", WS_CHILD | WS_VISIBLE, 0, {130, 82, 28, 8}},
    {kGreen, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, {160, 80, 30, 12}},
    {-1, "Static", "Bl&ue:", WS_CHILD | WS_VISIBLE, 0, {130, 98, 28, 8}},
    {kBlue, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, {160, 96, 30, 12}},
    {kAddCustom, "Button", "&Add to Custom Colors", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {130, 116, 90, 14}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {130, 140, 44, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {176, 140, 44, 14}},
};
const plat::res::Dialog kColorDialog = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                        0, {0, 0, 228, 160}, "MS UI Gothic", 9, "Color", kColorControls};
const plat::res::DialogControl kColorControlsJa[] = {
    {-1, "Static", "基本色(&B):", WS_CHILD | WS_VISIBLE, 0, {7, 5, 110, 8}},
    {-1, "Static", "作成した色(&C):", WS_CHILD | WS_VISIBLE, 0, {7, 92, 110, 8}},
    {kPreview, "Static", "", WS_CHILD | WS_VISIBLE | SS_SUNKEN, 0, {130, 16, 90, 40}},
    {-1, "Static", "赤(&R):", WS_CHILD | WS_VISIBLE, 0, {130, 66, 28, 8}},
    {kRed, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, {160, 64, 30, 12}},
    {-1, "Static", "緑(&G):", WS_CHILD | WS_VISIBLE, 0, {130, 82, 28, 8}},
    {kGreen, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, {160, 80, 30, 12}},
    {-1, "Static", "青(&U):", WS_CHILD | WS_VISIBLE, 0, {130, 98, 28, 8}},
    {kBlue, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, {160, 96, 30, 12}},
    {kAddCustom, "Button", "色の追加(&A)", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {130, 116, 90, 14}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {130, 140, 44, 14}},
    {IDCANCEL, "Button", "キャンセル", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {176, 140, 44, 14}},
};
const plat::res::Dialog kColorDialogJa = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                          0, {0, 0, 228, 160}, "MS UI Gothic", 9, "色の設定", kColorControlsJa};

struct ColorDlg {
    CHOOSECOLORW* cc;
    COLORREF current = 0;
    COLORREF custom[16] = {};
    int nextCustom = 0;
    bool syncing = false;
    HBRUSH preview = nullptr;
};

void ShowColor(HWND h, ColorDlg& d) {
    d.syncing = true;
    SetDlgItemInt(h, kRed, GetRValue(d.current), FALSE);
    SetDlgItemInt(h, kGreen, GetGValue(d.current), FALSE);
    SetDlgItemInt(h, kBlue, GetBValue(d.current), FALSE);
    d.syncing = false;
    if (d.preview) DeleteObject(d.preview);
    d.preview = CreateSolidBrush(d.current);
    InvalidateRect(GetDlgItem(h, kPreview), nullptr, TRUE);
    for (int i = 0; i < 48; ++i) InvalidateRect(GetDlgItem(h, kBasicBase + i), nullptr, FALSE);
    for (int i = 0; i < 16; ++i) InvalidateRect(GetDlgItem(h, kCustomBase + i), nullptr, FALSE);
}

INT_PTR ColorProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = reinterpret_cast<ColorDlg*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            d = reinterpret_cast<ColorDlg*>(lParam);
            SetWindowLongPtrW(h, DWLP_USER, lParam);
            auto swatch = [&](int id, int x, int y) {
                RECT r{x, y, x + 12, y + 10};
                MapDialogRect(h, &r);
                CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, h, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                nullptr, nullptr);
            };
            for (int i = 0; i < 48; ++i) swatch(kBasicBase + i, 7 + (i % 8) * 14, 16 + (i / 8) * 12);
            for (int i = 0; i < 16; ++i) swatch(kCustomBase + i, 7 + (i % 8) * 14, 102 + (i / 8) * 12);
            if (d->cc->lpCustColors) std::copy(d->cc->lpCustColors, d->cc->lpCustColors + 16, d->custom);
            else std::fill(std::begin(d->custom), std::end(d->custom), RGB(255, 255, 255));
            d->current = (d->cc->Flags & CC_RGBINIT) ? d->cc->rgbResult : RGB(0, 0, 0);
            ShowColor(h, *d);
            if ((d->cc->Flags & CC_ENABLEHOOK) && d->cc->lpfnHook) d->cc->lpfnHook(h, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(d->cc));
            return TRUE;
        }
        case WM_DRAWITEM: {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            int id = static_cast<int>(di->CtlID);
            COLORREF c = id >= kCustomBase ? d->custom[id - kCustomBase] : BasicColor(id - kBasicBase);
            RECT r = di->rcItem;
            FillRect(di->hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
            InflateRect(&r, -2, -2);
            HBRUSH b = CreateSolidBrush(c);
            FillRect(di->hDC, &r, b);
            DeleteObject(b);
            plat::gui::detail::Draw3dRect(di->hDC, r, true);
            if (c == d->current) {
                RECT f = di->rcItem;
                HBRUSH k = CreateSolidBrush(RGB(0, 0, 0));
                FrameRect(di->hDC, &f, k);
                DeleteObject(k);
            }
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(h, kPreview) && d && d->preview)
                return reinterpret_cast<INT_PTR>(d->preview);
            return FALSE;
        case WM_COMMAND: {
            if (!d) return FALSE;
            int id = LOWORD(wParam);
            if (id >= kBasicBase && id < kBasicBase + 48) {
                d->current = BasicColor(id - kBasicBase);
                ShowColor(h, *d);
                return TRUE;
            }
            if (id >= kCustomBase && id < kCustomBase + 16) {
                d->current = d->custom[id - kCustomBase];
                ShowColor(h, *d);
                return TRUE;
            }
            if ((id == kRed || id == kGreen || id == kBlue) && HIWORD(wParam) == EN_CHANGE && !d->syncing) {
                auto get = [&](int e) { return std::min<UINT>(255, GetDlgItemInt(h, e, nullptr, FALSE)); };
                d->current = RGB(get(kRed), get(kGreen), get(kBlue));
                if (d->preview) DeleteObject(d->preview);
                d->preview = CreateSolidBrush(d->current);
                InvalidateRect(GetDlgItem(h, kPreview), nullptr, TRUE);
                return TRUE;
            }
            if (id == kAddCustom) {
                d->custom[d->nextCustom] = d->current;
                InvalidateRect(GetDlgItem(h, kCustomBase + d->nextCustom), nullptr, FALSE);
                d->nextCustom = (d->nextCustom + 1) % 16;
                return TRUE;
            }
            if (id == IDOK || id == IDCANCEL) {
                EndDialog(h, id);
                return TRUE;
            }
            return FALSE;
        }
        case WM_DESTROY:
            if (d && d->preview) DeleteObject(d->preview);
            if (d) d->preview = nullptr;
            return FALSE;
        default: return FALSE;
    }
}

// ---- Font ------------------------------------------------------------------------------------

constexpr int kFaces = 0x470 + 2, kStyles = cmb1, kSizes = lst2, kSample = 0x444;
const wchar_t* const kStyleNames[] = {L"Regular", L"Italic", L"Bold", L"Bold Italic"};
const wchar_t* const kStyleNamesJa[] = {L"標準", L"斜体", L"太字", L"太字 斜体"};
const int kSizeList[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

const plat::res::DialogControl kFontControls[] = {
    {-1, "Static", "&Font:", WS_CHILD | WS_VISIBLE, 0, {7, 5, 100, 8}},
    {kFaces, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, {7, 15, 110, 80}},
    {-1, "Static", "Font st&yle:", WS_CHILD | WS_VISIBLE, 0, {122, 5, 70, 8}},
    {kStyles, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, {122, 15, 70, 60}},
    {-1, "Static", "&Size:", WS_CHILD | WS_VISIBLE, 0, {197, 5, 40, 8}},
    {kSizes, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, {197, 15, 40, 80}},
    {-1, "Button", "Sample", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, {7, 98, 230, 44}},
    {kSample, "Static", "AaBbYyZz", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0, {14, 108, 216, 30}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {137, 148, 48, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {189, 148, 48, 14}},
};
const plat::res::Dialog kFontDialog = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                       {0, 0, 244, 168}, "MS UI Gothic", 9, "Font", kFontControls};
const plat::res::DialogControl kFontControlsJa[] = {
    {-1, "Static", "フォント名(&F):", WS_CHILD | WS_VISIBLE, 0, {7, 5, 100, 8}},
    {kFaces, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, {7, 15, 110, 80}},
    {-1, "Static", "スタイル(&Y):", WS_CHILD | WS_VISIBLE, 0, {122, 5, 70, 8}},
    {kStyles, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, {122, 15, 70, 60}},
    {-1, "Static", "サイズ(&S):", WS_CHILD | WS_VISIBLE, 0, {197, 5, 40, 8}},
    {kSizes, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, {197, 15, 40, 80}},
    {-1, "Button", "サンプル", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, {7, 98, 230, 44}},
    {kSample, "Static", "Aaあぁアァ亜宇", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0, {14, 108, 216, 30}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {137, 148, 48, 14}},
    {IDCANCEL, "Button", "キャンセル", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {189, 148, 48, 14}},
};
const plat::res::Dialog kFontDialogJa = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                         {0, 0, 244, 168}, "MS UI Gothic", 9, "フォント", kFontControlsJa};

struct FontDlg {
    CHOOSEFONTW* cf;
    HFONT sample = nullptr;
};

int CALLBACK CollectFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM lp) {
    if (lf->lfFaceName[0] != L'@') reinterpret_cast<std::set<std::wstring>*>(lp)->insert(lf->lfFaceName);
    return 1;
}

int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

// The font the controls describe now.
LOGFONTW Chosen(HWND h, FontDlg& d) {
    LOGFONTW lf = d.cf->lpLogFont ? *d.cf->lpLogFont : LOGFONTW{};
    int face = static_cast<int>(SendDlgItemMessageW(h, kFaces, LB_GETCURSEL, 0, 0));
    if (face >= 0) {
        wchar_t name[LF_FACESIZE] = {};
        if (SendDlgItemMessageW(h, kFaces, LB_GETTEXTLEN, face, 0) < LF_FACESIZE)
            SendDlgItemMessageW(h, kFaces, LB_GETTEXT, face, reinterpret_cast<LPARAM>(name));
        wcscpy(lf.lfFaceName, name);
    }
    int style = std::max(0, static_cast<int>(SendDlgItemMessageW(h, kStyles, CB_GETCURSEL, 0, 0)));
    lf.lfWeight = style >= 2 ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style % 2) ? TRUE : FALSE;
    int size = static_cast<int>(SendDlgItemMessageW(h, kSizes, LB_GETCURSEL, 0, 0));
    int points = size >= 0 ? kSizeList[size] : 10;
    lf.lfHeight = -plat::gui::detail::MulDivInt(points, ScreenDpi(), 72);
    lf.lfWidth = 0;
    return lf;
}

void UpdateSample(HWND h, FontDlg& d) {
    LOGFONTW lf = Chosen(h, d);
    HFONT f = CreateFontIndirectW(&lf);
    SendDlgItemMessageW(h, kSample, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
    if (d.sample) DeleteObject(d.sample);
    d.sample = f;
}

INT_PTR FontProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = reinterpret_cast<FontDlg*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            d = reinterpret_cast<FontDlg*>(lParam);
            SetWindowLongPtrW(h, DWLP_USER, lParam);
            std::set<std::wstring> faces;
            HDC dc = GetDC(nullptr);
            LOGFONTW all{};
            all.lfCharSet = DEFAULT_CHARSET;
            EnumFontFamiliesExW(dc, &all, CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
            ReleaseDC(nullptr, dc);
            for (auto& f : faces) SendDlgItemMessageW(h, kFaces, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
            for (size_t i = 0; i < std::size(kStyleNames); ++i)
                SendDlgItemMessageW(h, kStyles, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(plat::res::UiText(kStyleNamesJa[i], kStyleNames[i])));
            for (int s : kSizeList)
                SendDlgItemMessageW(h, kSizes, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(s).c_str()));
            const LOGFONTW* init = (d->cf->Flags & CF_INITTOLOGFONTSTRUCT) ? d->cf->lpLogFont : nullptr;
            int face = init ? static_cast<int>(SendDlgItemMessageW(h, kFaces, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                                   reinterpret_cast<LPARAM>(init->lfFaceName)))
                            : 0;
            SendDlgItemMessageW(h, kFaces, LB_SETCURSEL, std::max(0, face), 0);
            int style = init ? ((init->lfWeight >= FW_BOLD ? 2 : 0) + (init->lfItalic ? 1 : 0)) : 0;
            SendDlgItemMessageW(h, kStyles, CB_SETCURSEL, style, 0);
            int points = init && init->lfHeight ? plat::gui::detail::MulDivInt(std::abs(static_cast<int>(init->lfHeight)), 72, ScreenDpi())
                                                : (d->cf->iPointSize > 0 ? d->cf->iPointSize / 10 : 10);
            int sizeIndex = 0;
            for (int i = 0; i < static_cast<int>(std::size(kSizeList)); ++i)
                if (std::abs(kSizeList[i] - points) < std::abs(kSizeList[sizeIndex] - points)) sizeIndex = i;
            SendDlgItemMessageW(h, kSizes, LB_SETCURSEL, sizeIndex, 0);
            UpdateSample(h, *d);
            return TRUE;
        }
        case WM_COMMAND: {
            if (!d) return FALSE;
            int id = LOWORD(wParam);
            if ((id == kFaces || id == kSizes) && HIWORD(wParam) == LBN_SELCHANGE) UpdateSample(h, *d);
            if (id == kStyles && HIWORD(wParam) == CBN_SELCHANGE) UpdateSample(h, *d);
            if (id == IDOK) {
                LOGFONTW lf = Chosen(h, *d);
                if (d->cf->lpLogFont) *d->cf->lpLogFont = lf;
                int size = static_cast<int>(SendDlgItemMessageW(h, kSizes, LB_GETCURSEL, 0, 0));
                d->cf->iPointSize = (size >= 0 ? kSizeList[size] : 10) * 10;
                d->cf->nFontType = static_cast<WORD>(SCREEN_FONTTYPE | (lf.lfWeight >= FW_BOLD ? BOLD_FONTTYPE : REGULAR_FONTTYPE) |
                                                     (lf.lfItalic ? ITALIC_FONTTYPE : 0));
                EndDialog(h, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(h, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        case WM_DESTROY:
            if (d && d->sample) DeleteObject(d->sample);
            if (d) d->sample = nullptr;
            return FALSE;
        default: return FALSE;
    }
}

}  // namespace

BOOL ChooseColorW(LPCHOOSECOLORW cc) {
    if (!cc || cc->lStructSize != sizeof(CHOOSECOLORW)) return FALSE;
    InitCommonControls();
    ColorDlg d{cc};
    INT_PTR r = DialogBoxIndirectParamW(nullptr, plat::res::UiIsJapanese() ? &kColorDialogJa : &kColorDialog, cc->hwndOwner, ColorProc, reinterpret_cast<LPARAM>(&d));
    if (r != IDOK) return FALSE;
    cc->rgbResult = d.current;
    if (cc->lpCustColors) std::copy(std::begin(d.custom), std::end(d.custom), cc->lpCustColors);
    return TRUE;
}

BOOL ChooseFontW(LPCHOOSEFONTW cf) {
    if (!cf || cf->lStructSize != sizeof(CHOOSEFONTW) || !cf->lpLogFont) return FALSE;
    InitCommonControls();
    FontDlg d{cf};
    INT_PTR r = DialogBoxIndirectParamW(nullptr, plat::res::UiIsJapanese() ? &kFontDialogJa : &kFontDialog, cf->hwndOwner, FontProc, reinterpret_cast<LPARAM>(&d));
    return r == IDOK;
}
