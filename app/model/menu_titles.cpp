// The titles an ordinary menu holds beside its sub-menus: slide shows and music menus added,
// read from project files, checked and prepared for authoring.
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"

// Once created, the show is counted with the item manager before it is inserted. A refused
// insertion takes the count back, so a failure leaves the count as it was and the show deleted.
CDVDSlide* CDVDCommonMenu::AddSlideShow() {
    auto* show = new CDVDSlide;
    if (!show->Create(this, GetButtonCount(), IDB_SLIDE_SHOW_DEFAULT)) {
        show->Delete();
        return nullptr;
    }
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (manager) manager->ChangeTitleCount(1);
    if (!InsertButton(show, GetButtonCount())) {
        if (manager) manager->ChangeTitleCount(-1);
        show->Delete();
        return nullptr;
    }
    return show;
}

// Keeps the order of AddSlideShow: create, count, insert, and undo the count when the insertion
// fails.
CDVDMusicMenu* CDVDCommonMenu::AddMusicMenu() {
    auto* menu = new CDVDMusicMenu;
    if (!menu->Create(this, GetButtonCount(), IDB_MUSIC_MENU_DEFAULT)) {
        menu->Delete();
        return nullptr;
    }
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (manager) manager->ChangeTitleCount(1);
    if (!InsertButton(menu, GetButtonCount())) {
        if (manager) manager->ChangeTitleCount(-1);
        menu->Delete();
        return nullptr;
    }
    return menu;
}

// The title is first created and inserted with its defaults and then filled by Load, so Load works
// on a child that already stands in the menu. Kinds other than slide show and music menu give
// null.
CDVDButton* CDVDCommonMenu::LoadTitleChild(CArchive& ar, CString projectFolder, ProjectProgressCallback callback,
                                           void* context, ProjectFormatCode format, int kind) {
    CDVDButton* child = nullptr;
    if (kind == DVDITEM_SLIDE)
        child = AddSlideShow();
    else if (kind == DVDITEM_MUSICMENU)
        child = AddMusicMenu();
    if (!child) return nullptr;
    return child->Load(ar, projectFolder, callback, context, format) ? child : nullptr;
}

int CDVDCommonMenu::BuildMedia(const CString& workFolder, IMediaProgress* progress) {
    if (!CDVDMenu::BuildMedia(workFolder, progress)) return 0;
    // Only the first page builds the slide shows, for the whole chain. With three pages, calls on
    // the second and third end here, so no show is built again for them.
    if (GetFirstPageOfChain() != this) return 1;
    for (CDVDMenu* page = this; page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i)
            if (auto* show = dynamic_cast<CDVDSlide*>(page->GetButton(i)))
                if (!show->BuildMedia(workFolder, progress)) return 0;
    return 1;
}
