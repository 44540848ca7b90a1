/*
 * Turns mouse input and files dropped from the shell into changes of one menu page, and tells the
 * parent window of them by messages. The drop target filters the files, then sends them one at a
 * time to its window, and a negative answer ends the drop. On the canvas a press picks a
 * navigation mark, a button or a text, a move past the system threshold starts a drag, and the
 * release reports the new place. The in-place edit runs between BeginTextEdit and EndTextEdit,
 * which share m_pHitItem and m_nTextIndex, so the edit must be ended before another item is
 * picked.
 */
#include "app/ui/menu_edit_ctrl.h"

#include <cstdlib>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "platform/gui/shell/winmem.h"

namespace {

// Child control id of the in-place edit box.
constexpr UINT kEditBoxId = 1;
// Width of the drop feedback frame and its colour.
constexpr int kDropFrame = 4;
constexpr COLORREF kDropFrameColour = 0x00F6CF6D;

// Gives an empty list for a null object or one without CF_HDROP data, so callers need only test
// for empty. The memory block belongs to the caller of GetGlobalData and is freed once the names
// are read out.
std::vector<std::wstring> FilesOf(COleDataObject* data)
{
    std::vector<std::wstring> files;
    if (!data) return files;
    HGLOBAL block = data->GetGlobalData(CF_HDROP);
    if (!block) return files;
    files = plat::gui::DropFileNames(block);
    ::GlobalFree(block);
    return files;
}

// Compares pointers, not contents. Gives -1 for a null argument or a button that is not on this
// page.
int IndexOfButton(CDVDMenu* page, CDVDItem* button)
{
    if (!page || !button) return -1;
    for (int i = 0; i < page->GetButtonCount(); ++i)
        if (page->GetButton(i) == button) return i;
    return -1;
}

CDVDMenu* AsMenu(CDVDItem* item) { return dynamic_cast<CDVDMenu*>(item); }

// The first page of the menu the page stands on, or null.
CDVDMenu* ParentFirstPage(CDVDMenu* page)
{
    // The parent is asked of the first page of the chain and then wound back to its own first
    // page, so the result is the same from whichever page of a submenu the user leaves.
    CDVDMenu* parent = AsMenu(page->GetFirstPageOfChain()->GetParent());
    return parent ? parent->GetFirstPageOfChain() : nullptr;
}

void FrameRect(HDC dc, RECT r, int width, COLORREF colour)
{
    HBRUSH brush = ::CreateSolidBrush(colour);
    // The strips lie inside the rectangle. For 0, 0, 640, 480 and width 4 they cover rows 0 to 4
    // and 476 to 480, and columns 0 to 4 and 636 to 640. They overlap at the corners, which does
    // not show with one solid colour.
    const RECT parts[4] = {{r.left, r.top, r.right, r.top + width},
                           {r.left, r.bottom - width, r.right, r.bottom},
                           {r.left, r.top, r.left + width, r.bottom},
                           {r.right - width, r.top, r.right, r.bottom}};
    for (const RECT& p : parts) ::FillRect(dc, &p, brush);
    ::DeleteObject(brush);
}

}  // namespace

CString UiText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// ---- Drop target ----------------------------------------------------------------------------

CMenuEditDropTarget::~CMenuEditDropTarget()
{
    if (m_pProgress) {
        m_pProgress->DestroyWindow();
        delete m_pProgress;
        m_pProgress = nullptr;
    }
}

CString CMenuEditDropTarget::ExtensionOf(const CString& path)
{
    const int dot = path.ReverseFind(L'.');
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    // A dot before the last slash belongs to a folder: in "C:\a.b\file" the dot is at 4 and the
    // slash at 6, so there is no extension.
    if (dot < 0 || dot < slash) return CString();
    return path.Mid(dot);
}

// The result is a single DROPTYPE bit, so callers can test it against a mask of accepted types
// with &. An unknown type is 0 and fails each such test.
int CMenuEditDropTarget::FileTypeOf(LPCWSTR extension)
{
    if (!extension || !*extension) return 0;
    CString ext = extension;
    if (ext[0] != L'.') ext = L"." + ext;
    if (IsPictureFile(ext)) return DROPTYPE_PICTURE;
    if (IsMovieFile(ext)) return DROPTYPE_MOVIE;
    if (IsSoundFile(ext)) return DROPTYPE_MUSIC;
    return 0;
}

