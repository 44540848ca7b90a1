// The wizard frame's project building services: pages add titles, chapters, menus, slide
// shows, pictures and music through these, within the project's limits and with their
// messages; everything added is themed and the project's size and numbering kept current.
#include "app/dialogs/message_dlg.h"
#include "app/model/chapter_button.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/movie/editor/movietimer.h"
#include "app/movie/timeline/moviedat.h"
#include "app/resources/wizard_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/wizard/ez_base_dlg.h"
#include "platform/kernel/path.h"

namespace {

constexpr int kMaxTitles = 99;
constexpr int kMaxChapters = 99;
constexpr int kMaxSlides = 99;
constexpr LONGLONG kChapterGap = 4000000;  // 0.4 s in 100-ns units

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

void ShowTitleLimit()
{
    CString text;
    text.Format(LoadText(IDS_EZ_TITLE_LIMIT), kMaxTitles);
    ShowMessageDlg(text, MB_OK);
}

// A creation that failed: with room left on the menu's page the item was not valid
// (`invalidText`, or string 13589); otherwise the page is full.
void ShowCapacityMessage(CDVDMenu* menu, const CString& invalidText = CString())
{
    if (!menu) return;
    if (menu->GetButtonCount() < menu->GetCapacity()) {
        if (invalidText.IsEmpty())
            ShowMessageDlgId(IDS_EZ_INVALID_FILE, MB_OK);
        else
            ShowMessageDlg(invalidText, MB_OK);
        return;
    }
    CString text;
    text.Format(LoadText(IDS_EZ_MENU_FULL), menu->GetCapacity());
    ShowMessageDlg(text, MB_OK);
}

class CWaitCursorScope {
public:
    CWaitCursorScope()
    {
        if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
    }
    ~CWaitCursorScope()
    {
        if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
    }
};

}  // namespace

int CEZWizardBaseDlg::ClearRootMenu()
{
    if (m_pRootMenu) {
        while (CDVDButton* button = m_pRootMenu->GetButton(0)) m_pRootMenu->RemoveButton(button);
    }
    // After the titles went (each one removed counts itself off), so the count starts again
    // from 0 rather than below it.
    if (m_pManager) m_pManager->m_nProjectTitles = 0;
    if (m_pManager) {
        m_pManager->RecalcTotalSize();
        m_pManager->SetCurrentRoot(m_pRootMenu);
        m_pManager->Validate(1);
    }
    return 1;
}

CDVDChapterMenu* CEZWizardBaseDlg::AddMovieTitle(LPCWSTR path)
{
    CWaitCursorScope wait;
    CDVDChapterMenu* title = nullptr;
    const CString file(path ? path : L"");
    // A movie extension, or a file whose video the media detector decodes (the MP4, MOV and
    // MKV files of phones and cameras); any other file is passed over.
    if (m_pRootMenu && m_pRootMenu->GetKind() == DVDITEM_COMMONMENU && IsMovieSource(file)) {
        if (m_pManager && m_pManager->m_nProjectTitles >= kMaxTitles) {
            ShowTitleLimit();
        } else {
            title = m_pRootMenu->AddMovieTitle(file, FALSE, &RegisterFilesProgressProc, nullptr);
            if (!title) {
                ShowCapacityMessage(m_pRootMenu,
                                    LoadText(IDS_EZ_INVALID_FILE) + L"\n" + plat::DisplayPath(file.GetString()).c_str());
            } else {
                ApplyTheme(title, nullptr);
                if (m_pManager) m_pManager->RecalcTotalSize();
            }
        }
    }
    if (m_pManager) {
        m_pManager->SetModified(TRUE);
        m_pManager->RecalcTotalSize();
        m_pManager->Validate(1);
    }
    return title;
}

BOOL CEZWizardBaseDlg::AddChapter(CDVDChapterMenu* title, LONGLONG position, BOOL quiet)
{
    if (!title) return FALSE;
    CDVDChapterMenu* first = title->GetFirstPage();

    // A temporary preview of the title's movie, stopped and paused at the position.
    CMovieDat* dat = first->m_pMovieDat;
    CMovieDat* ownDat = nullptr;
    if (!dat) {
        ownDat = dat = new CMovieDat;
        dat->SetSourceFile(first->GetMovieFilePath());
        dat->ApplyEditValues(first->m_edit);
    }
    CMovieTimer* timer = new CMovieTimer;
    timer->CreateHidden();
    timer->Attach(dat, m_hWnd, nullptr);
    if (dat->BuildPreviewGraph(m_hWnd, m_hWnd, first)) {
        dat->StopAt(position);
        timer->Pause();
    }
    int64_t start = 0, end = 0;
    dat->GetTrimRange(&start, &end);
    auto finish = [&] {
        dat->ClosePreview();
        if (timer->m_hWnd) timer->DestroyWindow();
        delete timer;
        if (ownDat) {
            dat->AttachTimer(nullptr);
            delete ownDat;
        }
    };

    if (first->GetChapterCount() >= kMaxChapters) {
        if (!quiet) ShowMessageDlgId(IDS_EZ_CHAPTER_LIMIT, MB_OK);
        finish();
        return FALSE;
    }
    if (position <= start || position >= end) {
        if (!quiet) ShowMessageDlgId(IDS_EZ_CHAPTER_IN_TRIM, MB_OK);
        finish();
        return FALSE;
    }

    BOOL added = FALSE;
    CChapterButton* startChapter = nullptr;
    if (first->GetChapterCount() == 0) startChapter = first->AddChapter(start, 0);
    const int before = first->GetChapterCount();
    const int index = first->FindChapterInsertIndex(position);
    if (index < 0) {
        if (first->GetChapterCount() == 1) {
            first->SetModified(TRUE);
            first->RenumberChapters();
        }
        // Too near the start, or too near another chapter or the end: the chapter cannot go
        // there.
        if (!quiet)
            ShowMessageDlgId(position < start + kChapterGap ? IDS_EZ_CHAPTER_NEAR_START : IDS_EZ_CHAPTER_FAILED, MB_OK);
    } else if (!first->AddChapter(position, index)) {
        if (!quiet) ShowMessageDlgId(IDS_EZ_CHAPTER_FAILED, MB_OK);
        if (startChapter && first->GetChapterCount() == 1) {
            if (CDVDMenu* page = dynamic_cast<CDVDMenu*>(startChapter->GetParent()))
                page->RemoveButton(startChapter);
            else
                first->RemoveButton(startChapter);
        }
    } else {
        added = TRUE;
        if (before == 2) first->SelectItem(nullptr);
        first->SetModified(TRUE);
    }

    first->RenumberChapters();
    finish();
    ApplyTheme(title, nullptr);
    if (m_pManager) m_pManager->Validate(1);
    // TRUE only when the chapter asked for was added.
    return added;
}

