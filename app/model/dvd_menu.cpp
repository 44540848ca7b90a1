/*
 * Keeps a menu as a chain of linked pages, each with its buttons, five object slots and texts, and
 * takes it through loading, editing, numbering, size estimates, drawing and the making of disc
 * media. Buttons may be menus themselves, so numbering, estimates and media descend into the tree.
 * Adding or removing a button moves others between pages to respect the capacity, and
 * LayoutButtons then renews positions, indexes and links. AssignMenuNumbers has to run before
 * BuildMedia, whose file names carry the menu number, and BuildMedia before WriteMenuHead, which
 * writes out those names.
 */
#include "app/model/dvd_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/base/multi_util.h"
#include "app/model/decoration.h"
#include "app/model/script_text.h"
#include "app/model/slide.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/archive.h"

// While this is null, BuildMedia and BuildMovieMenuMedia return 0 at their first encoding step.
IMenuEncoder* CDVDMenu::s_pEncoder = nullptr;

namespace {
// Bitmap resources of the page arrows: picture, mask, selection mask.
constexpr UINT kNextArrow[3] = {15598, 15597, 15601};
// Both arrows share one selection mask, 15601.
constexpr UINT kPrevArrow[3] = {15600, 15599, 15601};

// The kinds that count as titles: removing a button of one of them lowers the manager's title
// count in RemoveButton.
bool IsTitleKind(int kind) {
    return kind == DVDITEM_SLIDE || kind == DVDITEM_MUSICMENU || kind == DVDITEM_MOVIE_SINGLE ||
           kind == DVDITEM_MOVIE_CHAPTERS;
}

// Sub-menus a project file may nest: each level is read by a call of its own, so a deeper
// tree is taken as a damaged file instead of running the stack out.
constexpr int kMaxMenuDepth = 128;

bool TooDeep(const CDVDItem* menu) {
    int depth = 0;
    // Counts the ancestors and gives up at the 129th, so a menu with 128 of them still passes and
    // the walk itself stays bounded.
    for (const CDVDItem* p = menu->m_pParent; p; p = p->m_pParent)
        if (++depth > kMaxMenuDepth) return true;
    return false;
}
}  // namespace

CDVDMenu::CDVDMenu() { m_nKind = DVDITEM_COMMONMENU; }

CDVDMenu::~CDVDMenu() {
    // The pages behind this one belong to the chain this page heads from here on.
    if (m_pNextPage && m_pNextPage->m_pPrevPage == this) {
        // With the back link cut, the next page's destructor does not reach back into this page.
        // It deletes its own next page in the same way, so deleting the first page frees the whole
        // chain.
        m_pNextPage->m_pPrevPage = nullptr;
        m_pNextPage->Delete();
    }
    m_pNextPage = nullptr;
    // The page in front must not keep a pointer to a page that is going away.
    if (m_pPrevPage && m_pPrevPage->m_pNextPage == this) m_pPrevPage->m_pNextPage = nullptr;
    for (CDVDButton* b : m_buttons) {
        // Cleared before the delete, so that a button being destroyed holds no pointer to a
        // neighbour that is already gone.
        b->m_pNext = b->m_pPrev = nullptr;
        b->Delete();
    }
    m_buttons.clear();
    // The texts and all five object slots belong to the page, including objects that GetObject
    // currently hides.
    for (int i = 0; i < 5; ++i) DeleteObject(i);
    for (CDVDText* t : m_texts) delete t;
    m_texts.clear();
}

void CDVDMenu::Delete() { delete this; }

RECT CDVDMenu::GetBoundingRect() { return CDVDButton::GetBoundingRect(); }
int CDVDMenu::Render(CDIB* canvas) { return CDVDButton::Render(canvas); }

// ---- Page chain in the project file ----

int CDVDMenu::Store(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) {
    // Whichever page it is called on, the whole chain is written from its first page, in the order
    // Load reads it back.
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->m_pNextPage)
        if (!p->StorePage(archive, projectFolder, callback, context)) return 0;
    return 1;
}

// Reads the pages of a chain in a loop instead of by recursion. Each page record is followed by
// two numbers: whether the page continues another, and whether more pages follow. If more follow,
// a kind stands before the next record. On failure the pages read so far stay linked, so deleting
// the first page frees them too.
int CDVDMenu::Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                   ProjectFormatCode format) {
    // Formats below 3 are refused here, and LoadDap refuses 3 to 6.
    if (format < 3 || TooDeep(this)) return 0;
    m_pChainFirst = this;
    CDVDMenu* page = this;
    for (;;) {
        if (!page->LoadPage(archive, projectFolder, callback, context, format)) return 0;
        int continues = 0, more = 0;
        archive >> continues >> more;
        // Every page is read, in the secret tree too: its pages were all stored, and stopping
        // after the first would leave the rest unread and every record behind misread.
        if (continues == 1 && page->m_pPrevPage) page->CreatePageArrow(3);
        if (more == 0) break;
        page->CreatePageArrow(4);
        int kind = 0;
        // Read to move the archive past it; leaving it out would shift every value that follows.
        archive >> kind;
        (void)kind;  // the continuation takes the class of this page
        CDVDMenu* next = page->NewContinuationPage();
        if (!next) return 0;
        // Linked before its record is read: the arrow test at the top of the loop needs
        // m_pPrevPage, and a page that fails to load is already owned by the chain.
        next->m_pPrevPage = page;
        page->m_pNextPage = next;
        next->m_pParent = m_pParent;
        next->m_pChainFirst = this;
        next->SecretTree = SecretTree;
        page = next;
    }
    // Done once after the last page, because the button links run across page borders.
    GetFirstPageOfChain()->LayoutButtons();
    return 1;
}

int CDVDMenu::LoadDap(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                      ProjectFormatCode format) {
    if ((format >= 3 && format <= 6) || TooDeep(this)) return 0;
    m_pChainFirst = this;
    // This way of loading reads a single page; no continuation pages are made here.
    return LoadDapPage(archive, projectFolder, callback, context, format);
}

// A page class that supplies no record of its own answers 0 in these three, which makes Store,
// Load and LoadDap fail for it.
int CDVDMenu::StorePage(CArchive&, CString, ProjectProgressCallback, void*) { return 0; }
int CDVDMenu::LoadPage(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) { return 0; }
int CDVDMenu::LoadDapPage(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) { return 0; }

// ---- Return targets ----

void CDVDMenu::ResetReturnTarget() {
    m_bTargetsResolved = 0;
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->m_pNextPage) {
        // The default button is cleared first, so that the picture built next is made without it.
        p->SetDefaultButton(nullptr);
        p->BuildPageImage();
        for (CDVDButton* b : p->m_buttons) b->ResetReturnTarget();
        for (CDVDObject* o : p->m_pObjects)
            if (o) o->ResetReturnTarget();
    }
}

// Decides where playback goes after each page. The first choice that applies wins: nothing in mode
// 0, then the next page (except in a chapter menu), then the item behind the whole menu, then the
// target of the parent. A page gets its target before its buttons are resolved, because a sub-menu
// at the end of the list reads the target of its parent.
void CDVDMenu::ResolveReturnTarget() {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const int mode = manager ? manager->GetContinuousPlayMode() : 0;
    CDVDMenu* first = GetFirstPageOfChain();
    for (CDVDMenu* p = first; p; p = p->m_pNextPage) {
        p->m_bTargetsResolved = 1;
        p->SetDefaultButton(nullptr);
        p->BuildPageImage();
        if (mode == 0) {
            p->m_pReturnTarget = nullptr;
        } else if (p->m_pNextPage && m_nKind != DVDITEM_MOVIE_CHAPTERS) {
            p->m_pReturnTarget = p->m_pNextPage;
        } else if (first->m_pNext) {
            // The first page stands for the whole chain in the list of items, so its m_pNext is
            // asked for every page.
            p->m_pReturnTarget = first->m_pNext;
        } else {
            auto* parent = dynamic_cast<CDVDButton*>(m_pParent);
            // Relies on the parent having been resolved already; at the top of the tree there is
            // no parent button and the target is null.
            p->m_pReturnTarget = parent ? parent->m_pReturnTarget : nullptr;
        }
        for (CDVDButton* b : p->m_buttons) b->ResolveReturnTarget();
        for (CDVDObject* o : p->m_pObjects)
            if (o) o->ResolveReturnTarget();
    }
}