// An unknown type falls to the default, so a drag of several files that starts with an unknown one
// is refused.
BOOL CMenuEditDropTarget::AllowsSeveral(int type) const
{
    switch (type) {
    case DROPTYPE_PICTURE: return m_bMultiPictures;
    case DROPTYPE_MOVIE: return m_bMultiMovies;
    case DROPTYPE_MUSIC: return m_bMultiMusic;
    default: return FALSE;
    }
}

// Judges the whole drag by its first file; OnDrop checks the type of each file again.
DROPEFFECT CMenuEditDropTarget::OnDragOver(CWnd*, COleDataObject* pDataObject, DWORD, CPoint point)
{
    const std::vector<std::wstring> files = FilesOf(pDataObject);
    if (files.empty()) return DROPEFFECT_NONE;
    const CString ext = ExtensionOf(files[0].c_str());
    const int type = FileTypeOf(ext);
    if (files.size() > 1 && !AllowsSeveral(type)) return DROPEFFECT_NONE;
    // On a common menu the mask is 1 | 2 = 3, so a music file (4) gives 4 & 3 = 0 and is refused.
    if (!(type & m_nAcceptedTypes)) return DROPEFFECT_NONE;
    // SendMessage returns only after the window has handled the message, so the pointer into the
    // local string stays valid for the receiver.
    if (m_pWnd && m_pWnd->m_hWnd)
        m_pWnd->SendMessage(UWM_DRAG_FILE, reinterpret_cast<WPARAM>(ext.GetString()), MAKELPARAM(point.x, point.y));
    return DROPEFFECT_COPY;
}

void CMenuEditDropTarget::OnDragLeave(CWnd*)
{
    if (m_pWnd && m_pWnd->m_hWnd) m_pWnd->SendMessage(UWM_DRAG_LEAVE);
}

BOOL CMenuEditDropTarget::OnDrop(CWnd*, COleDataObject* pDataObject, DROPEFFECT, CPoint)
{
    if (!pDataObject || !pDataObject->IsDataAvailable(CF_HDROP)) return FALSE;
    const std::vector<std::wstring> files = FilesOf(pDataObject);
    if (CWnd* main = AfxGetMainWnd()) main->SetForegroundWindow();
    // The count and m_nFileIndex are members because RegisterFilesProgressProc reads them while
    // the window is still busy with a file.
    m_nFileCount = static_cast<int>(files.size());
    m_pProgress = new CProgressDlg(nullptr);
    m_pProgress->Create(nullptr, FALSE);
    m_pProgress->ShowWindow(SW_SHOW);

    CString format = UiText(IDS_UI_REGISTERING_FILES);
    BOOL movieMet = FALSE;
    for (int i = 0; i < m_nFileCount; ++i) {
        const CString path = files[static_cast<size_t>(i)].c_str();
        const int type = FileTypeOf(ExtensionOf(path));
        // Skips files of a known type that is not accepted here. A file of unknown type (0) is
        // still handed to the window.
        if (type && !(type & m_nAcceptedTypes)) continue;
        if (type == DROPTYPE_MOVIE) {
            // The window handles the movie inside the SendMessage below, which can take long, so
            // the caption and an empty bar are put up before it starts.
            if (i == 0) {
                CString first;
                first.Format(format.GetString(), 1, m_nFileCount);
                m_pProgress->SetCaption(first, FALSE);
                m_pProgress->SetPos(0);
                m_pProgress->UpdateWindow();
            }
            movieMet = TRUE;
        }
        // Must be set before the file is sent, as the progress callback works out its caption and
        // position from it.
        m_nFileIndex = i;
        CString caption;
        caption.Format(format.GetString(), i + 1, m_nFileCount);
        LRESULT result = 0;
        if (m_pWnd && m_pWnd->m_hWnd)
            result = m_pWnd->SendMessage(UWM_DROP_FILE, reinterpret_cast<WPARAM>(path.GetString()),
                                         i == m_nFileCount - 1 ? TRUE : FALSE);
        if (!m_pProgress) break;  // torn down meanwhile
        // Cancelling is looked at between files. Files already handled stay in the project.
        if (m_pProgress->PollCancel()) break;
        // A single picture or music file leaves the bar alone. Otherwise the bar moves by whole
        // files: with three files it goes to 33, 66 and 100.
        if (m_nFileCount > 1 || movieMet) {
            m_pProgress->SetCaption(caption, FALSE);
            m_pProgress->StepAndPump(((i + 1) * 100) / m_nFileCount);
        }
        // OnDropFile answers -1 for a refused file, so the files after it are not tried and the
        // user gets one message instead of a row of them.
        if (result < 0) break;
    }
    if (m_pProgress) {
        m_pProgress->DestroyWindow();
        delete m_pProgress;
        m_pProgress = nullptr;
    }
    return TRUE;
}

