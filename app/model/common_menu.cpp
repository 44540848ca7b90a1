// Ordinary menus and the secret root: set-up, sub-menus, the numbering check and the page
// records of the project file.
#include <cstring>

#include "app/base/private_profile.h"
#include "app/base/project_folders.h"
#include "app/model/archive_util.h"
#include "app/model/model_owner.h"
#include "app/model/script_text.h"
#include "app/model/titles.h"
#include "platform/base/codepage.h"

namespace {

constexpr UINT kSubMenuPicture = IDB_MODEL_SUBMENU;

// Tells the progress callback which page is being stored or loaded.
void Report(ProjectProgressCallback callback, void* context, UINT textId, int itemNumber) {
    // Without a callback nothing is reported. The percentage is integer arithmetic, so item 3 of
    // 12 gives 300 / 12 = 25. The test for a positive item count keeps an unset counter from
    // dividing by zero.
    if (!callback) return;
    const int items = CDVDItemManager::ItemNumberCounter;
    callback(ModelText(textId), items > 0 ? itemNumber * 100 / items : 0, context);
}

UINT LoadingText(const CDVDItem* page) {
    return page->SecretTree ? IDS_MODEL_LOADING_SECRET_MENU : IDS_MODEL_LOADING_MENU;
}

CString ImageFolder(const CString& projectFolder) { return ProjectImageFolder(projectFolder, TRUE); }

}  // namespace

int CDVDCommonMenu::Create(CDVDItem* parent, int index, UINT bitmapId) {
    if (!CDVDButton::Create(parent, index, bitmapId)) return 0;
    // A page with no predecessor heads its own chain. The head has to be set before
    // SetUpCaptionPage, because that set-up works on the captions of the page's whole chain.
    m_pChainFirst = m_pPrevPage ? m_pPrevPage->GetFirstPageOfChain() : this;
    SetUpCaptionPage(kCommonMenuCapacity, parent != nullptr, DVDITEM_COMMONMENU);
    return 1;
}

CDVDMenu* CDVDCommonMenu::NewContinuationPage() {
    // Created on its own, before it joins the chain: its set-up empties the caption of the
    // pages of its chain, which must not reach this chain's pages.
    auto* page = new CDVDCommonMenu;
    // The flag is set before Create so that the set-up already runs with it, and again afterwards
    // so that the new page ends with this page's value whatever Create leaves there.
    page->SecretTree = SecretTree;
    page->Create(m_pParent, 0, 0);
    page->SecretTree = SecretTree;
    return page;
}

// The sub-menu is created with this page as parent and the current button count as index, then
// inserted at that same position, so it becomes the last button. Null means that the page did not
// take it.
CDVDMenu* CDVDCommonMenu::AddSubMenu() {
    auto* menu = new CDVDCommonMenu;
    menu->Create(this, GetButtonCount(), kSubMenuPicture);
    if (!InsertButton(menu, GetButtonCount())) {
        // A menu the page refused is in no button list, so it has to be deleted here.
        menu->Delete();
        return nullptr;
    }
    return menu;
}

// Numbers the pages through the base class, then validates if `check` is set. A non-zero answer
// means the check failed. With `check` 0 the base result is dropped and the answer is 0, so an
// empty sub-menu can still be numbered.
int CDVDCommonMenu::AssignPageNumbers(int check) {
    const int r = CDVDMenu::AssignPageNumbers(check);
    if (check && r) return r;
    // A sub-menu (a menu with a parent) needs something to lead to.
    if (check && m_pParent && GetFirstPageOfChain()->GetButtonCount() == 0) return 1;
    // A menu without a parent gets here even when it is empty; the rule about needing a button is
    // for sub-menus.
    return 0;
}

int CDVDCommonMenu::IsMovieMenuPage() {
    if (!m_nMovieMenu) return 0;
    // The flag alone is not enough: a page whose titles were all removed no longer counts. Just
    // this page's buttons are looked at, not those of the other pages in the chain.
    for (CDVDButton* b : m_buttons)
        if (b->GetKind() == DVDITEM_MOVIE_SINGLE || b->GetKind() == DVDITEM_MOVIE_CHAPTERS) return 1;
    return 0;
}

