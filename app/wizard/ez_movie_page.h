// CEZWizardMovie: the wizard page on which the user collects the movie files that become the
// disc's titles. A four-column list (file, re-encoding, size, location) that takes files from
// the add button and from drops, removes and reorders them; a disc-size choice with its usage
// gauge; and a preview title per file that tells its estimated size, whether it must be
// re-encoded and its trim range. Nothing goes into the project while the list is edited:
// entering the page empties the top menu, leaving it forward makes one title per row.
#pragma once

#include <vector>

#include "app/dialogs/skin_controls.h"
#include "app/ui/drag_list_ctrl.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"

class CDVDChapterMenu;
class CDVDItemManager;
class CProgressDlg;

// One row of the movie list; the row owns it.
struct EZMovieEntry : EZMovieRecord {
    CString strFileName;          // not filled by the page
    LONGLONG llFileSize = 0;      // not filled
    LONGLONG llEstimatedSize = 0; // bytes the title is estimated to take on the disc
    LONGLONG llDuration = 0;      // not filled
    BYTE bNeedsConversion = 0;    // the title must be re-encoded
    LONGLONG llTrimStart = 0;     // 100-ns units
    LONGLONG llTrimEnd = 0;       // 100-ns units
};

class CEZWizardMovie : public CEZWizardSheet, public IEZWizardMoviePage {
public:
    // Asks for movie files: (owner, filter) -> the chosen paths in the dialog's order, or
    // FALSE for Cancel. Replaceable; null restores the program's many-file dialog. Returns
    // the previous chooser.
    typedef BOOL (*FileChooser)(CWnd* owner, const CString& filter, std::vector<CString>& paths);
    static FileChooser SetFileChooser(FileChooser chooser);

    // The most rows the add button accepts and the most titles made.
    static constexpr int kMaxMovies = 99;
    // Capacity of each disc-size entry in megabytes.
    static constexpr double kCapacityMB[4] = {7884.8, 4198.4, 700, 650};

    CEZWizardMovie();
    ~CEZWizardMovie() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    // The usage gauge of the page base.
    void DrawPage(CDC* dc) override { DrawUsageGauge(dc); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // IEZWizardMoviePage
    BOOL AddMovieFile(CString path) override;
    void UpdateDiscUsage() override { UpdateUsage(); }

    void AddMovieFiles();
    void RemoveSelectedMovie();
    void MoveSelected(int step);
    void UpdateUsage();
    void PreviewEntry(EZMovieEntry* entry);
    BOOL CommitMovies();
    CDVDChapterMenu* AddMovieTitle(LPCWSTR path, LONGLONG trimStart, LONGLONG trimEnd);

    // The preview title of a file: made and kept when its source opens.
    BOOL OpenPreviewTitle(const CString& path);
    void ClosePreview();
    void EnablePreview(BOOL enable);

    // The filter of the add button's file dialog.
    static CString BuildFileFilter();
    // Usage in whole per cent of `bytes` on a disc of `capacityMB`.
    static int UsagePercent(LONGLONG bytes, double capacityMB);

    EZMovieEntry* GetEntry(int row) const;
    CDVDChapterMenu* GetPreviewTitle() const { return m_pPreviewTitle; }
    EZMovieEntry* GetCurrentEntry() const { return m_pCurrentEntry; }

    CDragMovieListCtrl m_movieList;
    CComboBox m_cmbDiscSize;
    CButton m_btnAdd;
    CButton m_btnRemove;
    CButton m_btnUp;
    CButton m_btnDown;
    CStatic m_stcUsage;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void OnAdd() { AddMovieFiles(); }
    void OnRemove() { RemoveSelectedMovie(); }
    void OnUp() { MoveSelected(-1); }
    void OnDown() { MoveSelected(1); }
    void OnDiscSizeChanged() { UpdateUsage(); }
    void OnListDoubleClick(NMHDR* header, LRESULT* result);
    BOOL OnEraseBkgnd(CDC* dc) { return CEZWizardSheet::OnEraseBkgnd(dc); }

    CDVDChapterMenu* m_pPreviewTitle = nullptr;
    EZMovieEntry* m_pCurrentEntry = nullptr;
    CProgressDlg* m_pProgress = nullptr;
    CDVDItemManager* m_pItemManager = nullptr;
    BOOL m_bPreviewEnabled = FALSE;

    static FileChooser s_fileChooser;

    DECLARE_MESSAGE_MAP()
};