int RegisterFilesProgressProc(int percent, void* dropTarget)
{
    auto* target = static_cast<CMenuEditDropTarget*>(dropTarget);
    if (!target || !target->m_pProgress) return TRUE;
    // Keeps the divisions below from dividing by zero when the count is 0.
    const int count = std::max(target->m_nFileCount, 1);
    CString caption;
    caption.Format(UiText(IDS_UI_REGISTERING_FILES).GetString(), target->m_nFileIndex + 1, count);
    target->m_pProgress->SetCaption(caption, FALSE);
    // Each file has an equal share of the bar. With 4 files, 50 percent of the third (index 2)
    // gives 50 / 4 + 25 * 2 = 62. Integer division can stop short, at 99 with three files, and
    // OnDrop then sets the full 100.
    target->m_pProgress->StepAndPump(percent / count + (100 / count) * target->m_nFileIndex);
    return TRUE;
}

// ---- Canvas ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMenuEditCtrl, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CREATE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_EN_KILLFOCUS(kEditBoxId, &CMenuEditCtrl::OnEditKillFocus)
    ON_REGISTERED_MESSAGE(UWM_DRAG_FILE, &CMenuEditCtrl::OnDragFile)
    ON_REGISTERED_MESSAGE(UWM_DROP_FILE, &CMenuEditCtrl::OnDropFile)
    ON_REGISTERED_MESSAGE(UWM_DRAG_LEAVE, &CMenuEditCtrl::OnDragLeave)
END_MESSAGE_MAP()

CMenuEditCtrl::CMenuEditCtrl() : m_pDropTarget(new CMenuEditDropTarget(this)) {}

// The canvas owns the drop target made in its constructor and the drag image. An image is still
// here only if the drag did not reach OnLButtonUp.
CMenuEditCtrl::~CMenuEditCtrl()
{
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
    }
    delete m_pDropTarget;
    if (m_edit.m_hWnd) m_edit.DestroyWindow();
}

BOOL CMenuEditCtrl::Create(const RECT& rect, CWnd* parent)
{
    // Without CS_DBLCLKS Windows would send no double clicks, and OnLButtonDblClk would not run.
    LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW));
    return CWnd::Create(cls, L"", WS_CHILD | WS_VISIBLE, rect, parent, 0);
}

int CMenuEditCtrl::OnCreate(LPCREATESTRUCT)
{
    if (Default() == -1) return -1;
    // Registering needs an existing window, so it is done here and not in the constructor. A
    // result of -1 makes the creation of the window fail.
    if (!m_pDropTarget->Register(this)) return -1;
    // Pictures come singly, since one picture goes to one button or to the background. Movies and
    // music files each add an item of their own, so they may come several at once.
    m_pDropTarget->SetMultiFileTypes(FALSE, TRUE, TRUE);
    return 0;
}