int CDVDCommonMenu::StorePage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback,
                              void* context) {
    Report(callback, context, IDS_MODEL_SAVING_MENU, m_nItemNumber);
    // The order of these fields is the file format, and LoadPageFields must read them in the same
    // order. The kind comes first because the reader needs it to choose a class; it is consumed
    // before LoadPageFields, which starts at the button count.
    ar << static_cast<LONG>(m_nKind) << static_cast<LONG>(GetButtonCount()) << static_cast<LONG>(m_nTemplate)
       << static_cast<LONG>(m_nPattern);
    const CString images = ImageFolder(projectFolder);
    CString number;
    // The picture files are named after the page number, so page 3 writes
    // COMMON_MENU_3_BACKGROUND.BMP. Numbers must therefore be assigned and distinct before a save,
    // or one page's pictures overwrite another's.
    number.Format(L"%d", GetNumber());
    const CString background = CString(L"COMMON_MENU_") + number + L"_BACKGROUND.BMP";
    // The page's background (its own or the template's) travels with the project. A page
    // without one saves no picture (saving the empty picture would fail, and with it the
    // whole save of a project whose menu has no template yet).
    if (m_background.IsValid() && !m_background.SaveBMP24(images + L"\\" + background)) return 0;
    // The flag tells a background of the page's own (1) from the template's (0). The file name
    // follows in both cases, even when no picture was saved, so that the record keeps the same
    // fields.
    ar << static_cast<LONG>(m_strBackgroundPath.IsEmpty() ? 0 : 1);
    ar << background;
    CString picture;
    if (!m_strPicturePath.IsEmpty()) {
        picture = CString(L"COMMON_MENU_") + number + L"_BUTTON.BMP";
        // The page's picture as a button of its parent (not the rendered page).
        if (!CDVDButton::m_picture.SaveBMP24(images + L"\\" + picture)) return 0;
    }
    ar << static_cast<LONG>(m_strPicturePath.IsEmpty() ? 0 : 1) << picture;
    CDVDText* caption = GetText(0);
    static const CDVDText kEmpty;
    // A page without text 0 writes the fields of an empty text, because the reader expects them in
    // every record.
    const CDVDText& t = caption ? *caption : kEmpty;
    ar << static_cast<LONG>(m_bCaptionUserSet) << t.m_strText;
    ar << static_cast<LONG>(m_bUserNamed) << m_pCaption->m_strText;
    WriteArchiveTextStyle(ar, t.m_font, t.m_colour, t.m_bShadow, t.m_nAlignment);
    WriteArchiveTextStyle(ar, m_buttonStyle.font, m_buttonStyle.colour, m_buttonStyle.shadow, m_buttonStyle.alignment);
    ar << static_cast<LONG>(m_bBackgroundMusic) << m_strMusicPath << static_cast<LONG>(m_nMusicPlayLength)
       << static_cast<LONG>(m_nMusicVolume);
    // Each button writes its whole record here, sub-menus with everything below them, so the file
    // is a depth-first walk of the tree. The count stored at the start tells the reader how many
    // records follow.
    for (CDVDButton* b : m_buttons)
        if (!b->Store(ar, projectFolder, callback, context)) return 0;
    // LoadPage stops after the buttons and leaves these two flags to its caller, which learns from
    // them whether the chain goes on.
    ar << static_cast<LONG>(m_pPrevPage ? 1 : 0) << static_cast<LONG>(m_pNextPage ? 1 : 0);
    return 1;
}

