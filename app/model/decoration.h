// Decorations and texts of a menu page: CDVDObject (a picture with its mask and highlight,
// such as the navigation arrows of a page) and CDVDText (a rendered text with font, colour,
// alignment, an optional drop shadow and an anchor that places it). Neither writes anything to
// the project file itself; the owning pages store what they need.
#pragma once

#include "app/model/item.h"
#include "app/pictures/dib/dib.h"
#include "platform/gui/gdi/gdi.h"

// The looks of a text as they travel between the model, the editor and the templates.
struct DVDTEXTINFO {
    CString text;
    int kind = 0;
    LOGFONTW font{};
    COLORREF colour = 0;
    int alignment = 0;
    int shadow = 0;
    DVDTEXTINFO& operator=(const DVDTEXTINFO& other) = default;
};

class CDVDObject : public CDVDItem {
public:
    CDVDObject() { m_nKind = DVDITEM_OBJECT; }

    void ItemCommand(int command, int value) override { CDVDItem::ItemCommand(command, value); }
    int Store(CArchive&, CString, ProjectProgressCallback, void*) override { return 1; }
    int Load(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    int LoadDap(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    void ResetReturnTarget() override { m_bTargetsResolved = 0; }
    void ResolveReturnTarget() override { m_bTargetsResolved = 1; }
    RECT GetDisplayRect() override;
    RECT GetBoundingRect() override;
    int Render(CDIB* canvas) override;
    void Delete() override { delete this; }
    int Init(CDVDItem* parent) override { return CDVDItem::Init(parent); }
    ~CDVDObject() override = default;

    virtual int CopyFrom(const CDVDObject* other);
    virtual int Create(CDVDItem* parent, int index);

    void SetPosition(int x, int y) {
        m_x = x;
        m_y = y;
    }
    bool HitTest(POINT point);
    // Loads each non-zero id into the picture, the mask and the selection mask, then fills
    // the selection and action plates at the selection mask's size.
    void LoadResourceImages(UINT picture, UINT mask, UINT selectMask);
    void LoadImageFiles(LPCWSTR picture, LPCWSTR mask, LPCWSTR selectMask);

    int m_x = 0, m_y = 0;
    CString m_strPaths[4];
    CDIB m_picture;
    CDIB m_mask;
    CDIB m_actionPlate;
    CDIB m_selectPlate;
    CDIB m_selectMask;
    COLORREF m_selectColour = 0;
    COLORREF m_actionColour = 0;
    int m_nIndex = 5;  // position in the page's object array; 5: not placed
    int m_bSelected = 0;

private:
    void FillPlates();
};

class CDVDText : public CDVDItem {
public:
    CDVDText() { m_nKind = DVDITEM_TEXT; }

    int Store(CArchive&, CString, ProjectProgressCallback, void*) override { return 1; }
    int Load(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    int LoadDap(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 1; }
    void ResetReturnTarget() override {}
    void ResolveReturnTarget() override {}
    RECT GetBoundingRect() override { return RECT{0, 0, 0, 0}; }
    int Render(CDIB* canvas) override;
    void Delete() override { delete this; }
    ~CDVDText() override = default;

    virtual int CopyFrom(const CDVDText* other);
    // Draws the text with its top-left corner at (x, y): the shadow through its mask at
    // (x + 2, y + 2) first, then the colour through the glyph mask. 0, drawing nothing, while
    // the pictures are missing.
    virtual int RenderAt(CDIB* canvas, int x, int y);
    virtual void SetOwner(CDVDItem* owner);

    void SetText(LPCWSTR text, BOOL render);
    void SetAttributes(const LOGFONTW& font, BOOL render);
    void SetColor(COLORREF colour, BOOL render);
    void SetAlignment(int alignment, BOOL render);
    void SetShadow(int shadow, BOOL render);
    void SetAnchor(int x, int y, int mode);
    void SetOffset(int x, int y) {
        m_nOffsetX = x;
        m_nOffsetY = y;
    }
    RECT GetRect() const;
    void GetPads(int& left, int& right) const {
        left = m_nLeftPad;
        right = m_nRightPad;
    }
    DVDTEXTINFO GetTextInfo() const;
    void Rerender();
    void Layout();
    void ReleaseImages();

    CString m_strText;
    int m_nTextKind = 0;
    LOGFONTW m_font{};
    COLORREF m_colour = 0;
    int m_nAlignment = 0;
    int m_bShadow = 0;
    CDIB m_colourPlate;
    CDIB m_glyphMask;
    CDIB m_shadowPlate;
    CDIB m_shadowMask;
    RECT m_rect{0, 0, 0, 0};
    int m_nAnchorX = 0, m_nAnchorY = 0;
    int m_nOffsetX = 0, m_nOffsetY = 0;
    CDVDItem* m_pOwner = nullptr;
    int m_nLeftPad = 0, m_nRightPad = 0;
    int m_nAnchorMode = 0;
};
