/*
 * Gives a menu button its position, picture and caption, and draws it, hit-tests it and copies it.
 * Create or CreateWithPicture binds the parent and makes the button the caption's owner; the
 * setters then fill the geometry that Render, the rectangles and the hit tests read. The frame
 * pictures are borrowed through a pointer and may be absent, while the caption is created and
 * deleted here. Several operations just answer 0 or do nothing, as defaults that derived titles
 * and menus can override.
 */
#include "app/model/button.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/comctl/commctrl.h"

CDVDButton::CDVDButton() : m_pCaption(new CDVDText) {}

CDVDButton::~CDVDButton() { delete m_pCaption; }

int CDVDButton::Store(CArchive&, CString, ProjectProgressCallback, void*) { return 0; }
int CDVDButton::Load(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) { return 0; }
int CDVDButton::LoadDap(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) { return 0; }

void CDVDButton::ResetReturnTarget() {
    m_bTargetsResolved = 0;
    m_pReturnTarget = nullptr;
}

// With continuous play off the button returns to its parent. Otherwise it goes on to the next
// button, and the last button takes over its parent's own target. That target is read as it
// stands, so the parent has to be resolved before its buttons.
void CDVDButton::ResolveReturnTarget() {
    m_bTargetsResolved = 1;
    const int mode = m_pManager ? m_pManager->GetContinuousPlayMode() : 0;
    if (mode == 0) {
        m_pReturnTarget = m_pParent;
    } else if (m_pNext) {
        m_pReturnTarget = m_pNext;
    } else {
        auto* page = dynamic_cast<CDVDButton*>(m_pParent);
        m_pReturnTarget = page ? page->m_pReturnTarget : nullptr;
    }
}

// Without frame pictures this is an empty rectangle at the button's position, and negative picture
// sizes count as 0.
RECT CDVDButton::GetFrameRect() const {
    const int w = m_pFrame ? std::max(m_pFrame->frame.GetWidth(), 0) : 0;
    const int h = m_pFrame ? std::max(m_pFrame->frame.GetHeight(), 0) : 0;
    return RECT{m_x, m_y, m_x + w, m_y + h};
}

RECT CDVDButton::GetDisplayRect() { return CanvasRectToDisc(GetFrameRect(), ProjectTVStandard()); }