void CMenuEditCtrl::SetMenu(CDVDMenu* page)
{
    // The image of the page being left is released, but not when the same page is set again.
    if (m_pMenu && m_pMenu != page) m_pMenu->FreePageImage();
    m_pMenu = page;
    // Done before the null test, so that taking the page away also clears the canvas. The painting
    // itself comes later, after BuildPageImage below has run.
    if (m_hWnd) Invalidate();
    if (!page) return;
    // Must agree with the pairs of page kind and file type that OnDropFile handles: movies on a
    // common menu, music on a music menu, pictures on each kind listed here.
    switch (page->GetKind()) {
    case DVDITEM_COMMONMENU: m_pDropTarget->SetAcceptedTypes(DROPTYPE_PICTURE | DROPTYPE_MOVIE); break;
    case DVDITEM_MUSICMENU: m_pDropTarget->SetAcceptedTypes(DROPTYPE_PICTURE | DROPTYPE_MUSIC); break;
    case DVDITEM_MUSICENTRY:
    case DVDITEM_MOVIE_SINGLE:
    case DVDITEM_MOVIE_CHAPTERS: m_pDropTarget->SetAcceptedTypes(DROPTYPE_PICTURE); break;
    default: break;
    }
    page->BuildPageImage();
}

void CMenuEditCtrl::MarkModified()
{
    if (m_pMenu) m_pMenu->SetModified(TRUE);
}

void CMenuEditCtrl::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    // BeginPaint and EndPaint run even while suspended. Without them the window would stay invalid
    // and WM_PAINT would come again and again.
    if (!m_pSuspended) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        HDC mem = ::CreateCompatibleDC(dc);
        // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would
        // give a monochrome copy. The page is drawn here and copied in one go, which avoids
        // flicker.
        HBITMAP bitmap = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
        // The old bitmap is kept to be selected back at the end, since a bitmap must not be
        // deleted while a DC still holds it.
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        ::FillRect(mem, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        if (m_pMenu) m_pMenu->DrawPage(mem);
        if (m_bDropHighlight) {
            auto* button = dynamic_cast<CDVDButton*>(m_pDropButton);
            // Without a button the frame goes round the whole 640 by 480 page.
            FrameRect(mem, button ? button->GetFrameRect() : RECT{0, 0, 640, 480}, kDropFrame, kDropFrameColour);
        }
        ::BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(mem);
    }
    ::EndPaint(m_hWnd, &ps);
}

// Tries the navigation marks first, then the buttons, then the page texts, and acts on the first
// hit. A press on none of them still ends an edit and clears the selection.
void CMenuEditCtrl::OnLButtonDown(UINT, CPoint point)
{
    if (!m_pMenu) {
        Default();
        return;
    }
    // Comes first because it stores the text in m_pHitItem, which the branches below may replace.
    EndTextEdit();
    // The chapter being left is noted before DeselectButton clears the selection, as it goes to
    // the parent with the newly chosen one. With nothing selected the first button stands in.
    if (m_pMenu->GetKind() == DVDITEM_MOVIE_CHAPTERS) {
        CDVDButton* selected = m_pMenu->GetSelectedButton();
        m_pPrevChapter = selected ? selected : m_pMenu->GetButton(0);
    }
    m_pMenu->DeselectButton();
    Invalidate();

    const POINT pt{point.x, point.y};
    if (CDVDObject* object = m_pMenu->HitTestObject(pt)) {
        Invalidate();
        const LPARAM page = reinterpret_cast<LPARAM>(m_pMenu);
        CDVDMenu* first = m_pMenu->GetFirstPageOfChain();
        HWND parent = ::GetParent(m_hWnd);
        // Marks 0 and 2 follow the links of the chain's first page, 1 goes up to the parent menu,
        // and 3 and 4 turn pages within the chain.
        switch (object->m_nIndex) {
        case 0: ::SendMessageW(parent, UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(first->m_pNext), page); break;
        case 2: ::SendMessageW(parent, UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(first->m_pPrev), page); break;
        case 1: {
            CDVDMenu* up = ParentFirstPage(m_pMenu);
            const UINT message = m_pMenu->GetKind() == DVDITEM_MOVIE_CHAPTERS ? UWM_MOVIE_EDIT_CLOSE : UWM_CHANGE_EDIT_ITEM;
            ::SendMessageW(parent, message, reinterpret_cast<WPARAM>(up), page);
            return;
        }
        case 3:
        case 4: {
            CDVDMenu* other = object->m_nIndex == 3 ? m_pMenu->GetPrevPage() : m_pMenu->GetNextPage();
            CDVDItem* target = other;
            // For chapters the parent is given a button and not a page, so the first chapter of
            // the other page is selected and sent in its place.
            if (other && m_pMenu->GetKind() == DVDITEM_MOVIE_CHAPTERS) {
                CDVDButton* button = other->GetButton(0);
                other->SelectButton(button);
                target = button;
            }
            ::SendMessageW(parent, UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(target), page);
            break;
        }
        default: break;
        }
    } else if (CDVDButton* button = m_pMenu->HitTestButton(pt)) {
        // Both start equal, so a plain click reports no move in OnLButtonUp.
        m_nDragStartIndex = m_nDragIndex = IndexOfButton(m_pMenu, button);
        m_ptDragStart = point;
        // Must come before BeginTextEdit. Taking the focus afterwards would take it from the edit
        // box, and OnEditKillFocus would end the edit at once.
        SetFocus();
        if (CDVDText* caption = button->HitTestCaption(point.x, point.y)) {
            m_pHitItem = button;
            // The box takes over the caption before the name is emptied on the next line. The name
            // is emptied so that the old caption is not drawn under the box, and EndTextEdit sets
            // it again from the box.
            BeginTextEdit(caption);
            button->SetName(L"", TRUE, button->m_bUserNamed);
        }
        m_pMenu->SelectButton(button);
        Invalidate();
        // A chapter is opened by a single click; other buttons wait for OnLButtonDblClk.
        if (button->GetKind() == DVDITEM_CHAPTER)
            ::SendMessageW(::GetParent(m_hWnd), UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(button),
                           reinterpret_cast<LPARAM>(m_pPrevChapter));
    } else if (CDVDText* text = m_pMenu->HitTestText(pt)) {
        m_pHitItem = text;
        // EndTextEdit needs the index to know which of the page's texts to write.
        m_nTextIndex = m_pMenu->HitTestTextIndex(pt);
        BeginTextEdit(text);
        text->SetText(L"", TRUE);
    }
    Default();
}