// Reads a page record from the button count up to the music settings, for both LoadPage versions.
// The button records still wait in the archive, and `buttons` tells the caller how many to read.
int CDVDCommonMenu::LoadPageFields(CArchive& ar, CString projectFolder, ProjectProgressCallback callback,
                                   void* context, ProjectFormatCode format, int& buttons) {
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    Report(callback, context, LoadingText(this), m_nItemNumber);
    ar >> buttons >> m_nTemplate >> m_nPattern;
    // A page never holds more than its capacity; a larger count is a damaged record.
    if (buttons < 0 || (m_nCapacity > 0 && buttons > m_nCapacity)) return 0;
    int backgroundSet = 0, pictureSet = 0;
    CString background, picture;
    ar >> backgroundSet >> background;
    // The owner is told once the template and pattern are known but before the stored pictures are
    // applied, so the project's own background is the one set last.
    if (IModelOwner* owner = ModelOwner()) owner->OnTemplateRead(this, TRUE);
    const CString images = ImageFolder(projectFolder);
    if (backgroundSet == 1) {
        SetBackgroundImage(images + L"\\" + background);
    } else if (m_background.Load(images + L"\\" + background)) {
        if (m_background.GetWidth() != 640 || m_background.GetHeight() != 480) m_background.Resize(640, 480);
    }
    ar >> pictureSet >> picture;
    if (pictureSet == 1) SetPicture(images + L"\\" + picture);
    int userSet = 0, userNamed = 0;
    CString caption, name;
    ar >> userSet >> caption;
    m_bCaptionUserSet = userSet;
    SetTextAllPages(0, caption, FALSE, m_textValues[0]);
    ar >> userNamed >> name;
    const bool firstPage = GetFirstPageOfChain() == this;
    // The name is read from every record to keep the archive position right, but only the first
    // page applies it.
    if (firstPage) SetName(name, TRUE, userNamed);
    DVDTEXTINFO style;
    ReadArchiveTextStyle(ar, format, style);
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->m_pNextPage) ApplyArchiveTextStyle(p->GetText(0), style);
    ReadArchiveTextStyle(ar, format, m_buttonStyle);
    CString music;
    ar >> m_bBackgroundMusic >> music >> m_nMusicPlayLength >> m_nMusicVolume;
    SetBGMFile(music);
    // Length and volume are set after SetBGMFile so that the stored values stand. A negative
    // stored length becomes 0 for playback, while the member keeps what was read.
    m_bgm.PlayLength = m_nMusicPlayLength > 0 ? m_nMusicPlayLength : 0;
    m_bgm.SetVolume(m_nMusicVolume);
    // A chain is announced once, by its first page, and before its buttons are read, so the owner
    // hears of a menu before its children. A menu without a parent page reports null.
    if (firstPage) {
        auto* parentPage = dynamic_cast<CDVDMenu*>(m_pParent);
        if (IModelOwner* owner = ModelOwner())
            owner->OnItemLoaded(parentPage ? parentPage->GetFirstPageOfChain() : nullptr, this);
    }
    return 1;
}

// Reads one button record whose kind the caller has already taken from the archive. Null stands
// for a failed read as well as for an unknown kind: records carry no length, so an unknown one
// cannot be skipped.
CDVDButton* CDVDCommonMenu::LoadChild(CArchive& ar, CString projectFolder, ProjectProgressCallback callback,
                                      void* context, ProjectFormatCode format, int kind) {
    // Titles, slide shows and music menus come with their own classes.
    if (kind == DVDITEM_SLIDE || kind == DVDITEM_MUSICMENU)
        return LoadTitleChild(ar, projectFolder, callback, context, format, kind);
    if (kind == DVDITEM_MOVIE_SINGLE || kind == DVDITEM_MOVIE_CHAPTERS)
        return CDVDChapterMenu::LoadTitle(this, kind, ar, projectFolder, callback, context, format);
    if (kind != DVDITEM_COMMONMENU) return nullptr;
    // The sub-menu is hung under this page before it is read, because LoadPageFields uses its
    // parent when it reports to the owner.
    CDVDMenu* child = AddSubMenu();
    if (!child) return nullptr;
    if (!child->Load(ar, projectFolder, callback, context, format)) return nullptr;
    return child;
}

