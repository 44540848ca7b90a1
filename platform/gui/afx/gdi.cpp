// The GDI wrappers: device contexts, GDI objects with their temporary maps, image lists.
#include <map>
#include <unordered_map>

#include "platform/gui/afx/afx_internal.h"

namespace {
// Wraps device contexts, GDI objects and image lists in objects that own their handle or merely
// stand for one. Attach takes a handle over, Detach gives it up, and the create methods end in
// Attach. FromHandle serves handles that belong to someone else: it keeps temporary wrappers in
// maps, per thread for GDI objects and device contexts, and DeleteTempMap empties such a map after
// detaching the handles. SelectObject returns these wrappers for the object that was selected
// before, so its result must not be kept beyond the next clearing of the map.
enum Kind { kAny, kPen, kBrush, kFont, kBitmap, kRgn };
// The kind is part of the key because one handle may be asked for as a CGdiObject and later as a
// CPen. With the handle alone, the second request would find an object of the wrong class and the
// static_cast in TempObject would be invalid.
thread_local std::map<std::pair<HGDIOBJ, int>, std::unique_ptr<CGdiObject>> t_tempGdi;
thread_local std::unordered_map<HDC, std::unique_ptr<CDC>> t_tempDCs;

template <class T>
T* TempObject(HGDIOBJ h, Kind kind) {
    if (!h) return nullptr;
    // operator[] adds an empty slot for a new key, which is then filled. Asking again for the same
    // handle and kind returns the same wrapper until the map is cleared.
    auto& slot = t_tempGdi[{h, kind}];
    if (!slot) {
        slot = std::make_unique<T>();
        slot->m_hObject = h;
    }
    return static_cast<T*>(slot.get());
}
}  // namespace

struct CDCTemp {
    static void MarkTemp(CDC* dc) { dc->m_temp = true; }
};

void plat::afx::DeleteTempGdiObjects() { CGdiObject::DeleteTempMap(); }

// ---- CGdiObject ------------------------------------------------------------------------------

HGDIOBJ CGdiObject::GetSafeHandle() const {
    // Reading this back through a volatile copy keeps the null test from being optimised away on
    // the ground that this is never null.
    const CGdiObject* volatile self = this;
    return self ? self->m_hObject : nullptr;
}

BOOL CGdiObject::Attach(HGDIOBJ h) {
    if (!h) return FALSE;
    // The previous object is deleted before the new handle is taken over. Attaching the handle
    // already held deletes nothing, and a null handle returns earlier, so a failed create call
    // leaves the old object in place.
    if (m_hObject && m_hObject != h) DeleteObject();
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    // Detach runs first, so the wrapper is empty afterwards even if the system refuses to delete
    // the object.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index) { return Attach(::GetStockObject(index)); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return TempObject<CGdiObject>(h, kAny); }
CPen* CPen::FromHandle(HPEN h) { return TempObject<CPen>(h, kPen); }
CBrush* CBrush::FromHandle(HBRUSH h) { return TempObject<CBrush>(h, kBrush); }
CFont* CFont::FromHandle(HFONT h) { return TempObject<CFont>(h, kFont); }
CBitmap* CBitmap::FromHandle(HBITMAP h) { return TempObject<CBitmap>(h, kBitmap); }
CRgn* CRgn::FromHandle(HRGN h) { return TempObject<CRgn>(h, kRgn); }

void CGdiObject::DeleteTempMap() {
    // The entries move to a local map first, so the thread's map is already empty while the
    // wrappers are being destroyed.
    auto temps = std::move(t_tempGdi);
    t_tempGdi.clear();
    // The handles belong to others. Detaching leaves each wrapper empty before its destructor
    // runs.
    for (auto& [key, obj] : temps) obj->Detach();
}

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
    return Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->GetSafeHandle())));
}
// Makes a solid brush in the colour of this moment. It is this object's own brush and does not
// follow a later change of the system colours.
BOOL CBrush::CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCWSTR face) {
    return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face));
}
BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR face, CDC* pDC) {
    return Attach(::CreatePointFontW(nPointSize, face, SafeHdc(pDC)));
}
BOOL CFont::CreatePointFont(int nPointSize, LPCSTR face, CDC* pDC) {
    // Widens the face name and goes on to the overload above. A null name is replaced first, so
    // the conversion has a string to read.
    CString w(face ? face : "");
    return CreatePointFont(nPointSize, w.GetString(), pDC);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }
BOOL CBitmap::LoadBitmap(LPCWSTR name) {
    // Width and height 0 without LR_DEFAULTSIZE load the bitmap at the size stored in the
    // resource.
    return Attach(::LoadImageW(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, 0));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int width, int height) {
    return Attach(::CreateCompatibleBitmap(SafeHdc(pDC), width, height));
}
// Returns the dimension assigned with SetBitmapDimensionEx, not the size in pixels. It is 0 by 0
// when none was assigned.
CSize CBitmap::GetBitmapDimension() const {
    SIZE s{};
    ::GetBitmapDimensionEx(static_cast<HBITMAP>(m_hObject), &s);
    return CSize(s);
}

// ---- CDC -------------------------------------------------------------------------------------

CDC::~CDC() {
    // Deletes a DC that this object still holds and that is not a temporary wrapper's. The paint,
    // client and window DC classes detach in their own destructors, which run first, so theirs
    // never get as far as DeleteDC.
    if (m_hDC && !m_temp) ::DeleteDC(Detach());
}

HDC CDC::GetSafeHdc() const {
    const CDC* volatile self = this;
    return self ? self->m_hDC : nullptr;
}

HDC SafeHdc(const CDC* pDC) { return pDC ? pDC->m_hDC : nullptr; }

CDC* CDC::FromHandle(HDC hdc) {
    if (!hdc) return nullptr;
    auto& slot = t_tempDCs[hdc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        // The mark stops the destructor from deleting a DC that the wrapper did not create.
        CDCTemp::MarkTemp(slot.get());
        slot->m_hDC = slot->m_hAttribDC = hdc;
    }
    return slot.get();
}

void CDC::DeleteTempMap() {
    auto temps = std::move(t_tempDCs);
    t_tempDCs.clear();
    for (auto& [h, dc] : temps) dc->Detach();
}

BOOL CDC::Attach(HDC hdc) {
    // Unlike CGdiObject::Attach this refuses when a DC is already held. Call DeleteDC or Detach
    // before attaching another one.
    if (!hdc || m_hDC) return FALSE;
    m_hDC = m_hAttribDC = hdc;
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(SafeHdc(pDC))); }
BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    return ::DeleteDC(Detach());
}

// Returns a temporary wrapper for the pen selected before, or null if the call failed. Callers
// select it back before their own pen is destroyed. The overloads below work the same way.
CPen* CDC::SelectObject(CPen* p) {
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, p->GetSafeHandle())));
}
CBrush* CDC::SelectObject(CBrush* b) {
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, b->GetSafeHandle())));
}
CFont* CDC::SelectObject(CFont* f) {
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, f->GetSafeHandle())));
}
CBitmap* CDC::SelectObject(CBitmap* b) {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, b->GetSafeHandle())));
}

// Draws no text: ETO_OPAQUE alone fills the rectangle with the background colour. The DC keeps c
// as its background colour afterwards.
void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
    ::SetBkColor(m_hDC, c);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, c);
}
void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    // The bottom-right colour gets the two shared corners. For a 10 by 5 box at 0,0 the top line
    // covers columns 0 to 8 and the left line rows 0 to 3. The right edge is passed as x 10 to 9,
    // a reversed rectangle that covers column 9, and the bottom edge as y 5 to 4, which covers row
    // 4.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(SafeHwnd(pWnd)) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
    if (m_hDC) {
        ::EndPaint(m_hWnd, &m_ps);
        // EndPaint has already given the DC back, so it must not reach DeleteDC in the base
        // destructor.
        Detach();
    }
}
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(SafeHwnd(pWnd)) { Attach(::GetDC(m_hWnd)); }
CClientDC::~CClientDC() {
    // ReleaseDC needs the window the DC came from, which is why m_hWnd is kept. Detach hands over
    // the handle and empties the base in one step.
    if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}
CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(SafeHwnd(pWnd)) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}

// ---- CImageList ------------------------------------------------------------------------------

CImageList::CImageList() = default;
CImageList::~CImageList() {
    if (!m_temporary) DeleteImageList();
}

HIMAGELIST CImageList::GetSafeHandle() const {
    const CImageList* volatile self = this;
    return self ? self->m_hImageList : nullptr;
}

BOOL CImageList::Attach(HIMAGELIST h) {
    // Refuses to replace a list that is still held, so Create deletes the old one before it
    // attaches.
    if (m_hImageList || !h) return FALSE;
    m_hImageList = h;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST h = m_hImageList;
    m_hImageList = nullptr;
    return h;
}

CImageList* CImageList::FromHandle(HIMAGELIST h) {
    if (!h) return nullptr;
    // This map is shared by all threads, unlike the GDI maps above, hence the lock. The lock
    // covers the lookup but not later use of the wrapper. Entries are not removed, so the same
    // handle value keeps giving the same wrapper.
    static std::mutex lock;
    static std::map<HIMAGELIST, std::unique_ptr<CImageList>> temps;
    std::lock_guard l(lock);
    auto& slot = temps[h];
    if (!slot) {
        slot = std::make_unique<CImageList>();
        slot->m_hImageList = h;
        // Keeps the destructor from destroying a list that the wrapper does not own.
        slot->m_temporary = true;
    }
    return slot.get();
}

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    DeleteImageList();
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

// Builds the list from a bitmap strip: cx is the width of one image and the strip's height becomes
// the image height. A colour other than CLR_NONE asks for a mask, so that this colour turns
// transparent.
BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
    CBitmap bm;
    if (!bm.LoadBitmap(nBitmapID)) return FALSE;
    BITMAP info{};
    bm.GetBitmap(&info);
    if (!Create(cx, info.bmHeight, crMask != CLR_NONE ? ILC_MASK : ILC_COLOR, 0, nGrow)) return FALSE;
    // Add returns the index of the first new image, 0 for a fresh list, or -1 on failure.
    return Add(&bm, crMask) >= 0;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    ImageList_Destroy(Detach());
    return TRUE;
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask) {
    if (!pbmImage) return -1;
    return ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(pbmImage->GetSafeHandle()), crMask);
}

int CImageList::Add(CBitmap* pbmImage, CBitmap* pbmMask) {
    if (!pbmImage) return -1;
    return ImageList_Add(m_hImageList, static_cast<HBITMAP>(pbmImage->GetSafeHandle()),
                         pbmMask ? static_cast<HBITMAP>(pbmMask->GetSafeHandle()) : nullptr);
}

BOOL CImageList::Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }

BOOL CImageList::Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask) {
    if (!pbmImage) return FALSE;
    return ImageList_Replace(m_hImageList, nImage, static_cast<HBITMAP>(pbmImage->GetSafeHandle()),
                             pbmMask ? static_cast<HBITMAP>(pbmMask->GetSafeHandle()) : nullptr);
}

BOOL CImageList::Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
    return pDC && ImageList_Draw(m_hImageList, nImage, SafeHdc(pDC), pt.x, pt.y, nStyle);
}

BOOL CImageList::DragEnter(CWnd* pWndLock, CPoint point) {
    // Without a window the point is taken in screen coordinates, otherwise relative to the
    // window's upper-left corner. DragLeave must name the same window.
    return ImageList_DragEnter(pWndLock ? SafeHwnd(pWndLock) : nullptr, point.x, point.y);
}
BOOL CImageList::DragLeave(CWnd* pWndLock) { return ImageList_DragLeave(pWndLock ? SafeHwnd(pWndLock) : nullptr); }