CDVDMenu* CEZWizardBaseDlg::AddSubMenu(LPCWSTR name, CDVDMenu* parent)
{
    if (!parent) return nullptr;
    CDVDMenu* menu = parent->AddSubMenu();
    if (!menu) {
        ShowCapacityMessage(parent);
        return nullptr;
    }
    ApplyTheme(menu, nullptr);
    menu->SetName(name, TRUE, 1);
    menu->SetTextAllPages(0, name, TRUE, 1);
    return menu;
}

CDVDMusicMenu* CEZWizardBaseDlg::AddMusicMenu(LPCWSTR name)
{
    if (m_pManager && m_pManager->m_nProjectTitles >= kMaxTitles) {
        ShowTitleLimit();
        return nullptr;
    }
    CDVDMusicMenu* menu = m_pRootMenu ? m_pRootMenu->AddMusicMenu() : nullptr;
    if (!menu) {
        ShowCapacityMessage(m_pRootMenu);
        return nullptr;
    }
    menu->SetName(name, TRUE, 1);
    ApplyTheme(menu, nullptr);
    menu->SetTextAllPages(0, name, TRUE, 1);
    ApplyMusicTheme(menu, FALSE);
    if (m_pManager) {
        m_pManager->SetModified(TRUE);
        m_pManager->RecalcTotalSize();
    }
    return menu;
}

CDVDSlide* CEZWizardBaseDlg::AddSlideShowTitle(LPCWSTR name, CDVDMenu* parent)
{
    if (m_pManager && m_pManager->m_nProjectTitles >= kMaxTitles) {
        ShowTitleLimit();
        return nullptr;
    }
    auto* common = dynamic_cast<CDVDCommonMenu*>(parent);
    CDVDSlide* show = common ? common->AddSlideShow() : nullptr;
    if (!show) {
        ShowCapacityMessage(parent);
        return nullptr;
    }
    show->SetName(name, TRUE, 1);
    ApplyTheme(show, nullptr);
    show->SetBGMFile(CString());
    show->SetMovieSlideShow(FALSE);
    if (m_pManager) {
        m_pManager->SetModified(TRUE);
        m_pManager->RecalcTotalSize();
    }
    return show;
}

CDVDSlide* CEZWizardBaseDlg::AddPictureToSlideShow(LPCWSTR, LPCWSTR picturePath, CDVDSlide* show)
{
    if (!show || static_cast<int>(show->m_slides.size()) >= kMaxSlides) return nullptr;
    show->AddSlide(picturePath);
    show->SetSelectedCaptionShadow(1, 1);
    if (show->m_slides.size() == 1) {
        show->SetButtonImageFromSlide(0);
        show->SetModified(TRUE);
    }
    show->SelectSlide(static_cast<int>(show->m_slides.size()) - 1, TRUE);
    return show;
}

BOOL CEZWizardBaseDlg::AddMusicEntry(LPCWSTR path, LPCWSTR title, LPCWSTR artist, LPCWSTR length, CDVDMusicMenu* menu)
{
    if (!menu) return FALSE;
    CDVDMusicEntry* entry = menu->AddMusicEntry(path);
    if (!entry) return FALSE;
    ApplyTheme(menu, nullptr);
    entry->SetName(title, TRUE, 1);
    entry->SetTextAllPages(0, title, TRUE, 1);
    entry->SetTextAllPages(1, artist, TRUE, 1);
    entry->SetTextAllPages(2, length, TRUE, 1);
    entry->SetTextAllPages(3, L"", TRUE, 1);
    return TRUE;
}

namespace {

void SetSlideTimes(CDVDMenu* menu, int value)
{
    for (CDVDMenu* page = menu ? menu->GetFirstPageOfChain() : nullptr; page; page = page->GetNextPage())
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            if (!button) continue;
            if (button->GetKind() == DVDITEM_SLIDE) {
                auto* show = static_cast<CDVDSlide*>(button);
                // The show's one picture time is what the authoring script writes.
                show->SlideTime = value;
            } else if (auto* sub = dynamic_cast<CDVDMenu*>(button)) {
                SetSlideTimes(sub, value);
            }
        }
}

}  // namespace

void CEZWizardBaseDlg::SetButtonsValue(int value) { SetSlideTimes(m_pRootMenu, value); }

void CEZWizardBaseDlg::SetContinuousPlay(BOOL flag)
{
    if (m_pManager) m_pManager->SetContinuousPlay(flag, TRUE);
}

void CEZWizardBaseDlg::SetRootTitleText(const CString& text)
{
    if (!text.IsEmpty() && m_pRootMenu) m_pRootMenu->SetTextAllPages(0, text, TRUE, 1);
}