int CDVDCommonMenu::LoadPage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                             ProjectFormatCode format) {
    int buttons = 0;
    if (!LoadPageFields(ar, projectFolder, callback, context, format, buttons)) return 0;
    for (int i = 0; i < buttons; ++i) {
        int kind = 0;
        ar >> kind;
        // After a failed child the archive position is no longer known, so the load ends here.
        if (!LoadChild(ar, projectFolder, callback, context, format, kind)) return 0;
    }
    return 1;
}

int CDVDDummyRootCommonMenu::LoadPage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback,
                                      void* context, ProjectFormatCode format) {
    int buttons = 0;
    const int capacity = m_nCapacity;
    m_nCapacity = 0;  // the stored count is read through, whatever it is
    const int ok = LoadPageFields(ar, projectFolder, callback, context, format, buttons);
    // Restored before the result is looked at, so that a failed read also leaves the page with its
    // real capacity.
    m_nCapacity = capacity;
    if (!ok) return 0;
    for (int i = 0; i < buttons; ++i) {
        int kind = 0;
        ar >> kind;
        CDVDButton* child = LoadChild(ar, projectFolder, callback, context, format, kind);
        if (!child) return 0;
        // Only the first button is the secret title: the others are read and dropped (stopping
        // after the first would leave their records unread and every record behind misread).
        if (i > 0) RemoveButton(child);
    }
    if (buttons > 1) ShowModelMessage(ModelString(IDS_MODEL_SECRET_EXTRA_BUTTONS), 0);
    return 1;
}

// Reads the older archive layout, where the page's fields and its children are in one record.
// Format 1 also holds shadow flags and background music; other formats get shadows on and no
// music.
int CDVDCommonMenu::LoadDapPage(CArchive& ar, CString projectFolder, ProjectProgressCallback callback,
                                void* context, ProjectFormatCode format) {
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    Report(callback, context, IDS_MODEL_LOADING_MENU, m_nItemNumber);
    ar >> m_nTemplate;
    m_nPattern = 0;
    if (IModelOwner* owner = ModelOwner()) owner->OnTemplateRead(this, FALSE);
    int flag = 0;
    CString a, b;
    ar >> flag >> a >> b;
    // A sub-menu takes the second string as its caption. A menu without a parent takes the first,
    // and just when the flag is set; otherwise its caption is empty. The second string is the name
    // in both cases.
    const CString caption = m_pParent ? b : (flag ? a : CString());
    m_bCaptionUserSet = 1;
    SetTextAllPages(0, caption, FALSE, m_textValues[0]);
    SetName(b, FALSE, 1);
    CString background, picture;
    ar >> background >> picture;
    // These pictures lie directly in the project folder, not in the image folder that
    // LoadPageFields uses.
    SetBackgroundImage(projectFolder + L"\\" + background);
    if (!picture.IsEmpty()) SetPicture(projectFolder + L"\\" + picture);
    LOGFONTW font;
    DWORD colour = 0;
    ReadArchiveFont(ar, format, font, true);
    ar >> colour;
    if (CDVDText* t = GetText(0)) {
        t->SetAttributes(font, FALSE);
        t->SetColor(colour, FALSE);
    }
    ReadArchiveFont(ar, format, m_buttonStyle.font, true);
    ar >> colour;
    m_buttonStyle.colour = colour;
    int captionShadow = 1, buttonShadow = 1;
    if (format == 1) ar >> captionShadow >> buttonShadow;
    if (CDVDText* t = GetText(0)) t->SetShadow(captionShadow, FALSE);
    m_buttonStyle.shadow = buttonShadow;
    m_bBackgroundMusic = FALSE;
    m_strMusicPath.Empty();
    if (format == 1) ar >> m_bBackgroundMusic >> m_strMusicPath;
    m_nMusicPlayLength = 0;
    int children = 0;
    ar >> children;
    if (children < 0) return 0;
    for (int i = 0; i < children; ++i) {
        int kind = 0;
        ar >> kind;
        // Kinds 1 and 2 are this archive's own codes and are tested before the model's kinds. Here
        // the title's first three strings are read, since the movie path is needed to create it;
        // LoadExtra reads the rest.
        if (kind == 1) {  // an old archive's movie title: picture, caption, movie file
            CString picture, caption, movie;
            ar >> picture >> caption >> movie;
            CDVDChapterMenu* title = AddMovieTitle(movie, TRUE, nullptr, nullptr);
            if (!title || !title->LoadExtra(ar, projectFolder, callback, context, format, picture, caption)) return 0;
            continue;
        }
        if (kind == 2) {  // an old archive's slide show
            CDVDSlide* show = AddSlideShow();
            if (!show || !show->LoadDap(ar, projectFolder, callback, context, format)) return 0;
            continue;
        }
        if (kind != DVDITEM_COMMONMENU) return 0;  // titles and slide shows come with their classes
        CDVDMenu* child = AddSubMenu();
        if (!child || !child->LoadDap(ar, projectFolder, callback, context, format)) return 0;
    }
    return 1;
}