void CMenuEditCtrl::OnLButtonDblClk(UINT, CPoint point)
{
    if (m_pMenu) {
        CDVDButton* button = m_pMenu->HitTestButton(POINT{point.x, point.y});
        if (button && button->GetKind() != DVDITEM_CHAPTER) {
            // The first press of the double click may have opened a caption edit and emptied the
            // name, so the name is put back before the parent switches to the item.
            EndTextEdit();
            m_pMenu->DeselectButton();
            Invalidate();
            ::SendMessageW(::GetParent(m_hWnd), UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(button),
                           reinterpret_cast<LPARAM>(m_pMenu));
        }
    }
    Default();
}

void CMenuEditCtrl::BeginTextEdit(CDVDText* text)
{
    if (!text) return;
    const RECT r = text->GetRect();
    m_edit.SetAnchor(text->m_nAnchorMode);
    // The alignment is fixed when an edit control is created, so the box is made anew for each
    // text.
    if (m_edit.m_hWnd) m_edit.DestroyWindow();
    // Created without WS_VISIBLE and shown last, when font, margins and size are set. EndTextEdit
    // ignores a hidden box, so a focus change before then stores nothing.
    DWORD style = WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN;
    if (text->m_nAlignment == 1) style |= ES_CENTER;
    else if (text->m_nAlignment == 2) style |= ES_RIGHT;
    if (!m_edit.Create(style, r, this, kEditBoxId)) return;
    m_edit.SetWindowText(text->m_strText);
    // WM_SETFONT does not copy the font, so it lives in a member as long as the box uses it. The
    // font of the previous edit must be deleted before the object can take a new one.
    m_editFont.DeleteObject();
    m_editFont.CreateFontIndirect(&text->m_font);
    m_edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_editFont.GetSafeHandle()), TRUE);
    m_edit.SetFocus();
    m_edit.SetSel(0, -1);
    m_edit.SendMessage(EM_SCROLLCARET);
    int left = 0, right = 0;
    text->GetPads(left, right);
    m_edit.SetMargins(static_cast<UINT>(left), static_cast<UINT>(right));
    m_edit.FitToText();  // the pads widen the box around the text
    m_edit.ShowWindow(SW_SHOW);
}

