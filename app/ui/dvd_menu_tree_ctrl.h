// CDVDMenuTreeCtrl: the disc's structure in the menu tree dialog. One item per project object
// (menus, titles, music pages, chapter buttons) with a 16 × 16 icon by the object's kind and
// the first line of the object's own text as its label; the item data is the object (not
// owned). The dialog decides what goes where.
#pragma once

#include "platform/gui/afx/afxcmn.h"

class CDVDItem;

// The icons' bitmaps, in the order they enter the image list (normal 0 to 5, then the
// selected ones 6 to 11).
inline constexpr UINT kMenuTreeIconIds[12] = {15183, 15175, 15173, 15179, 15177, 15181,
                                              15184, 15176, 15174, 15180, 15178, 15182};

class CDVDMenuTreeCtrl : public CTreeCtrl {
public:
    CDVDMenuTreeCtrl() = default;
    ~CDVDMenuTreeCtrl() override;

    // Makes the icon list and installs it; the owner calls it once after the window exists.
    BOOL InitImageList();
    // One item for the object under `parent` after `insertAfter`; the parent is expanded.
    // NULL for an object without a kind the tree shows.
    HTREEITEM InsertObject(CDVDItem* object, HTREEITEM parent, HTREEITEM insertAfter);

    // The normal image of an object kind (-1 for a kind the tree does not show), and the
    // label an object gets.
    static int ImageOfKind(int kind);
    static CString LabelOf(CDVDItem* object);

    CImageList m_imageList;

protected:
    DECLARE_MESSAGE_MAP()
};