// ---- Authoring script ----

namespace {
using script_text::Bytes4;
using script_text::Key;
using script_text::WriteButtonEntry;
}  // namespace

// Builds the link "type,number,0" that plays or opens a button's target. Type 0 is a title and
// type 1 a menu, so a single movie with number 3 gives "0,3,0", and a movie with chapters whose
// menu number is 7 gives "1,7,0". Other kinds give an empty string, which the callers treat as
// failure.
CString CDVDCommonMenu::LinkOf(CDVDButton* b) {
    int type = -1;
    switch (b->GetKind()) {
        case DVDITEM_SLIDE:
        case DVDITEM_MOVIE_SINGLE: type = 0; break;
        case DVDITEM_COMMONMENU:
        case DVDITEM_MUSICMENU:
        case DVDITEM_MOVIE_CHAPTERS: type = 1; break;
        default: return CString();
    }
    CString s;
    s.Format(L"%d,%d,0", type, b->GetNumber());
    return s;
}

namespace {
int WriteChild(CDVDButton* b, CPrivateProfile* p, const CString& workFolder) {
    // Menus have a WriteScript that also needs the work folder, so they are picked out first;
    // other buttons take the profile alone.
    if (auto* menu = dynamic_cast<CDVDMenu*>(b)) return menu->WriteScript(p, workFolder);
    return b->WriteScript(p);
}
RECT RectOf(CDVDObject* o) { return o ? o->GetDisplayRect() : RECT{0, 0, 0, 0}; }
}  // namespace

// Writes this page's section, its children's sections and then those of the following pages, so a
// call on the first page covers the chain. `n` numbers the entries in order: buttons, parent,
// previous page, next page. A middle page of a sub-menu with 4 buttons ends with 4 + 3 = 7.
int CDVDCommonMenu::WriteScript(CPrivateProfile* p, const CString& workFolder) {
    if (!p) return 0;
    const CString section = Key(L"Menu", GetNumber());
    if (!WriteMenuHead(p, workFolder, section)) return 0;
    int n = 0;
    for (CDVDButton* b : m_buttons) {
        const CString link = LinkOf(b);
        if (link.IsEmpty()) return 0;
        if (!WriteButtonEntry(p, section, ++n, b->GetDisplayRect(), L"0,0,0,0", link)) return 0;
        if (!WriteChild(b, p, workFolder)) return 0;
    }
    CString link;
    if (auto* parent = dynamic_cast<CDVDButton*>(m_pParent)) {
        link.Format(L"1,%d,0", parent->GetNumber());
        if (!WriteButtonEntry(p, section, ++n, RectOf(m_pObjects[1]), L"0,0,0,0", link)) return 0;
    }
    if (m_pPrevPage) {
        link.Format(L"1,%d,0", m_pPrevPage->GetNumber());
        if (!WriteButtonEntry(p, section, ++n, RectOf(GetObject(3)), L"0,0,0,0", link)) return 0;
    }
    if (m_pNextPage) {
        link.Format(L"1,%d,0", m_pNextPage->GetNumber());
        if (!WriteButtonEntry(p, section, ++n, RectOf(GetObject(4)), L"0,0,0,0", link)) return 0;
        // The recursion follows the chain forwards only; going back over m_pPrevPage as well would
        // not end.
        if (!m_pNextPage->WriteScript(p, workFolder)) return 0;
    }
    if (!p->WriteInt(section, L"Buttons", n)) return 0;
    // Pages outside the secret tree leave this key unwritten.
    if (SecretTree && !p->WriteInt(section, L"UserOperation", 2087)) return 0;
    return 1;
}