CString CMenuEditCtrl::GetEditText() const
{
    CString text;
    if (m_edit.m_hWnd) m_edit.GetWindowText(text);
    return text;
}

void CMenuEditCtrl::EndTextEdit()
{
    // Makes the call harmless when no edit is open, so the mouse, key and focus handlers can call
    // it without asking first.
    if (!m_edit.m_hWnd || !m_edit.IsWindowVisible()) return;
    if (m_pHitItem && m_pMenu) {
        const CString text = GetEditText();
        HWND parent = ::GetParent(m_hWnd);
        if (m_pHitItem->GetKind() == DVDITEM_TEXT) {
            const int index = m_nTextIndex;
            // m_textValues is read only for indices 0 to 3; for other indices 0 is passed.
            m_pMenu->SetTextAllPages(index, text, TRUE, index >= 0 && index < 4 ? m_pMenu->m_textValues[index] : 0);
            // Text 0 doubles as the page's name, so it also renames a page that has a parent and
            // is reported to the parent window. The other texts only mark the page modified.
            if (index != 0) {
                MarkModified();
            } else {
                if (m_pMenu->GetParent()) m_pMenu->SetName(text, TRUE, 1);
                ::SendMessageW(parent, UWM_CHANGE_ITEM_TEXT, reinterpret_cast<WPARAM>(m_pMenu),
                               reinterpret_cast<LPARAM>(text.GetString()));
            }
        } else if (auto* button = dynamic_cast<CDVDButton*>(m_pHitItem)) {
            button->SetName(text, TRUE, 1);
            switch (button->GetKind()) {
            case DVDITEM_COMMONMENU:
            case DVDITEM_MUSICMENU:
            case DVDITEM_MUSICENTRY:
            case DVDITEM_MOVIE_SINGLE:
            case DVDITEM_MOVIE_CHAPTERS:
                // A button that is itself a menu shows its name as text 0 on its own pages, so
                // both are changed together. This mirrors the page text case above.
                if (CDVDMenu* menu = AsMenu(button)) menu->SetTextAllPages(0, text, TRUE, menu->m_textValues[0]);
                break;
            default: break;
            }
            ::SendMessageW(parent, UWM_CHANGE_ITEM_TEXT, reinterpret_cast<WPARAM>(button),
                           reinterpret_cast<LPARAM>(text.GetString()));
        }
        // Cleared before the box is hidden: hiding it can take the focus away and lead back here,
        // and the text must not be stored twice.
        m_pHitItem = nullptr;
    }
    m_edit.ShowWindow(SW_HIDE);
    Invalidate();
}

void CMenuEditCtrl::OnEditKillFocus() { EndTextEdit(); }

BOOL CMenuEditCtrl::PreTranslateMessage(MSG* pMsg)
{
    // Escape keeps what was typed; it does not bring back the old text.
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) EndTextEdit();
    return CWnd::PreTranslateMessage(pMsg);
}