// ---- Buttons ----

CDVDButton* CDVDMenu::GetButton(int index) const {
    if (index < 0 || index >= static_cast<int>(m_buttons.size())) return nullptr;
    return m_buttons[static_cast<size_t>(index)];
}

// Appends without looking at the capacity and sets no position, index or list links. LayoutButtons
// has to follow, as it does at the end of Load.
void CDVDMenu::AddButton(CDVDButton* button) {
    if (!button) return;
    button->m_pParent = this;
    m_buttons.push_back(button);
}

void CDVDMenu::LayoutButtons() {
    // Positions for the page's count, indexes, and the list links over the whole chain.
    CDVDButton* previous = nullptr;
    // `previous` is carried from page to page, so the last button of one page is linked to the
    // first of the next. The first button of the chain gets a null m_pPrev.
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->m_pNextPage) {
        const int n = static_cast<int>(p->m_buttons.size());
        for (int k = 0; k < n; ++k) {
            CDVDButton* b = p->m_buttons[static_cast<size_t>(k)];
            // Row n - 1 of the table holds the places for a page of n buttons: with 3 buttons they
            // take m_positions[2][0], [2][1] and [2][2]. Beyond 16 buttons there is no row, and
            // they keep the positions they have.
            if (n >= 1 && n <= 16) b->SetPosition(p->m_positions[n - 1][k].x, p->m_positions[n - 1][k].y);
            b->SetIndex(k);
            b->SetFramePictures(&p->m_framePictures);
            b->m_pParent = p;
            b->m_pPrev = previous;
            if (previous) previous->m_pNext = b;
            previous = b;
        }
    }
    // The last button may still point to one that was moved or removed, so its link is cut here.
    if (previous) previous->m_pNext = nullptr;
}

// Adds an empty page behind this one, with the same looks. It overwrites m_pNextPage, so it must
// be called on the last page of the chain, as InsertButton does.
CDVDMenu* CDVDMenu::GrowPage() {
    CDVDMenu* next = NewContinuationPage();
    // Tested before anything is changed, so a failure leaves this page without an arrow to
    // nowhere.
    if (!next) return nullptr;
    CreatePageArrow(4);
    next->CopyPageSettingsFrom(this);
    next->m_pParent = m_pParent;
    next->SecretTree = SecretTree;
    next->m_pPrevPage = this;
    next->m_pChainFirst = GetFirstPageOfChain();
    m_pNextPage = next;
    // Made after the settings are copied, because the arrow takes its highlight colours from the
    // page.
    next->CreatePageArrow(3);
    return next;
}

// Puts a button at `index` and spills over when the page is full. With a capacity of 6, six
// buttons and index 2, the sixth button moves to the front of the next page, where the same may
// happen again, and the second attempt finds five buttons and room.
int CDVDMenu::InsertButton(CDVDButton* button, int index) {
    const int count = GetButtonCount();
    if (!button || index < 0 || index > count) return 0;
    // A capacity of 0 or less means no limit.
    if (m_nCapacity <= 0 || count < m_nCapacity) {
        m_buttons.insert(m_buttons.begin() + index, button);
        button->m_pParent = this;
        button->SecretTree = SecretTree;
        if (m_nCapacity > 0) {
            // m_titleObject is the pattern for the page's buttons: a new one takes its caption
            // placement and picture rectangle from there, so that it matches those
            // ApplyButtonStyle and ApplyButtonRect have already set.
            const POINT anchor = m_titleObject.GetCaptionOffset();
            button->SetCaptionPlacement(anchor.x, anchor.y, m_titleObject.GetCaption()->m_nAnchorMode);
            const RECT r = m_titleObject.GetPictureRect();
            // An empty pattern rectangle is skipped and the button keeps its own.
            if (r.right > r.left && r.bottom > r.top) button->SetPictureRect(r.left, r.top, r.right, r.bottom);
            button->GetCaption()->SetAttributes(m_buttonStyle.font, FALSE);
            button->GetCaption()->SetColor(m_buttonStyle.colour, FALSE);
            button->GetCaption()->SetShadow(m_buttonStyle.shadow, FALSE);
            // The last of the four setters renders the caption, with the other three looks already
            // in place.
            button->GetCaption()->SetAlignment(m_buttonStyle.alignment, TRUE);
        }
        GetFirstPageOfChain()->LayoutButtons();
        return 1;
    }
    CDVDMenu* next = m_pNextPage ? m_pNextPage : GrowPage();
    if (!next) return 0;
    if (index == count) return next->InsertButton(button, next->GetButtonCount());
    // Make room: this page's last button moves to the front of the next page.
    CDVDButton* last = m_buttons.back();
    m_buttons.pop_back();
    if (!next->InsertButton(last, 0)) {
        // Back where it was, so that a failed insertion further down the chain does not lose a
        // button.
        m_buttons.push_back(last);
        return 0;
    }
    // One place is free now, so this call ends in the first branch.
    return InsertButton(button, index);
}

// Takes the button out of the page and closes the gap in the list links. The button is not deleted
// and the others are not laid out again; both are left to the caller. The result is the button's
// m_bPresent, so 0 can also come back for a button that was unlinked.
int CDVDMenu::UnlinkButton(CDVDButton* button) {
    auto it = std::find(m_buttons.begin(), m_buttons.end(), button);
    if (!button || it == m_buttons.end()) return 0;
    m_buttons.erase(it);
    if (button->m_pPrev) button->m_pPrev->m_pNext = button->m_pNext;
    if (button->m_pNext) button->m_pNext->m_pPrev = button->m_pPrev;
    button->m_pPrev = button->m_pNext = nullptr;
    return button->m_bPresent;
}

void CDVDMenu::RemoveButton(CDVDButton* button) {
    if (!button || std::find(m_buttons.begin(), m_buttons.end(), button) == m_buttons.end()) return;
    // Chosen before UnlinkButton clears the links; the button behind is preferred to the one in
    // front.
    CDVDButton* neighbour = button->m_pNext ? button->m_pNext : button->m_pPrev;
    UnlinkButton(button);
    // Noted before the refill, so it tells whether the page still had buttons of its own and not
    // whether one was pulled in from behind.
    const bool stillHasButtons = !m_buttons.empty();
    // Refill from the pages behind.
    CDVDMenu* page = this;
    // Each page with a free place takes the first button of the next page, which passes the gap
    // on. With a capacity of 6 and pages of 6, 6 and 2, a removal on the first page ends in 6, 6
    // and 1. The loop stops at a page that is full or last.
    while (page->m_nCapacity > 0 && page->GetButtonCount() < page->m_nCapacity && page->m_pNextPage) {
        CDVDMenu* next = page->m_pNextPage;
        if (!next->m_buttons.empty()) {
            page->m_buttons.push_back(next->m_buttons.front());
            next->m_buttons.erase(next->m_buttons.begin());
        }
        page = next;
    }
    // The last page of the chain goes when it is left empty behind a previous page.
    CDVDMenu* last = this;
    while (last->m_pNextPage) last = last->m_pNextPage;
    // Fetched before any unlinking, since this page may be the one that leaves the chain.
    CDVDMenu* first = GetFirstPageOfChain();
    if (last->m_buttons.empty() && last->m_pPrevPage) {
        CDVDMenu* before = last->m_pPrevPage;
        // Both links are cut before the delete, so that the destructor of the last page touches no
        // other page.
        before->m_pNextPage = nullptr;
        last->m_pPrevPage = nullptr;
        // Slot 4 is the arrow to the next page, which no longer exists.
        before->DeleteObject(4);
        // This page itself, emptied, only leaves the chain: its caller deletes it once no view
        // shows it (deleting it here would leave the editor's canvas drawing a freed page).
        if (last != this) last->Delete();
    }
    first->LayoutButtons();
    // Read now, because the button is gone after Delete.
    const int kind = button->GetKind();
    button->Delete();
    if (IsTitleKind(kind)) {
        if (CDVDItemManager* m = CDVDItemManager::GetInstance()) m->ChangeTitleCount(-1);
    }
    if (stillHasButtons && neighbour) {
        // The refill may have moved the neighbour to another page, so its present parent is asked,
        // which LayoutButtons has just renewed.
        if (auto* page2 = dynamic_cast<CDVDMenu*>(neighbour->GetParent())) page2->SetDefaultButton(neighbour);
    }
}