RECT CDVDButton::GetBoundingRect() {
    const RECT a = GetFrameRect(), b = m_pCaption->GetRect();
    // An empty rectangle is left out of the union, because its corner would still stretch the
    // result. A frame (10, 10, 110, 90) and a caption (0, 95, 120, 115) give (0, 10, 120, 115).
    const bool aEmpty = a.right <= a.left || a.bottom <= a.top, bEmpty = b.right <= b.left || b.bottom <= b.top;
    if (aEmpty) return bEmpty ? RECT{0, 0, 0, 0} : b;
    if (bEmpty) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Draws from back to front: picture, frame, default highlight, selection, caption. Changing the
// order would let the picture cover the frame. Answers 0 when the button is hidden or there is no
// target.
int CDVDButton::Render(CDIB* target) {
    if (!m_bVisible || !target) return 0;
    if (m_pFrame) {
        // The picture, scaled to the picture rectangle, on a canvas of the picture mask's size.
        if (m_picture.IsValid() && m_pFrame->pictureMask.IsValid()) {
            // The scaling works on a copy, so m_picture keeps its full size for later draws.
            CDIB scaled;
            m_picture.CopyTo(&scaled);
            scaled.Resize(m_pictureRect.right - m_pictureRect.left, m_pictureRect.bottom - m_pictureRect.top);
            CDIB canvas;
            canvas.Create(m_pFrame->pictureMask.GetWidth(), m_pFrame->pictureMask.GetHeight());
            canvas.Paste(&scaled, nullptr, m_pictureRect.left, m_pictureRect.top);
            target->Paste(&canvas, &m_pFrame->pictureMask, m_x, m_y);
        }
        target->Paste(&m_pFrame->frame, &m_pFrame->frameMask, m_x, m_y);
        if (m_bDefault) target->Paste(&m_pFrame->highlight, &m_pFrame->selectMask, m_x, m_y);
        if (m_bSelected && m_pFrame->selectMask.IsValid()) {
            CDIB plate;
            plate.CreateFilled(m_pFrame->selectMask.GetWidth(), m_pFrame->selectMask.GetHeight(), kButtonSelectColour);
            target->Paste(&plate, &m_pFrame->selectMask, m_x, m_y);
        }
    }
    m_pCaption->Render(target);
    return 1;
}

void CDVDButton::Delete() { delete this; }

int CDVDButton::WriteScript(CPrivateProfile*) { return 0; }
int CDVDButton::BuildMedia(ProjectProgressCallback, void*) { return 0; }
int CDVDButton::AuxQuery(int) { return 0; }
void CDVDButton::SetUseMpegAudio(int) {}
int CDVDButton::LoadExtra(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode, int, int) { return 0; }

void CDVDButton::SetModified(BOOL modified) {
    if (m_pManager) m_pManager->SetModified(modified);
}

int CDVDButton::HasContent() { return 0; }

// The title counter is raised before it is read, the item counter after. Counters of 3 and 7 give
// number 4 and item number 7, and are left at 4 and 8.
void CDVDButton::AssignNumber() {
    m_nNumber = ++CDVDItemManager::TitleCounter;
    m_nItemNumber = CDVDItemManager::ItemNumberCounter++;
}

int CDVDButton::GetNumber() { return m_nNumber; }
int CDVDButton::GetTitleNumber() { return GetNumber(); }
int CDVDButton::GetButtonNumber() { return m_nIndex + 1; }

void CDVDButton::SetName(LPCWSTR text, BOOL render, int userNamed) {
    m_bUserNamed = userNamed;
    m_pCaption->SetText(text, render);
}

void CDVDButton::SetPosition(int x, int y) {
    m_x = x;
    m_y = y;
    // The caption is laid out relative to the button and drawn moved by its position.
    m_pCaption->SetOffset(x, y);
}

void CDVDButton::SetCaptionPlacement(int x, int y, int mode) { m_pCaption->SetAnchor(x, y, mode); }

void CDVDButton::SetPictureRect(int left, int top, int right, int bottom) { m_pictureRect = RECT{left, top, right, bottom}; }

POINT CDVDButton::GetCaptionOffset() { return POINT{m_pCaption->m_nAnchorX, m_pCaption->m_nAnchorY}; }

RECT CDVDButton::GetPictureRect() { return m_pictureRect; }

// The path is kept only while it names a picture that loaded; a failed load leaves it empty.
int CDVDButton::SetPicture(LPCWSTR path) {
    m_strPicturePath = path ? path : L"";
    if (!m_picture.Load(path)) {
        m_strPicturePath.Empty();
        return 0;
    }
    return 1;
}

// Leaves m_strPicturePath as it was, unlike SetPicture.
int CDVDButton::LoadPictureOnly(LPCWSTR path) { return m_picture.Load(path); }

void CDVDButton::SetIndex(int index) { m_nIndex = index; }
int CDVDButton::GetIndex() { return m_nIndex; }

// The right and bottom edges lie outside: a rectangle from 10 to 110 is hit at 10 to 109, so
// touching rectangles never share a point.
static bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

int CDVDButton::HitTest(int x, int y) {
    if (Inside(GetFrameRect(), x, y)) return 1;
    return Inside(m_pCaption->GetRect(), x, y) ? 1 : 0;
}

CDVDText* CDVDButton::HitTestCaption(int x, int y) {
    // m_rect is relative to the button, so the page point is moved by the button's position first.
    return Inside(m_pCaption->m_rect, x - m_x, y - m_y) ? m_pCaption : nullptr;
}

int CDVDButton::GetButtonCount() { return 0; }
LONGLONG CDVDButton::GetEstimatedSize() { return 0; }

// A null source or the button itself counts as success and changes nothing. The loaded picture,
// position and index are not copied, only the caption, picture path and picture rectangle.
int CDVDButton::CopyFrom(CDVDButton* other) {
    if (!other || other == this) return 1;
    // The caption keeps its own owner and its place on this button.
    CDVDItem* owner = m_pCaption->m_pOwner;
    const int ox = m_pCaption->m_nOffsetX, oy = m_pCaption->m_nOffsetY;
    m_pCaption->CopyFrom(other->m_pCaption);
    m_pCaption->m_pOwner = owner;
    m_pCaption->SetOffset(ox, oy);
    m_strPicturePath = other->m_strPicturePath;
    m_pictureRect = other->m_pictureRect;
    return 1;
}

void CDVDButton::BuildPageImage() {}
void CDVDButton::FreePageImage() {}

// Without a parent the button is only initialised and given its caption owner; index, picture and
// text stay untouched.
int CDVDButton::Create(CDVDItem* parent, int index, UINT bitmapId) {
    if (!Init(parent)) return 0;
    m_pCaption->SetOwner(this);
    if (!parent) return 1;
    m_nIndex = index;
    if (bitmapId) m_picture.LoadFromResource(bitmapId);
    m_pCaption->SetText(L"", FALSE);
    return 1;
}

int CDVDButton::CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path) {
    if (!Init(parent)) return 0;
    m_pCaption->SetOwner(this);
    if (!parent) return 1;
    m_nIndex = index;
    // On failure the button is already bound to its parent, so the caller has to discard it.
    if (!m_picture.Load(path)) return 0;
    m_strPicturePath = path;
    m_pCaption->SetText(L"Button", FALSE);
    return 1;
}

HIMAGELIST CDVDButton::CreateDragImage(HDC dc) {
    if (!dc) return nullptr;
    const int wasDefault = m_bDefault;
    // Render reads this flag, so it is cleared for the drawing and put back before any return that
    // follows.
    m_bDefault = 0;
    const RECT box = GetBoundingRect();
    CDIB page;
    page.CreateFilled(640, 480, 0x00FFFFFF);
    Render(&page);
    m_bDefault = wasDefault;
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return nullptr;
    // The bounding part of the page (top-down coordinates), cut out row by row.
    CDIB part;
    if (!part.Create(w, h)) return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int px = box.left + x, py = box.top + y;
            // Rows count from the bottom here, so page row 0 is read at 479 and part row 0 is
            // written at h - 1. Places beyond the 640 by 480 page become white.
            const DWORD v = (px >= 0 && px < 640 && py >= 0 && py < 480) ? page.GetPixel(px, 479 - py) : 0x00FFFFFF;
            std::memcpy(part.GetBits() + (static_cast<size_t>(h - 1 - y) * w + x) * 4, &v, 4);
        }
    CDIB black;
    black.Create(w, h);
    HBITMAP image = part.CreateHBITMAP();
    HBITMAP mask = black.CreateHBITMAP();
    HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (list) ImageList_Add(list, image, mask);
    // ImageList_Add copies the bitmaps, so both are deleted here whether or not a list was made.
    if (image) DeleteObject(image);
    if (mask) DeleteObject(mask);
    return list;
}