void CMenuEditCtrl::OnMouseMove(UINT flags, CPoint point)
{
    const int kind = m_pMenu ? m_pMenu->GetKind() : -1;
    // Buttons can be reordered on common and music menus only.
    const BOOL movable = kind == DVDITEM_COMMONMENU || kind == DVDITEM_MUSICMENU;
    if (m_pMenu && movable && !m_pSuspended) {
        CDVDButton* selected = m_pMenu->GetSelectedButton();
        // The distance is measured from the press and must exceed the system's drag size. If that
        // size is 4, a move of 4 is still a click and 5 starts the drag.
        if (!m_bDragging && (flags & MK_LBUTTON) && selected &&
            (std::abs(point.x - m_ptDragStart.x) > ::GetSystemMetrics(SM_CXDRAG) ||
             std::abs(point.y - m_ptDragStart.y) > ::GetSystemMetrics(SM_CYDRAG))) {
            // A press on a caption has emptied the button's name, so it is restored before the
            // drag image is made from the button.
            EndTextEdit();
            m_bDragging = TRUE;
            // With the capture the release arrives here even when the mouse has left the canvas.
            SetCapture();
            HDC dc = ::GetDC(m_hWnd);
            HIMAGELIST list = selected->CreateDragImage(dc);
            ::ReleaseDC(m_hWnd, dc);
            if (m_pDragImage) {
                m_pDragImage->DeleteImageList();
                delete m_pDragImage;
                m_pDragImage = nullptr;
            }
            if (list) {
                m_pDragImage = new CImageList;
                m_pDragImage->Attach(list);
            }
            // Hidden only after its image was made. The page is then repainted at once, so that
            // the image floats over a page without the button.
            selected->m_bVisible = 0;
            Invalidate();
            UpdateWindow();
            const RECT bounds = selected->GetBoundingRect();
            if (m_pDragImage) {
                // The hot spot is the press point within the button, so the image does not jump. A
                // press at 130, 90 on a button whose corner is at 100, 50 gives 30, 40.
                m_pDragImage->BeginDrag(0, CPoint(m_ptDragStart.x - bounds.left, m_ptDragStart.y - bounds.top));
                CImageList::DragEnter(this, point);
            }
        }
        if (m_bDragging) {
            CDVDButton* over = m_pMenu->HitTestButton(POINT{point.x, point.y});
            if (over && over != selected) {
                m_nDragIndex = IndexOfButton(m_pMenu, over);
                if (m_pMenu->MoveButton(selected, m_nDragIndex)) {
                    // The image is taken off the screen while the page is repainted under it, as
                    // it would otherwise leave traces.
                    CImageList::DragShowNolock(FALSE);
                    Invalidate();
                    UpdateWindow();
                    CImageList::DragShowNolock(TRUE);
                    MarkModified();
                }
            }
            if (m_pDragImage) CImageList::DragMove(point);
        }
    }
    Default();
}

void CMenuEditCtrl::OnLButtonUp(UINT, CPoint)
{
    if (m_bDragging) {
        if (m_pDragImage) {
            // The drag must be ended before the image list it uses is deleted below.
            CImageList::DragLeave(this);
            CImageList::EndDrag();
        }
        m_bDragging = FALSE;
        Invalidate();
        ::ReleaseCapture();
        if (m_pDragImage) {
            m_pDragImage->DeleteImageList();
            delete m_pDragImage;
            m_pDragImage = nullptr;
        }
        CDVDButton* selected = m_pMenu ? m_pMenu->GetSelectedButton() : nullptr;
        if (selected) selected->m_bVisible = 1;
        // The page was already reordered during the move, so this only reports the outcome. A
        // button taken from place 2 to 5 and back to 2 sends nothing.
        if (selected && m_nDragStartIndex != m_nDragIndex)
            ::SendMessageW(::GetParent(m_hWnd), UWM_SWAP_ITEMS, reinterpret_cast<WPARAM>(selected), 0);
    }
    Default();
}

// Switched on with a null button, it marks the whole page.
void CMenuEditCtrl::SetDropHighlight(BOOL on, CDVDItem* button)
{
    m_bDropHighlight = on;
    m_pDropButton = on ? button : nullptr;
    Invalidate();
}

LRESULT CMenuEditCtrl::OnDragFile(WPARAM extension, LPARAM point)
{
    if (!m_pMenu) return 0;
    const int kind = m_pMenu->GetKind();
    const int type = CMenuEditDropTarget::FileTypeOf(reinterpret_cast<LPCWSTR>(extension));
    CDVDButton* button = nullptr;
    // Keep in step with the picture branch of OnDropFile, so that the frame shows where the
    // picture will land.
    if ((kind == DVDITEM_COMMONMENU || kind == DVDITEM_MOVIE_CHAPTERS || kind == DVDITEM_CHAPTER) &&
        type == DROPTYPE_PICTURE)
        button = m_pMenu->HitTestButton(POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)});
    SetDropHighlight(TRUE, button);
    return 0;
}

LRESULT CMenuEditCtrl::OnDragLeave(WPARAM, LPARAM)
{
    SetDropHighlight(FALSE, nullptr);
    return 0;
}