CDVDButton* CDVDMenu::GetDefaultButton() const {
    for (CDVDButton* b : m_buttons)
        if (b->m_bDefault) return b;
    return nullptr;
}

void CDVDMenu::SetDefaultButton(CDVDButton* button) {
    // At most one button of the page keeps the mark. Null, or a button of another page, clears
    // them all.
    for (CDVDButton* b : m_buttons) b->m_bDefault = (b == button) ? 1 : 0;
}

// ---- Objects and texts ----

CDVDObject* CDVDMenu::GetObject(int index) const {
    // Hands out an object only where it has somewhere to lead: 0 and 2 need an item behind or
    // before the whole menu, 1 a parent, 3 and 4 a previous or next page. An object may therefore
    // sit in m_pObjects and still be neither drawn nor hit nor part of the sub-picture.
    if (index < 0 || index > 4) return nullptr;
    // The list links of the menu are kept on its first page; a page without m_pChainFirst counts
    // as its own first page.
    const CDVDMenu* first = m_pChainFirst ? m_pChainFirst : this;
    bool counts = false;
    switch (index) {
        case 0: counts = first->m_pNext != nullptr; break;
        case 1: counts = m_pParent != nullptr; break;
        case 2: counts = first->m_pPrev != nullptr; break;
        case 3: counts = m_pPrevPage != nullptr; break;
        case 4: counts = m_pNextPage != nullptr; break;
    }
    return counts ? m_pObjects[index] : nullptr;
}

void CDVDMenu::DeleteObject(int index) {
    // The caller keeps the index within 0 to 4. An empty slot does no harm, as deleting null does
    // nothing.
    delete m_pObjects[index];
    m_pObjects[index] = nullptr;
}

void CDVDMenu::CreatePageArrow(int index) {
    if (index != 3 && index != 4) return;
    // An arrow made earlier is replaced, so calling this twice does not leave one behind.
    DeleteObject(index);
    auto* arrow = new CDVDObject;
    arrow->Create(this, index);
    // The colours have to be set before the images are loaded, because loading fills the plates
    // with them.
    arrow->m_actionColour = m_actionColour;
    arrow->m_selectColour = m_selectColour;
    const UINT* ids = index == 4 ? kNextArrow : kPrevArrow;
    arrow->LoadResourceImages(ids[0], ids[1], ids[2]);
    // On the 640-wide canvas the next arrow stands near the right edge and the previous one near
    // the left, at the same height.
    if (index == 4)
        arrow->SetPosition(572, 211);
    else
        arrow->SetPosition(40, 211);
    m_pObjects[index] = arrow;
}

void CDVDMenu::SetTextCount(int count) {
    for (CDVDText* t : m_texts) delete t;
    // The new slots are null until the caller fills them, which is why the loops over m_texts test
    // each entry. A negative count gives no slots.
    m_texts.assign(static_cast<size_t>(std::max(count, 0)), nullptr);
}

void CDVDMenu::SetUpCaptionPage(int capacity, bool withMark, int kind) {
    m_nCapacity = capacity;
    SetTextCount(1);
    // A mark that is already there is kept, with its pictures.
    if (withMark && !m_pObjects[1]) {
        auto* mark = new CDVDObject;
        mark->Create(this, 1);
        m_pObjects[1] = mark;
    }
    auto* caption = new CDVDText;
    caption->SetOwner(this);
    m_texts[0] = caption;
    // Text 0 is written to every page of the chain, so call this before the page is linked to
    // others, or their captions are emptied as well.
    SetTextAllPages(0, L"", FALSE, 0);
    SetName(L"", FALSE, 0);
    m_nKind = kind;
}

CDVDText* CDVDMenu::GetText(int index) const {
    if (index < 0 || index >= static_cast<int>(m_texts.size())) return nullptr;
    return m_texts[static_cast<size_t>(index)];
}

void CDVDMenu::SetTextAllPages(int index, LPCWSTR text, BOOL render, int value) {
    // Text 0 is shared by all pages of the chain; any other index is handled on this page alone,
    // as the step then yields null and ends the loop. The value goes into m_textValues even where
    // the page has no such text.
    for (CDVDMenu* p = index == 0 ? GetFirstPageOfChain() : this; p; p = index == 0 ? p->m_pNextPage : nullptr) {
        if (CDVDText* t = p->GetText(index)) t->SetText(text, render);
        if (index >= 0 && index < 4) p->m_textValues[index] = value;
    }
}

int CDVDMenu::SetBackgroundImage(LPCWSTR path) {
    m_strBackgroundPath = path;
    if (!m_background.Load(path)) {
        // No path is kept for a picture that could not be loaded.
        m_strBackgroundPath.Empty();
        return 0;
    }
    // Everything on a page is placed on a 640 × 480 canvas, so the background is brought to that
    // size once, here.
    if (m_background.GetWidth() != 640 || m_background.GetHeight() != 480) m_background.Resize(640, 480);
    return 1;
}

// Copies looks, music and layout, but not the buttons or the page links. Texts and objects are
// copied pairwise where both pages have them; none is created, so a new page must have its slots
// filled before this runs.
void CDVDMenu::CopyPageSettingsFrom(const CDVDMenu* s) {
    if (!s || s == this) return;
    m_nKind = s->m_nKind;
    m_bBackgroundMusic = s->m_bBackgroundMusic;
    for (size_t i = 0; i < m_texts.size() && i < s->m_texts.size(); ++i)
        if (m_texts[i] && s->m_texts[i]) m_texts[i]->CopyFrom(s->m_texts[i]);
    std::memcpy(m_textValues, s->m_textValues, sizeof m_textValues);
    m_nTemplate = s->m_nTemplate;
    m_nPattern = s->m_nPattern;
    m_nMovieMenu = s->m_nMovieMenu;
    m_strBackgroundPath = s->m_strBackgroundPath;
    s->m_background.CopyTo(&m_background);
    // This sets the pointer to the first page of the source's chain, while m_pPrevPage and
    // m_pNextPage remain the caller's work.
    m_pChainFirst = const_cast<CDVDMenu*>(s)->GetFirstPageOfChain();
    std::memcpy(m_positions, s->m_positions, sizeof m_positions);
    s->m_framePictures.frame.CopyTo(&m_framePictures.frame);
    s->m_framePictures.frameMask.CopyTo(&m_framePictures.frameMask);
    s->m_framePictures.pictureMask.CopyTo(&m_framePictures.pictureMask);
    s->m_framePictures.highlight.CopyTo(&m_framePictures.highlight);
    s->m_framePictures.selectMask.CopyTo(&m_framePictures.selectMask);
    m_actionColour = s->m_actionColour;
    m_selectColour = s->m_selectColour;
    for (int i = 0; i < 3; ++i)  // the title-related objects; the page arrows belong to the chain
        if (s->m_pObjects[i] && m_pObjects[i]) m_pObjects[i]->CopyFrom(s->m_pObjects[i]);
    m_nCapacity = s->m_nCapacity;
    m_strMusicPath = s->m_strMusicPath;
    m_nMusicPlayLength = s->m_nMusicPlayLength;
    m_musicDuration = s->m_musicDuration;
    m_nMusicVolume = s->m_nMusicVolume;
    // Music that was not probed is not copied as an object, but its path and play length still go
    // along in the next two lines.
    if (s->m_bgm.Probed) m_bgm.CopyFrom(s->m_bgm);
    m_bgm.m_strPath = s->m_bgm.m_strPath;
    m_bgm.PlayLength = s->m_bgm.PlayLength;
    m_buttonStyle = s->m_buttonStyle;
    s->m_actionPlate.CopyTo(&m_actionPlate);
    // The pattern button comes along, so that buttons inserted on this page look like those on the
    // source page.
    m_titleObject.CopyFrom(const_cast<CDVDButton*>(&s->m_titleObject));
    const POINT anchor = const_cast<CDVDButton&>(s->m_titleObject).GetCaptionOffset();
    m_titleObject.SetCaptionPlacement(anchor.x, anchor.y, s->m_titleObject.GetCaption()->m_nAnchorMode);
}

