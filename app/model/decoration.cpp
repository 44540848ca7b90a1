/*
 * Places, copies and draws the two decorations of a menu page: pictures with a highlight, and
 * texts rendered into masks. A picture object is loaded from resources or files, and its colour
 * plates are then refilled at the size of the selection mask. A text keeps its looks as plain
 * fields; a setter changes one of them and, when asked, runs Rerender, which makes the pictures
 * and ends in Layout to place them by the anchor. Drawing pastes what is already prepared, so a
 * change made without rendering needs a later Rerender to show in full.
 */
#include "app/model/decoration.h"

#include <algorithm>

#include "app/base/multi_util.h"

// ---- CDVDObject -------------------------------------------------------------------------------

RECT CDVDObject::GetBoundingRect() {
    // A width or height below 0 counts as 0, so the rectangle is empty at worst and HitTest, which
    // uses it, then finds no point inside.
    return RECT{m_x, m_y, m_x + std::max(m_picture.GetWidth(), 0), m_y + std::max(m_picture.GetHeight(), 0)};
}

RECT CDVDObject::GetDisplayRect() { return CanvasRectToDisc(GetBoundingRect(), ProjectTVStandard()); }

int CDVDObject::Render(CDIB* canvas) {
    if (!canvas) return 0;
    canvas->Paste(&m_picture, &m_mask, m_x, m_y);
    // The highlight goes over the picture at the same corner, and needs both marks:
    // ResolveReturnTarget must have run since the last ResetReturnTarget, and the object must be
    // selected.
    if (m_bTargetsResolved && m_bSelected) canvas->Paste(&m_selectPlate, &m_selectMask, m_x, m_y);
    return 1;
}

int CDVDObject::CopyFrom(const CDVDObject* other) {
    if (!other || other == this) return 1;
    m_x = other->m_x;
    m_y = other->m_y;
    for (int i = 0; i < 4; ++i) m_strPaths[i] = other->m_strPaths[i];
    const CDIB* from[5] = {&other->m_picture, &other->m_mask, &other->m_actionPlate, &other->m_selectPlate,
                           &other->m_selectMask};
    CDIB* to[5] = {&m_picture, &m_mask, &m_actionPlate, &m_selectPlate, &m_selectMask};
    // Where a picture cannot be copied, the target is freed, so that no picture from its earlier
    // state is left among the new ones.
    for (int i = 0; i < 5; ++i)
        if (!from[i]->CopyTo(to[i])) to[i]->Free();
    m_selectColour = other->m_selectColour;
    m_actionColour = other->m_actionColour;
    m_nIndex = other->m_nIndex;
    return 1;
}

int CDVDObject::Create(CDVDItem* parent, int index) {
    if (parent) SecretTree = parent->SecretTree;
    Init(parent);
    m_nIndex = index;
    return 1;
}

bool CDVDObject::HitTest(POINT point) {
    const RECT r = GetBoundingRect();
    // The left and top edges belong to the object, the right and bottom ones do not: at x 40 with
    // a width of 30, 40 to 69 hit and 70 misses.
    return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
}

void CDVDObject::FillPlates() {
    // Both plates are colour areas to be pasted through the selection mask, so they take its size.
    // Without a mask there is no size to take and the old plates stay.
    if (!m_selectMask.IsValid()) return;
    m_selectPlate.CreateFilled(m_selectMask.GetWidth(), m_selectMask.GetHeight(), m_selectColour);
    m_actionPlate.CreateFilled(m_selectMask.GetWidth(), m_selectMask.GetHeight(), m_actionColour);
}

void CDVDObject::LoadResourceImages(UINT picture, UINT mask, UINT selectMask) {
    if (picture) m_picture.LoadFromResource(picture);
    if (mask) m_mask.LoadFromResource(mask);
    if (selectMask) m_selectMask.LoadFromResource(selectMask);
    FillPlates();
}

void CDVDObject::LoadImageFiles(LPCWSTR picture, LPCWSTR mask, LPCWSTR selectMask) {
    if (picture && *picture) m_picture.Load(picture);
    if (mask && *mask) m_mask.Load(mask);
    if (selectMask && *selectMask) m_selectMask.Load(selectMask);
    FillPlates();
}

// ---- CDVDText ---------------------------------------------------------------------------------

int CDVDText::Render(CDIB* canvas) { return RenderAt(canvas, m_rect.left + m_nOffsetX, m_rect.top + m_nOffsetY); }

int CDVDText::CopyFrom(const CDVDText* other) {
    if (!other || other == this) return 1;
    m_strText = other->m_strText;
    m_nTextKind = other->m_nTextKind;
    m_font = other->m_font;
    m_colour = other->m_colour;
    m_nAlignment = other->m_nAlignment;
    m_bShadow = other->m_bShadow;
    m_rect = other->m_rect;
    m_nAnchorX = other->m_nAnchorX;
    m_nAnchorY = other->m_nAnchorY;
    m_nOffsetX = other->m_nOffsetX;
    m_nOffsetY = other->m_nOffsetY;
    // The owner goes along with the looks; call SetOwner after the copy to give the text another
    // one.
    m_pOwner = other->m_pOwner;
    const CDIB* from[4] = {&other->m_colourPlate, &other->m_glyphMask, &other->m_shadowPlate, &other->m_shadowMask};
    CDIB* to[4] = {&m_colourPlate, &m_glyphMask, &m_shadowPlate, &m_shadowMask};
    for (int i = 0; i < 4; ++i)
        if (!from[i]->CopyTo(to[i])) to[i]->Free();
    m_nLeftPad = other->m_nLeftPad;
    m_nRightPad = other->m_nRightPad;
    m_nAnchorMode = other->m_nAnchorMode;
    return 1;
}

