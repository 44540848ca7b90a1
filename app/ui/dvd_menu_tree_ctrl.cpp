// The menu tree (see dvd_menu_tree_ctrl.h).
#include "app/ui/dvd_menu_tree_ctrl.h"

#include "app/model/button.h"
#include "app/model/decoration.h"
#include "app/model/dvd_menu.h"

// Shows project objects as tree items, each with an icon chosen by its kind and a one-line label.
// InitImageList installs the icons; InsertObject then gets the image from ImageOfKind and the text
// from LabelOf, and stores the bare object pointer as item data, so whoever reads that data needs
// the object still alive.
BEGIN_MESSAGE_MAP(CDVDMenuTreeCtrl, CTreeCtrl)
END_MESSAGE_MAP()

CDVDMenuTreeCtrl::~CDVDMenuTreeCtrl() { m_imageList.DeleteImageList(); }

BOOL CDVDMenuTreeCtrl::InitImageList()
{
    if (!m_imageList.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 2))
        return FALSE;
    m_imageList.SetBkColor(0xFFFFFF);
    for (UINT id : kMenuTreeIconIds) {
        CBitmap bitmap;
        // White pixels become the transparent mask. The adding order matters because ImageOfKind
        // returns positions in this list.
        if (bitmap.LoadBitmap(id))
            m_imageList.Add(&bitmap, RGB(255, 255, 255));
        bitmap.DeleteObject();
    }
    SetImageList(&m_imageList, TVSIL_NORMAL);
    return TRUE;
}

int CDVDMenuTreeCtrl::ImageOfKind(int kind)
{
    switch (kind) {
        case DVDITEM_COMMONMENU: return 0;
        case DVDITEM_SLIDE: return 5;
        case DVDITEM_MUSICMENU: return 3;
        case DVDITEM_MUSICENTRY: return 4;
        case DVDITEM_MOVIE_SINGLE:
        case DVDITEM_MOVIE_CHAPTERS: return 1;
        case DVDITEM_CHAPTER: return 2;
        // InsertObject takes -1 as a refusal and adds no item.
        default: return -1;
    }
}

CString CDVDMenuTreeCtrl::LabelOf(CDVDItem* object)
{
    if (!object)
        return CString();
    CString text;
    const int kind = object->GetKind();
    if (kind == DVDITEM_SLIDE || kind == DVDITEM_CHAPTER) {
        // Titles shown by their button: the button's caption.
        if (auto* button = dynamic_cast<CDVDButton*>(object))
            text = button->GetTextInfo().text;
    } else if (auto* menu = dynamic_cast<CDVDMenu*>(object)) {
        // The object's first text.
        if (CDVDText* first = menu->GetText(0))
            text = first->GetTextInfo().text;
    }
    // Only the first line fits an item: "Main\r\nMenu" gives lineEnd 4 and the label "Main".
    const int lineEnd = text.Find(L"\r\n");
    return lineEnd < 0 ? text : text.Left(lineEnd);
}

HTREEITEM CDVDMenuTreeCtrl::InsertObject(CDVDItem* object, HTREEITEM parent, HTREEITEM insertAfter)
{
    const int image = object ? ImageOfKind(object->GetKind()) : -1;
    if (image < 0)
        return nullptr;
    // The selected icon lies six places after the normal one, so a chapter uses 2 and 8.
    HTREEITEM item = InsertItem(LabelOf(object), image, image + 6, parent, insertAfter);
    if (!item)
        return nullptr;
    SetItemData(item, reinterpret_cast<DWORD_PTR>(object));
    // Expanding comes after the insert, since a parent without children has nothing to expand.
    Expand(parent, TVE_EXPAND);
    return item;
}