// ---- Numbering and estimates ----

int CDVDMenu::AssignMenuNumbers(int check) {
    // With `check` set, the first non-zero answer ends the numbering and is handed up. Without it,
    // every page is numbered whatever the answers are.
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->m_pNextPage) {
        const int r = p->AssignPageNumbers(check);
        if (check && r) return r;
    }
    return 0;
}

int CDVDMenu::AssignPageNumbers(int check) {
    // The page takes its number before its buttons do, so the numbers run depth first: from a
    // counter of 0, the first page is 1, a sub-menu on it 2, and the second page of the chain 3.
    // The item number takes the counter's value before the step, so it starts one lower.
    m_nMenuNumber = ++CDVDItemManager::MenuCounter;
    m_nItemNumber = CDVDItemManager::ItemNumberCounter++;
    for (CDVDButton* b : m_buttons) {
        int r = 0;
        if (auto* menu = dynamic_cast<CDVDMenu*>(b))
            r = menu->AssignMenuNumbers(check);
        else if (auto* show = dynamic_cast<CDVDSlide*>(b))
            r = show->AssignNumber(check);  // an empty slide show answers 2
        else
            b->AssignNumber();
        // Stops at the first button that fails the check; the numbers given until then stay.
        if (check && r) return r;
    }
    return 0;
}

namespace {
// The disc bytes of the page's music: the probed file's own estimate, else 48 kHz 16-bit
// stereo LPCM for the seconds played (the music is converted all the same; counting an
// unprobed file as 0 bytes would let a project pass the size check and overfill the disc).
double MusicEstimate(const CMusic& music, double seconds) {
    if (music.Probed) return static_cast<double>(music.EstimateDiscSize());
    // Two channels of two bytes each make 4 bytes a sample: 180 seconds give 180 × 192000 =
    // 34560000 bytes.
    return seconds * 48000.0 * 4.0;
}

// The video bit rate of movies and movie menus by the project's quality level.
double QualityBitRate(int level) {
    switch (level) {
        case 0: return 8000000;
        case 1:
        case 4: return 6000000;
        case 2:
        case 5: return 4000000;
        case 3:
        case 6: return 3000000;
        case 7: return 2000000;
        // An unknown level gives 0, and the video share of the estimate shrinks to almost nothing.
        default: return 0;
    }
}
}  // namespace

// Adds up this page, its buttons and, by recursion, the pages behind it, so a call on the first
// page covers the chain and every menu below it. A page that is not present counts as 0 and ends
// the sum there.
LONGLONG CDVDMenu::GetEstimatedSize() {
    if (!m_bPresent) return 0;
    // A still page without music is taken as 101 blocks of 2048 bytes.
    double page = 206848;
    if (IsMovieMenuPage()) {
        // A moving menu: its video at the project's rate for the music's length (10 s
        // without music) in 2012-byte payloads of 2048-byte packs.
        CDVDItemManager* manager = CDVDItemManager::GetInstance();
        const double rate = QualityBitRate(manager ? manager->m_nVideoQuality : 1);
        if (HasBGM()) {
            // The duration counts in units of 100 nanoseconds, 10000000 to the second, and a
            // broken second is dropped. The play length can shorten the music here but not extend
            // it.
            LONGLONG whole = m_musicDuration / 10000000;
            if (m_nMusicPlayLength > 0 && m_nMusicPlayLength < whole) whole = m_nMusicPlayLength;
            const double seconds = static_cast<double>(whole);
            // For 30 seconds at 6000000 bits per second the video comes to about 22.5 million
            // bytes, and to about 22.9 million once it is spread over packs; the music is added to
            // that.
            const double a = static_cast<double>(static_cast<LONGLONG>(
                ((seconds * rate + 7) * 0.125 + 2011) / 2012 * 2048 + MusicEstimate(m_bgm, seconds)));
            // One more 2048-byte block for every 0.4 seconds, plus one: 30 seconds add 76 blocks,
            // or 155648 bytes.
            page = static_cast<double>(static_cast<LONGLONG>(a + (seconds / 0.4 + 1) * 2048));
        } else {
            page = static_cast<double>(static_cast<LONGLONG>(((10 * rate + 7) * 0.125 + 2011) / 2012 * 2048) + 2048);
        }
    } else if (HasBGM()) {
        double seconds = m_nMusicPlayLength > 0 ? m_nMusicPlayLength : static_cast<double>(m_musicDuration / 10000000);
        // The still page is counted as 100 blocks here, with the music and one block for every 0.4
        // seconds on top.
        page = static_cast<double>(static_cast<LONGLONG>(MusicEstimate(m_bgm, seconds) + 204800 + (seconds / 0.4 + 1) * 2048));
    }
    LONGLONG total = static_cast<LONGLONG>(page) + 4096;
    for (CDVDButton* b : m_buttons) total += b->GetEstimatedSize();
    if (m_pNextPage) total += m_pNextPage->GetEstimatedSize();
    return total;
}

// ---- Media ----

namespace {
// Writes the lowest byte first, whatever the byte order of the machine: 1078 in 4 bytes becomes 36
// 04 00 00 in hexadecimal.
void PutLE(std::vector<BYTE>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Copies `mask` scaled to `r` into the picture of `width` × `height` (top-down rows), clipped.
void PaintMask(std::vector<BYTE>& pixels, int width, int height, const CDIB& mask, const RECT& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    // An unloaded mask or an empty rectangle paints nothing.
    if (!mask.IsValid() || w <= 0 || h <= 0) return;
    CDIB scaled;
    // Scaling is done on a copy, as the mask is used again for the next button.
    mask.CopyTo(&scaled);
    scaled.Resize(w, h);
    // y counts from the top of the rectangle while the mask's pixel is fetched at h - 1 - y, so
    // the top row comes from the highest row number of the mask.
    for (int y = 0; y < h; ++y) {
        const int py = r.top + y;
        // Parts of a rectangle that lie outside the picture are skipped row by row and pixel by
        // pixel, so a button over the edge is cut off instead of writing past the buffer.
        if (py < 0 || py >= height) continue;
        for (int x = 0; x < w; ++x) {
            const int px = r.left + x;
            if (px < 0 || px >= width) continue;
            // The first (blue) byte of the mask's pixel.
            pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] =
                static_cast<BYTE>(scaled.GetPixel(x, h - 1 - y) & 0xFF);
        }
    }
}
}  // namespace