int CDVDText::RenderAt(CDIB* canvas, int x, int y) {
    if (!canvas || !m_colourPlate.IsValid() || !m_glyphMask.IsValid()) return 0;
    if (m_bShadow) {
        // This test stands before any paste: a text with its shadow on but no shadow pictures
        // draws nothing at all, not even its glyphs.
        if (!m_shadowPlate.IsValid() || !m_shadowMask.IsValid()) return 0;
        canvas->Paste(&m_shadowPlate, &m_shadowMask, x + 2, y + 2);
    }
    canvas->Paste(&m_colourPlate, &m_glyphMask, x, y);
    return 1;
}

void CDVDText::SetOwner(CDVDItem* owner) {
    m_pOwner = owner;
    if (owner) SecretTree = owner->SecretTree;
    Init(nullptr);
}

void CDVDText::SetText(LPCWSTR text, BOOL render) {
    if (text && *text) m_strText = text;
    else m_strText.Empty();
    // Callers that change several looks can pass FALSE until the last call, so that the pictures
    // are built once.
    if (render) Rerender();
}

void CDVDText::SetAttributes(const LOGFONTW& font, BOOL render) {
    m_font = font;
    if (render) Rerender();
}

void CDVDText::SetColor(COLORREF colour, BOOL render) {
    m_colour = colour;
    if (render) Rerender();
}

void CDVDText::SetAlignment(int alignment, BOOL render) {
    m_nAlignment = alignment;
    if (render) Rerender();
}

void CDVDText::SetShadow(int shadow, BOOL render) {
    m_bShadow = shadow;
    if (render) Rerender();
}

void CDVDText::SetAnchor(int x, int y, int mode) {
    m_nAnchorX = x;
    m_nAnchorY = y;
    m_nAnchorMode = mode;
    // The anchor has no part in the pictures, so placing them again is enough.
    Layout();
}

RECT CDVDText::GetRect() const {
    return RECT{m_rect.left + m_nOffsetX, m_rect.top + m_nOffsetY, m_rect.right + m_nOffsetX, m_rect.bottom + m_nOffsetY};
}

DVDTEXTINFO CDVDText::GetTextInfo() const {
    DVDTEXTINFO info;
    info.text = m_strText;
    info.kind = m_nTextKind;
    info.font = m_font;
    info.colour = m_colour;
    info.alignment = m_nAlignment;
    info.shadow = m_bShadow;
    return info;
}

namespace {
// The largest side of a text's pictures. Texts stand on a 640 × 480 canvas; a text and font
// read from a file may ask for a picture of any size, and each text keeps four of them.
constexpr LONG kMaxTextSide = 2048;
}  // namespace

void CDVDText::Rerender() {
    const LPCWSTR text = m_strText.GetString();
    SIZE size{};
    // Measured before anything is rendered, so that an oversized picture is never created.
    N_MultiUtil::MeasureText(size, nullptr, m_font, text);
    if (size.cx > kMaxTextSide || size.cy > kMaxTextSide) {
        // Far larger than any canvas: nothing of it is drawn.
        ReleaseImages();
        m_nLeftPad = m_nRightPad = 0;
        Layout();
        return;
    }
    if (m_bShadow) {
        m_glyphMask.RenderText(text, m_font, m_nAlignment, &m_shadowMask);
        m_shadowPlate.CreateFilled(m_shadowMask.GetWidth(), m_shadowMask.GetHeight(), RGB(50, 50, 50));
    } else {
        m_glyphMask.RenderText(text, m_font, m_nAlignment, nullptr);
    }
    m_colourPlate.CreateFilled(m_glyphMask.GetWidth(), m_glyphMask.GetHeight(), m_colour);
    int half = 0;
    N_MultiUtil::GetHalfMaxCharWidth(nullptr, m_font, half);
    // Half the widest character on either side; Layout uses it to shift texts anchored at their
    // left or right edge.
    m_nLeftPad = m_nRightPad = half;
    Layout();
}

void CDVDText::Layout() {
    const int w = std::max(m_glyphMask.GetWidth(), 0), h = std::max(m_glyphMask.GetHeight(), 0);
    const int x = m_nAnchorX, y = m_nAnchorY;
    const int mode = m_nAnchorMode;
    // The mode is column * 3 + row. Mode 5 is column 1, row 2: a text of 100 × 20 anchored at
    // (320, 400) is centred across and stands on the point, so left is 270 and top 380. Any mode
    // outside 0 to 8 keeps the corner and renews the size alone.
    if (mode >= 0 && mode <= 8) {
        const int column = mode / 3, row = mode % 3;
        // The pads push the text outwards: with an anchor at 100, a pad of 8 and a width of 60,
        // column 0 starts at 92 and column 2 at 48, ending at 108.
        m_rect.left = column == 0 ? x - m_nLeftPad : column == 1 ? x - w / 2 : x + m_nRightPad - w;
        m_rect.top = row == 0 ? y : row == 1 ? y - h / 2 : y - h;
    }
    m_rect.right = m_rect.left + w;
    m_rect.bottom = m_rect.top + h;
}

void CDVDText::ReleaseImages() {
    m_colourPlate.Free();
    m_glyphMask.Free();
    m_shadowPlate.Free();
    m_shadowMask.Free();
}