// Gives 0 to let the drop go on with the next file and -1 to stop it.
LRESULT CMenuEditCtrl::OnDropFile(WPARAM pathParam, LPARAM)
{
    if (!m_pMenu) return -1;
    CWaitCursor wait;
    const CString path = reinterpret_cast<LPCWSTR>(pathParam);
    const int capacity = m_pMenu->GetCapacity();
    const int count = m_pMenu->GetButtonCount();
    const int type = CMenuEditDropTarget::FileTypeOf(CMenuEditDropTarget::ExtensionOf(path));
    // Taken away before a refusal can put up a message, which would otherwise stand over a page
    // still framed.
    SetDropHighlight(FALSE, nullptr);
    // The drop message carries no position, so the mouse is asked for it.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    const int kind = m_pMenu->GetKind();
    HWND parent = ::GetParent(m_hWnd);

    // The item is already on the page when this runs; it tells the parent and marks the change.
    auto added = [&](CDVDItem* item) {
        ::SendMessageW(parent, UWM_ADD_ITEM_TO_MENU, reinterpret_cast<WPARAM>(m_pMenu), reinterpret_cast<LPARAM>(item));
        Invalidate();
        MarkModified();
        return 0;
    };
    // A negative value means the text takes no number; otherwise the limit is put into it.
    auto refuse = [&path](UINT id, int value) {
        if (id == IDS_UI_INVALID_FILE) {
            ShowInvalidFileDlg(path);  // names the file, as several may be dropped at once
        } else if (value < 0) {
            ShowMessageDlgId(id, 0);
        } else {
            CString text;
            text.Format(UiText(id).GetString(), value);
            ShowMessageDlg(text, 0);
        }
        return -1;
    };

    if (kind == DVDITEM_COMMONMENU && type == DROPTYPE_MOVIE) {
        CDVDItemManager* manager = CDVDItemManager::GetInstance();
        int titles = manager ? manager->m_nProjectTitles : 0;
        // An enabled opening movie takes up one of the 99 titles: with 98 titles and such a movie
        // the next one is refused.
        if (manager && manager->GetOpeningMovie() && manager->m_bOpeningMovieEnabled) ++titles;
        if (titles >= 99) return refuse(IDS_UI_TOO_MANY_TITLES, 99);
        auto* menu = dynamic_cast<CDVDCommonMenu*>(m_pMenu);
        // The drop target goes along as the callback's argument, so the progress appears in the
        // window that OnDrop opened.
        CDVDChapterMenu* title = menu ? menu->AddMovieTitle(path, FALSE, &RegisterFilesProgressProc, m_pDropTarget) : nullptr;
        if (title) return added(title);
        // No title came back: if the page still had room, the file is to blame, otherwise the full
        // page. The count was taken before the attempt.
        return count < capacity ? refuse(IDS_UI_INVALID_FILE, -1) : refuse(IDS_UI_TOO_MANY_ITEMS, capacity);
    }
    if (kind == DVDITEM_MUSICMENU && type == DROPTYPE_MUSIC) {
        auto* menu = dynamic_cast<CDVDMusicMenu*>(m_pMenu);
        CDVDMusicEntry* entry = menu ? menu->AddMusicEntry(path) : nullptr;
        int entries = 0;
        // The limit holds for the whole music menu, so the buttons of each page in the chain are
        // added up.
        for (CDVDMenu* p = m_pMenu->GetFirstPageOfChain(); p; p = p->GetNextPage()) entries += p->GetButtonCount();
        if (entry) return added(entry);
        return entries < kMaxMusicEntries ? refuse(IDS_UI_INVALID_FILE, -1) : refuse(IDS_UI_TOO_MANY_ITEMS, kMaxMusicEntries);
    }
    if (type == DROPTYPE_PICTURE) {
        CDVDButton* button = nullptr;
        if (kind == DVDITEM_COMMONMENU || kind == DVDITEM_MOVIE_CHAPTERS || kind == DVDITEM_CHAPTER)
            button = m_pMenu->HitTestButton(cursor);
        if (button) {
            // A disabled button ignores the picture without an error, and the page is not marked
            // modified.
            if (!button->m_bEnabled) return 0;
            if (!button->SetPicture(path)) return refuse(IDS_UI_INVALID_FILE, -1);
        } else if (!m_pMenu->SetBackgroundImageAllPages(path)) {
            return refuse(IDS_UI_INVALID_FILE, -1);
        }
    }
    Invalidate();
    MarkModified();
    return 0;
}