// Draws the highlight shapes of all buttons and visible objects into one grey picture of the
// disc's frame size and writes it as an 8-bit BMP file. The header is built by hand, field by
// field, so the order of the PutLE calls is the file format.
int CDVDMenu::WriteSubpictureBitmap(LPCWSTR path) {
    const CTVStandard tv = ProjectTVStandard();
    if (!tv.IsKnown()) return 0;
    const int width = tv.Width(), height = tv.Lines();
    std::vector<BYTE> pixels(static_cast<size_t>(width) * height, 0);
    // GetDisplayRect is used because this picture is in disc pixels, not in those of the 640 × 480
    // canvas.
    for (CDVDButton* b : m_buttons) PaintMask(pixels, width, height, m_framePictures.selectMask, b->GetDisplayRect());
    for (int i = 0; i < 5; ++i)
        if (CDVDObject* o = GetObject(i)) PaintMask(pixels, width, height, o->m_selectMask, o->GetDisplayRect());
    const uint32_t image = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    std::vector<BYTE> file;
    // 1078 bytes stand before the pixels: 14 of file header, 40 of picture header and 256 palette
    // entries of 4 bytes.
    file.reserve(1078 + image);
    file.push_back('B');
    file.push_back('M');
    PutLE(file, 1078 + image, 4);
    PutLE(file, 0, 4);
    PutLE(file, 1078, 4);
    PutLE(file, 40, 4);
    PutLE(file, static_cast<uint32_t>(width), 4);
    PutLE(file, static_cast<uint32_t>(height), 4);
    PutLE(file, 1, 2);
    PutLE(file, 8, 2);
    PutLE(file, 0, 4);
    PutLE(file, image, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    // A grey palette in which entry i has i in all three colours, so 128 becomes 0x808080 and a
    // mask value is shown as its own brightness.
    for (int i = 0; i < 256; ++i) PutLE(file, static_cast<uint32_t>(i * 0x010101), 4);
    // A BMP with a positive height stores its bottom row first. The rows get no padding, which the
    // format allows for widths that are a multiple of 4.
    for (int y = height - 1; y >= 0; --y)
        file.insert(file.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    try {
        CFile out(path, CFile::modeCreate | CFile::modeWrite);
        out.Write(file.data(), static_cast<UINT>(file.size()));
        out.Close();
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
    return 1;
}

// Makes the files of this page, then those of the sub-menus among its buttons, then those of the
// pages behind. For a still page the order is picture, bitmap, video, audio; the resulting names
// are kept in m_strVideoFile and m_strAudioFile for the script.
int CDVDMenu::BuildMedia(const CString& workFolderIn, IMediaProgress* progress) {
    // The folder with or without its trailing backslash.
    CString workFolder = workFolderIn;
    workFolder.TrimRight(L"\\/");
    if (!N_MultiUtil::PathExists(workFolder)) return 0;
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    CDVDMenu* p = this;
    if (progress) {
        progress->SetSubStatusText(ModelText(IDS_MODEL_OVERALL_PROGRESS));
        ++CDVDItemManager::MediaProgressCounter;
        // At least 1, so that the division below holds when nothing has been numbered.
        const int items = std::max(CDVDItemManager::ItemNumberCounter, 1);
        // The items share the first 50 steps of the bar: with 10 items, the third one moves it to
        // 15.
        progress->SetSubProgress(CDVDItemManager::MediaProgressCounter * 50 / items);
    }
    if (IsMovieMenuPage()) return BuildMovieMenuMedia(workFolder, progress);
    // The highlights are not part of the menu picture: the sub-picture carries them.
    const KeptSelection kept = p->BuildPageImageUnselected();
    CDIB frame;
    // BuildPageImage makes no picture when there is no background, so the page can then be
    // composed on a black canvas instead.
    if (p->m_picture.IsValid()) {
        p->m_picture.CopyTo(&frame);
    } else {
        frame.CreateFilled(640, 480, 0);
        p->ComposePage(&frame);
    }
    const CTVStandard tv = ProjectTVStandard();
    // From the 640 × 480 canvas to the frame size of the disc's TV standard.
    frame.Resize(tv.Width(), tv.Lines());
    CString name;
    name.Format(L"\\MENU%02d.bmp", p->m_nMenuNumber);
    const CString bitmap = workFolder + name;
    if (!frame.SaveBMP24(bitmap)) return 0;
    name.Format(L"\\MENU%02d.m2v", p->m_nMenuNumber);
    p->m_strVideoFile = workFolder + name;
    if (progress) progress->SetStatusText(ModelText(IDS_MODEL_CONVERTING_STILL));
    if (!s_pEncoder || !s_pEncoder->EncodeStill(bitmap, p->m_strVideoFile, progress)) return 0;
    p->RestoreSelection(kept);
    // Emptied first, so that a page whose music was taken away does not keep the name of an older
    // audio file and WriteMenuHead writes no BGM entry.
    p->m_strAudioFile.Empty();
    if (p->HasBGM()) {
        const int mpeg = manager ? manager->GetUseMpegAudio() : 0;
        name.Format(mpeg ? L"\\AUDIO%02d.mp2" : L"\\AUDIO%02d.pcm", p->m_nMenuNumber);
        p->m_strAudioFile = workFolder + name;
        if (progress) progress->SetStatusText(ModelText(IDS_MODEL_CONVERTING_AUDIO));
        if (!s_pEncoder->EncodeAudio(p, p->m_strAudioFile, mpeg, progress)) return 0;
    }
    for (CDVDButton* b : p->m_buttons)
        if (auto* menu = dynamic_cast<CDVDMenu*>(b))
            if (!menu->BuildMedia(workFolder, progress)) return 0;
    // The next page's result does not change this page's.
    if (m_pNextPage) m_pNextPage->BuildMedia(workFolder, progress);
    return 1;
}

int CDVDMenu::WriteScript(CPrivateProfile*, const CString&) { return 0; }

// Writes the entries common to the menu sections and makes the sub-picture bitmap on the way.
// m_strVideoFile and m_strAudioFile must have been set by BuildMedia.
int CDVDMenu::WriteMenuHead(CPrivateProfile* p, const CString& workFolder, const CString& section) {
    using script_text::Bytes4;
    using script_text::Quoted;
    CString folder = workFolder;
    folder.TrimRight(L"\\/");
    CString spu;
    spu.Format(L"\\SPU%d.bmp", GetNumber());
    spu = folder + spu;
    if (!p->WriteString(section, L"PIC", Quoted(m_strVideoFile))) return 0;
    // The entry is written only after the bitmap itself, so the script names no picture that
    // failed to be made.
    if (!WriteSubpictureBitmap(spu) || !p->WriteString(section, L"SPU", Quoted(spu))) return 0;
    // A page without audio leaves the entry out, which is no failure.
    if (!m_strAudioFile.IsEmpty() && !p->WriteString(section, L"BGM", Quoted(m_strAudioFile))) return 0;
    return p->WriteString(section, L"BtnColSel1", Bytes4(m_selectColour)) &&
           p->WriteString(section, L"BtnColAct1", Bytes4(m_actionColour));
}

int CDVDMenu::BuildMovieMenuMedia(const CString& workFolder, IMediaProgress* progress) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // The highlights are taken off for as long as the encoder works on the page and come back once
    // video and audio are done.
    const KeptSelection kept = BuildPageImageUnselected();
    CString folder = workFolder;
    folder.TrimRight(L"\\/");
    CString name;
    name.Format(L"\\MENU%02d.m2v", m_nMenuNumber);
    m_strVideoFile = folder + name;
    if (progress) progress->SetStatusText(ModelText(IDS_MODEL_CONVERTING_VIDEO));
    if (!s_pEncoder || !s_pEncoder->EncodeMenuVideo(this, m_strVideoFile, progress)) return 0;
    m_strAudioFile.Empty();
    if (HasBGM()) {
        const int mpeg = manager ? manager->GetUseMpegAudio() : 0;
        name.Format(mpeg ? L"\\AUDIO%02d.mp2" : L"\\AUDIO%02d.pcm", m_nMenuNumber);
        m_strAudioFile = folder + name;
        if (progress) progress->SetStatusText(ModelText(IDS_MODEL_CONVERTING_AUDIO));
        if (!s_pEncoder->EncodeAudio(this, m_strAudioFile, mpeg, progress)) return 0;
    }
    RestoreSelection(kept);
    for (CDVDButton* b : m_buttons)
        if (auto* menu = dynamic_cast<CDVDMenu*>(b))
            if (!menu->BuildMedia(workFolder, progress)) return 0;
    // The result of the next page counts here, unlike in the still branch of BuildMedia.
    return m_pNextPage ? m_pNextPage->BuildMedia(workFolder, progress) : 1;
}

// Notes the default button, the selected object and the page mark, clears all three and builds the
// picture without them. The result has to go to RestoreSelection, or the editor loses its
// selection.
CDVDMenu::KeptSelection CDVDMenu::BuildPageImageUnselected() {
    const KeptSelection kept{GetDefaultButton(), GetSelectedObject(), m_bPageSelected};
    SelectItem(nullptr);
    m_bPageSelected = 0;
    BuildPageImage();
    return kept;
}

// Puts the marks back but does not rebuild the picture, which stays without highlights until the
// next BuildPageImage.
void CDVDMenu::RestoreSelection(const KeptSelection& kept) {
    SetDefaultButton(kept.button);
    SelectObject(kept.object);
    m_bPageSelected = kept.page;
}

CString ModelText(UINT id) {
    CString text;
    // A missing string gives an empty text.
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// ---- Rendering ----

void CDVDMenu::ComposePage(CDIB* canvas) {
    // The order is the stacking order: texts lie at the bottom, buttons above them and objects on
    // top.
    for (CDVDText* t : m_texts)
        if (t) {
            // Rendered afresh each time, so the pictures that FreePageImage released come back
            // here.
            t->Rerender();
            t->Render(canvas);
        }
    for (CDVDButton* b : m_buttons) b->Render(canvas);
    for (int i = 0; i < 5; ++i)
        if (CDVDObject* o = GetObject(i)) o->Render(canvas);
}

void CDVDMenu::BuildPageImage() {
    // Without a background m_picture is left as it was, so callers have to test whether it is
    // valid.
    if (!m_background.IsValid()) return;
    if (!m_background.CopyTo(&m_picture)) return;
    if (m_picture.GetWidth() != 640 || m_picture.GetHeight() != 480) m_picture.Resize(640, 480);
    if (m_bPageSelected) {
        // A 4-pixel frame along the edges marks the page itself as the selection.
        CDIB band;
        const DWORD colour = RGB(109, 207, 246);
        band.CreateFilled(640, 4, colour);
        m_picture.Paste(&band, nullptr, 0, 0);
        // 476 + 4 = 480 puts the band on the bottom edge, as 636 + 4 = 640 puts the upright one on
        // the right edge.
        m_picture.Paste(&band, nullptr, 0, 476);
        band.CreateFilled(4, 480, colour);
        m_picture.Paste(&band, nullptr, 0, 0);
        m_picture.Paste(&band, nullptr, 636, 0);
    }
    // Composed after the frame, so that items near the edge cover it and not the other way round.
    ComposePage(&m_picture);
}

void CDVDMenu::FreePageImage() {
    // The background stays, so BuildPageImage can make the picture again at any time.
    m_picture.Free();
    for (CDVDText* t : m_texts)
        if (t) t->ReleaseImages();
}

void CDVDMenu::DrawPage(HDC dc) {
    if (!dc) return;
    // Rebuilt on every draw, so changes to texts, buttons or selection need no separate refresh of
    // the picture.
    BuildPageImage();
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (!m_picture.IsValid()) {
        // No picture means that the page has no background yet; the owner is told so and nothing
        // is drawn this time.
        if (IModelOwner* owner = manager ? manager->GetOwner() : nullptr) owner->OnTemplateWanted(this);
        return;
    }
    m_picture.Draw(dc, 0, 0, 640, 480, 0, 0, m_picture.GetWidth(), m_picture.GetHeight());
    if (manager && manager->IsSafeAreaShown()) {
        HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        // The old pen is kept because the new one must be out of the device context before it can
        // be deleted.
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        // A white pen in XOR mode inverts what lies below it, so the line shows on dark and light
        // pages alike.
        const int oldMode = ::SetROP2(dc, R2_XORPEN);
        const RECT safe = CTVStandard::SafeArea();
        // Polyline does not close a figure by itself, so the first corner is repeated as the fifth
        // point.
        const POINT area[5] = {{safe.left, safe.top},
                               {safe.right, safe.top},
                               {safe.right, safe.bottom},
                               {safe.left, safe.bottom},
                               {safe.left, safe.top}};
        ::Polyline(dc, area, 5);
        ::SetROP2(dc, oldMode);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
    }
}

// ---- Buttons, selection and hit tests ----

int CDVDMenu::MoveButton(CDVDButton* button, int index) {
    const int count = GetButtonCount();
    // The button itself is among those counted, so with 4 buttons the last valid index is 3.
    if (!button || index < 0 || index >= count) return 0;
    if (std::find(m_buttons.begin(), m_buttons.end(), button) == m_buttons.end()) return 0;
    // The index applies to the row without the button: moving A to 2 in A B C D first leaves B C D
    // and then gives B C A D.
    UnlinkButton(button);
    // The page had room for the button a moment ago, so it goes back in without a spill.
    m_buttons.insert(m_buttons.begin() + index, button);
    button->m_pParent = this;
    GetFirstPageOfChain()->LayoutButtons();
    return 1;
}

void CDVDMenu::SelectButton(CDVDButton* button) {
    for (CDVDButton* b : m_buttons) b->m_bSelected = (b == button) ? 1 : 0;
    // No button selected means that the page itself is, and BuildPageImage then draws its frame.
    // DeselectButton is the way to select neither.
    m_bPageSelected = button ? 0 : 1;
}

void CDVDMenu::DeselectButton() {
    for (CDVDButton* b : m_buttons) b->m_bSelected = 0;
    m_bPageSelected = 0;
}

CDVDButton* CDVDMenu::GetSelectedButton() const {
    for (CDVDButton* b : m_buttons)
        if (b->m_bSelected) return b;
    return nullptr;
}

void CDVDMenu::SelectObject(CDVDObject* object) {
    for (CDVDObject* o : m_pObjects)
        if (o) o->m_bSelected = (o == object) ? 1 : 0;
}

CDVDObject* CDVDMenu::GetSelectedObject() const {
    for (CDVDObject* o : m_pObjects)
        if (o && o->m_bSelected) return o;
    return nullptr;
}

void CDVDMenu::SelectItem(CDVDItem* item) {
    if (item && item->GetKind() == DVDITEM_OBJECT) {
        // The constructor of CDVDObject sets this kind, which is what the static_cast relies on.
        SelectObject(static_cast<CDVDObject*>(item));
        SetDefaultButton(nullptr);
    } else if (auto* button = dynamic_cast<CDVDButton*>(item)) {
        // The button's mark is the default button here, and an object's mark is cleared with it,
        // so at most one of the two is highlighted.
        SetDefaultButton(button);
        SelectObject(nullptr);
    } else {
        SetDefaultButton(nullptr);
        SelectObject(nullptr);
    }
}

CDVDButton* CDVDMenu::HitTestButton(POINT point) {
    // Where buttons overlap, the one that comes first on the page wins.
    for (CDVDButton* b : m_buttons)
        if (b->HitTest(point.x, point.y)) return b;
    return nullptr;
}

CDVDObject* CDVDMenu::HitTestObject(POINT point) {
    // Asked through GetObject, so an object that is not drawn cannot be hit.
    for (int i = 0; i < 5; ++i)
        if (CDVDObject* o = GetObject(i); o && o->HitTest(point)) return o;
    return nullptr;
}

namespace {
bool Holds(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
}  // namespace

CDVDText* CDVDMenu::HitTestText(POINT point) {
    // Tests GetRect and not GetBoundingRect, which is an empty rectangle for texts.
    for (CDVDText* t : m_texts)
        if (t && Holds(t->GetRect(), point)) return t;
    return nullptr;
}

int CDVDMenu::HitTestTextIndex(POINT point) {
    for (size_t i = 0; i < m_texts.size(); ++i)
        if (m_texts[i] && Holds(m_texts[i]->GetRect(), point)) return static_cast<int>(i);
    // 4 stands for no hit, so callers must not use the result as an index without testing it.
    return 4;
}

CDVDObject* CDVDMenu::GetFirstNavigationObject() const {
    // Slots 3 and 4, the page arrows, are left out.
    for (int i = 0; i < 3; ++i)
        if (CDVDObject* o = GetObject(i)) return o;
    return nullptr;
}

// ---- Page settings ----

namespace {
// Runs `fn` on every page of the chain from its first page; stops at the first 0.
template <class Fn>
int EveryPage(CDVDMenu* any, Fn fn) {
    // There is no way back: pages before the one that failed keep the change.
    for (CDVDMenu* p = any->GetFirstPageOfChain(); p; p = p->GetNextPage())
        if (!fn(p)) return 0;
    return 1;
}
BOOL LoadOrKeep(CDIB& picture, LPCWSTR path) {
    // No path means no change and counts as success, so a caller can set a colour alone.
    if (!path || !*path) return TRUE;
    return picture.Load(path);
}
}  // namespace

int CDVDMenu::SetBackgroundImageAllPages(LPCWSTR path) {
    return EveryPage(this, [&](CDVDMenu* p) { return p->SetBackgroundImage(path); });
}

int CDVDMenu::SetActionColorImage(COLORREF colour, LPCWSTR selectMaskPath) {
    // The colour is kept even when the mask then fails to load.
    m_actionColour = colour;
    if (!LoadOrKeep(m_framePictures.selectMask, selectMaskPath)) return 0;
    const CDIB& mask = m_framePictures.selectMask;
    if (mask.IsValid()) m_actionPlate.CreateFilled(mask.GetWidth(), mask.GetHeight(), colour);
    // Walks the slots themselves, not GetObject, so an object hidden for now has the right colour
    // when it appears.
    for (CDVDObject* o : m_pObjects)
        if (o) {
            o->m_actionColour = colour;
            if (o->m_selectMask.IsValid())
                o->m_actionPlate.CreateFilled(o->m_selectMask.GetWidth(), o->m_selectMask.GetHeight(), colour);
        }
    return 1;
}

int CDVDMenu::SetActionColorAllPages(COLORREF colour, LPCWSTR selectMaskPath) {
    return EveryPage(this, [&](CDVDMenu* p) { return p->SetActionColorImage(colour, selectMaskPath); });
}

int CDVDMenu::SetSelectionColorImage(COLORREF colour, LPCWSTR selectMaskPath) {
    m_selectColour = colour;
    if (!LoadOrKeep(m_framePictures.selectMask, selectMaskPath)) return 0;
    const CDIB& mask = m_framePictures.selectMask;
    // The selection plate is the highlight of the page's default button.
    if (mask.IsValid()) m_framePictures.highlight.CreateFilled(mask.GetWidth(), mask.GetHeight(), colour);
    for (CDVDObject* o : m_pObjects)
        if (o) {
            o->m_selectColour = colour;
            if (o->m_selectMask.IsValid())
                o->m_selectPlate.CreateFilled(o->m_selectMask.GetWidth(), o->m_selectMask.GetHeight(), colour);
        }
    return 1;
}

int CDVDMenu::SetSelectColorAllPages(COLORREF colour, LPCWSTR selectMaskPath) {
    return EveryPage(this, [&](CDVDMenu* p) { return p->SetSelectionColorImage(colour, selectMaskPath); });
}

int CDVDMenu::SetFrameImages(LPCWSTR shapeMask, LPCWSTR frame, LPCWSTR frameMask) {
    // Stops at the first file that fails; pictures loaded before it stay in place.
    if (!m_framePictures.pictureMask.Load(shapeMask) || !m_framePictures.frame.Load(frame) ||
        !m_framePictures.frameMask.Load(frameMask))
        return 0;
    // Gives every button the frame pictures of its page again, along with its position.
    LayoutButtons();
    return 1;
}

int CDVDMenu::SetFrameImagesAllPages(LPCWSTR shapeMask, LPCWSTR frame, LPCWSTR frameMask) {
    return EveryPage(this, [&](CDVDMenu* p) { return p->SetFrameImages(shapeMask, frame, frameMask); });
}

int CDVDMenu::SetObjectImageFiles(int index, LPCWSTR picture, LPCWSTR mask, LPCWSTR selectMask) {
    if (index < 0 || index > 4 || !m_pObjects[index]) return 0;
    CDVDObject* o = m_pObjects[index];
    if (!o->m_picture.Load(picture) || !o->m_mask.Load(mask) || !o->m_selectMask.Load(selectMask)) return 0;
    // The paths are noted after all three pictures have loaded, so they never name a file that
    // failed.
    o->m_strPaths[0] = picture;
    o->m_strPaths[1] = mask;
    o->m_strPaths[2] = selectMask;
    // The plates are made anew because the new selection mask may have another size.
    o->m_selectPlate.CreateFilled(o->m_selectMask.GetWidth(), o->m_selectMask.GetHeight(), o->m_selectColour);
    o->m_actionPlate.CreateFilled(o->m_selectMask.GetWidth(), o->m_selectMask.GetHeight(), o->m_actionColour);
    return 1;
}

int CDVDMenu::SetArrowImagesAllPages(int index, LPCWSTR picture, LPCWSTR mask, LPCWSTR selectMask) {
    // A page without that object (no previous page, say) has nothing to load.
    return EveryPage(this, [&](CDVDMenu* p) {
        // The slot is looked at before SetObjectImageFiles checks the range, so the index must
        // already be within 0 to 4.
        return !p->m_pObjects[index] || p->SetObjectImageFiles(index, picture, mask, selectMask);
    });
}

int CDVDMenu::SetObjectResourceImages(int index, UINT picture, UINT mask, UINT selectMask) {
    if (index < 0 || index > 4 || !m_pObjects[index]) return 0;
    CDVDObject* o = m_pObjects[index];
    if (!o->m_picture.LoadFromResource(picture) || !o->m_mask.LoadFromResource(mask) ||
        !o->m_selectMask.LoadFromResource(selectMask))
        return 0;
    o->LoadResourceImages(0, 0, 0);  // refills the plates at the selection mask's size
    return 1;
}

int CDVDMenu::SetObjectImagesAllPages(int index, UINT picture, UINT mask, UINT selectMask) {
    return EveryPage(this, [&](CDVDMenu* p) {
        return !p->m_pObjects[index] || p->SetObjectResourceImages(index, picture, mask, selectMask);
    });
}

void CDVDMenu::SetObjectPosition(int index, int x, int y) {
    // An index out of range or an empty slot is passed over silently, which lets
    // MoveObjectAllPages run over pages that lack the object.
    if (index >= 0 && index <= 4 && m_pObjects[index]) m_pObjects[index]->SetPosition(x, y);
}

void CDVDMenu::MoveObjectAllPages(int index, int x, int y) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->SetObjectPosition(index, x, y);
        return 1;
    });
}

void CDVDMenu::SetBGMAllPages(LPCWSTR path) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->SetBGMFile(path);
        return 1;
    });
}