// Writes the page that waits for the secret key sequence. Its one real button is followed by
// helper buttons, one more in total than there are keys, and each key leads from its button to the
// next. It fails without a first button that can be linked.
int CDVDDummyRootCommonMenu::WriteScript(CPrivateProfile* p, const CString& workFolder) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (!p || !manager) return 0;
    const CString section = Key(L"Menu", GetNumber());
    if (!WriteMenuHead(p, workFolder, section)) return 0;
    CDVDButton* first = GetButton(0);
    if (!first) return 0;
    const CString link = LinkOf(first);
    if (link.IsEmpty()) return 0;
    if (!WriteButtonEntry(p, section, 1, first->GetDisplayRect(), L"0,0,0,0", link)) return 0;
    if (!WriteChild(first, p, workFolder)) return 0;
    const int length = manager->GetSecretKeyLength();
    const WORD* keys = manager->GetSecretCommand();
    for (int k = 1; k <= length + 1; ++k) {
        CString adjacent = L"0,0,0,0";
        if (k <= length) {
            // The key decides which of the four neighbour places names button k + 1. For the keys
            // 4 and 2, button 1 gets "2,0,0,0", button 2 "0,0,0,3" and the last, button 3,
            // "0,0,0,0". Another character names no neighbour.
            switch (keys[k - 1]) {
                case '4': adjacent.Format(L"%d,0,0,0", k + 1); break;
                case '8': adjacent.Format(L"0,%d,0,0", k + 1); break;
                case '6': adjacent.Format(L"0,0,%d,0", k + 1); break;
                case '2': adjacent.Format(L"0,0,0,%d", k + 1); break;
                default: break;
            }
        }
        // Button 1 keeps the rectangle written with its entry above; the helpers get an empty one.
        if (k > 1 && !p->WriteString(section, Key(L"BtnRect", k), L"0,0,0,0")) return 0;
        if (!p->WriteString(section, Key(L"BtnAdj", k), adjacent) || !p->WriteInt(section, Key(L"BtnCol", k), 1) ||
            !p->WriteInt(section, Key(L"BtnActMode", k), 0))
            return 0;
        CString target;
        // The button after the last key leads to the opening movie if there is one and it is
        // enabled, else to the title root's menu. With no keys, button 1 is also the last and
        // takes this target.
        if (k == length + 1) {
            CDVDChapterMenu* opening = manager->GetOpeningMovie();
            if (opening && manager->m_bOpeningMovieEnabled)
                target.Format(L"0,%d,0", opening->GetNumber());
            else
                target.Format(L"1,%d,0", manager->GetTitleRoot() ? manager->GetTitleRoot()->GetNumber() : 0);
        } else if (k > 1) {
            // Helpers before the last share the first button's link. Button 1 leaves `target`
            // empty here, as its link was passed to WriteButtonEntry.
            target = link;
        }
        if (!target.IsEmpty() && !p->WriteString(section, Key(L"BtnLinkObj", k), target)) return 0;
        if (!p->WriteString(section, Key(L"BtnColSel", k), Bytes4(m_selectColour)) ||
            !p->WriteString(section, Key(L"BtnColAct", k), Bytes4(m_actionColour)))
            return 0;
    }
    // The count includes the final button: two keys make three buttons.
    return p->WriteInt(section, L"Buttons", length + 1) && p->WriteInt(section, L"UserOperation", 2085);
}