void CDVDMenu::SetBGMFile(LPCWSTR path) {
    m_strMusicPath = path ? path : L"";
    // A file that cannot be probed keeps the page's path; its length stays unknown.
    m_bgm.SetFile(m_strMusicPath);
    m_bgm.m_strPath = m_strMusicPath;
    if (m_bgm.Probed) m_musicDuration = m_bgm.GetDuration();
}

int CDVDMenu::HasContent() {
    // Music alone counts only when a play length is set for it; a movie menu page or a single
    // movie counts in any case.
    return IsMovieMenuPage() || m_nKind == DVDITEM_MOVIE_SINGLE || (HasBGM() && m_nMusicPlayLength > 0) ? 1 : 0;
}

void CDVDMenu::SetBGMNotifyWindow(HWND window) { m_bgm.SetNotifyWindow(window); }

void CDVDMenu::PlayBGM() {
    if (HasBGM()) m_bgm.Play();
}

void CDVDMenu::StopBGM() { m_bgm.Stop(); }

void CDVDMenu::HaltBGM() { m_bgm.Halt(); }

int CDVDMenu::OpenBGM() {
    // Handed over before the graph is opened; a negative length is passed on as 0.
    m_bgm.PlayLength = m_nMusicPlayLength > 0 ? m_nMusicPlayLength : 0;
    return m_bgm.OpenGraph();
}

void CDVDMenu::CloseBGM() { m_bgm.ReleaseGraph(); }

void CDVDMenu::SetUseMpegAudio(int use) {
    // This page and the pages behind it, so that every button of the chain hears it.
    for (CDVDMenu* p = this; p; p = p->m_pNextPage) {
        p->m_bgm.SetUseMpegAudio(use);
        for (CDVDButton* b : p->m_buttons) b->SetUseMpegAudio(use);
    }
}

void CDVDMenu::SetBGMEnabledAllPages(BOOL enabled) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->m_bBackgroundMusic = enabled ? TRUE : FALSE;
        return 1;
    });
}

void CDVDMenu::SetBGMLengthAllPages(int seconds) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->m_nMusicPlayLength = seconds;
        p->m_bgm.PlayLength = seconds > 0 ? seconds : 0;
        return 1;
    });
}

void CDVDMenu::SetTemplateAllPages(int templateIndex, int patternIndex) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->m_nTemplate = templateIndex;
        p->m_nPattern = patternIndex;
        return 1;
    });
}

void CDVDMenu::SetMovieMenuAllPages(int movieMenu) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->m_nMovieMenu = movieMenu;
        // A moving menu shows its titles' moving thumbnails.
        p->m_bMotionThumbnail = movieMenu ? TRUE : FALSE;
        return 1;
    });
}

void CDVDMenu::SetButtonPosition(int x, int y, int i, int row) {
    if (i < 0 || i > 15 || row < 0 || row > 15) return;
    // `row` is the number of buttons less one and `i` the button: row 2 with i 1 is the place of
    // the second button on a page of three.
    m_positions[row][i] = POINT{x, y};
    const int n = GetButtonCount();
    // Applied to the buttons at once, from the row for the present count, which may be another row
    // than the one just changed. Past 16 buttons nothing is moved.
    for (int k = 0; k < n && n <= 16; ++k)
        m_buttons[static_cast<size_t>(k)]->SetPosition(m_positions[n - 1][k].x, m_positions[n - 1][k].y);
}

void CDVDMenu::SetButtonPositionsAllPages(int x, int y, int i, int row) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->SetButtonPosition(x, y, i, row);
        return 1;
    });
}

void CDVDMenu::ApplyButtonStyle(int x, int y, int mode) {
    // The pattern button is changed too, because InsertButton gives its placement to buttons added
    // later.
    m_titleObject.SetCaptionPlacement(x, y, mode);
    for (CDVDButton* b : m_buttons) b->SetCaptionPlacement(x, y, mode);
}

void CDVDMenu::ApplyButtonStyleAllPages(int x, int y, int mode) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->ApplyButtonStyle(x, y, mode);
        return 1;
    });
}

void CDVDMenu::ApplyButtonRect(int left, int top, int right, int bottom) {
    // Kept in the pattern button for the same reason: InsertButton reads the rectangle back from
    // it.
    m_titleObject.SetPictureRect(left, top, right, bottom);
    for (CDVDButton* b : m_buttons) b->SetPictureRect(left, top, right, bottom);
}

void CDVDMenu::ApplyButtonRectAllPages(int left, int top, int right, int bottom) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->ApplyButtonRect(left, top, right, bottom);
        return 1;
    });
}

namespace {
// Text `index` of the pages it belongs to: text 0 on every page of the chain, any other on
// `page` only.
template <class Fn>
void ForText(CDVDMenu* page, int index, Fn fn) {
    for (CDVDMenu* p = index == 0 ? page->GetFirstPageOfChain() : page; p; p = index == 0 ? p->GetNextPage() : nullptr)
        if (CDVDText* t = p->GetText(index)) fn(t);
}
}  // namespace

void CDVDMenu::SetTextAttributesAllPages(int index, const LOGFONTW& font, BOOL render) {
    ForText(this, index, [&](CDVDText* t) { t->SetAttributes(font, render); });
}
void CDVDMenu::SetTextColorAllPages(int index, COLORREF colour, BOOL render) {
    ForText(this, index, [&](CDVDText* t) { t->SetColor(colour, render); });
}
void CDVDMenu::SetTextAlignmentAllPages(int index, int alignment, BOOL render) {
    ForText(this, index, [&](CDVDText* t) { t->SetAlignment(alignment, render); });
}
void CDVDMenu::SetTextShadowAllPages(int index, int shadow, BOOL render) {
    ForText(this, index, [&](CDVDText* t) { t->SetShadow(shadow, render); });
}

// Unlike the other text setters, this one goes through the whole chain for every index, not just
// for text 0; pages without that text are passed over.
void CDVDMenu::SetTextPositionAllPages(int index, int x, int y, int mode) {
    EveryPage(this, [&](CDVDMenu* p) {
        if (CDVDText* t = p->GetText(index)) t->SetAnchor(x, y, mode);
        return 1;
    });
}

void CDVDMenu::ApplyTextAttributes(const LOGFONTW& font, BOOL render) {
    // InsertButton reads m_buttonStyle for new buttons, so this and the three methods below record
    // the look there as well as in the existing captions.
    m_buttonStyle.font = font;
    m_titleObject.GetCaption()->SetAttributes(font, render);
    for (CDVDButton* b : m_buttons) b->GetCaption()->SetAttributes(font, render);
}
void CDVDMenu::ApplyTextColor(COLORREF colour, BOOL render) {
    m_buttonStyle.colour = colour;
    m_titleObject.GetCaption()->SetColor(colour, render);
    for (CDVDButton* b : m_buttons) b->GetCaption()->SetColor(colour, render);
}
void CDVDMenu::ApplyTextAlignment(int alignment, BOOL render) {
    m_buttonStyle.alignment = alignment;
    m_titleObject.GetCaption()->SetAlignment(alignment, render);
    for (CDVDButton* b : m_buttons) b->GetCaption()->SetAlignment(alignment, render);
}
void CDVDMenu::ApplyTextShadow(int shadow, BOOL render) {
    m_buttonStyle.shadow = shadow;
    m_titleObject.GetCaption()->SetShadow(shadow, render);
    for (CDVDButton* b : m_buttons) b->GetCaption()->SetShadow(shadow, render);
}
// A button that RemoveButton pulls forward keeps its caption as it is, so the pages of a chain
// need the same style for it to fit in; this and the three methods below set it on all of them.
void CDVDMenu::ApplyTextAttributesChain(const LOGFONTW& font, BOOL render) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->ApplyTextAttributes(font, render);
        return 1;
    });
}
void CDVDMenu::ApplyTextColorChain(COLORREF colour, BOOL render) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->ApplyTextColor(colour, render);
        return 1;
    });
}
void CDVDMenu::ApplyTextAlignmentChain(int alignment, BOOL render) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->ApplyTextAlignment(alignment, render);
        return 1;
    });
}
void CDVDMenu::ApplyTextShadowChain(int shadow, BOOL render) {
    EveryPage(this, [&](CDVDMenu* p) {
        p->ApplyTextShadow(shadow, render);
        return 1;
    });
}
