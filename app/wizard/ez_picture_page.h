// CEZWizardPicture: the page of the wizard's picture mode on which the user collects the
// pictures of the disc's slide shows. A tree on the left groups them (by shooting date into
// years, months and days, or by folder under one root item), a thumbnail list on the right
// shows the pictures of the selected item. Pictures arrive by drops and by the add-files and
// add-folder buttons; a gauge shows the share of the chosen disc the result will fill. Leaving
// the page forward turns the tree into menus and slide-show titles (and, when asked, copies the
// pictures into the backup folder that goes on the disc).
#pragma once

#include <memory>
#include <vector>

#include "app/dialogs/skin_controls.h"
#include "app/dialogs/progress_dlg.h"
#include "app/pictures/pic_lists.h"
#include "app/ui/file_list_ctrl.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"

class CEZWizardPicture : public CEZWizardSheet {
public:
    // Capacity of each media entry in megabytes.
    static constexpr double kCapacityMB[4] = {7884.8, 4198.4, 700, 650};

    CEZWizardPicture();
    ~CEZWizardPicture() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    // Asks before a changed grouping discards the pictures added so far.
    BOOL CanEnterPage() override;
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    // The usage gauge of the page base.
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Makes the list of the frame's grouping over the tree when the grouping changed.
    void SyncGrouping();
    // Shows the pictures of a tree item (a date item without pictures shows its children).
    void ShowItemPictures(HTREEITEM item);
    void UpdateDeleteFilesButton();
    void DeleteSelectedPictures();
    void AddFiles();
    void AddFolder();
    void DeleteFolder();
    // Disc usage of the whole tree for the chosen medium, interval and bundling.
    void RecomputeUsage();
    // The tree into the project (and the pictures into the backup folder when bundled).
    BOOL BuildProject();

    // The list of the current grouping (null before initialisation).
    CPicListBase* GetList() const;
    CPicDateList* GetDateList() const { return m_pDateList.get(); }
    CPicDirList* GetFolderList() const { return m_pFolderList.get(); }
    int GetGrouping() const { return m_nGrouping; }
    BOOL PicturesAdded() const { return m_bPicturesAdded; }
    BOOL BundlesPictures() const { return m_bBundlePictures; }
    int GetTotalPictures() const { return m_nTotalPictures; }
    int GetUsagePercent() const { return m_nUsagePercent; }
    // The filter of the add-files dialog.
    CString BuildFileFilter() const;

    CTreeCtrl m_tree;
    CPicFileListCtrl m_fileList;
    CBmpMaskButton m_btnAddFolder;
    CBmpMaskButton m_btnDeleteFolder;
    CBmpMaskButton m_btnAddFiles;
    CBmpMaskButton m_btnDeleteFiles;
    CComboBox m_cmbMedia;
    CComboBox m_cmbInterval;
    CTransparentStatic m_stcUsage;
    CTransparentStatic m_stcIntervalLabel;
    CBmpToggleButton m_btnBundle;
    CTransparentStatic m_stcBundleLabel;
    CProgressDlg m_progress;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    BOOL OnEraseBkgnd(CDC* dc) { return CEZWizardSheet::OnEraseBkgnd(dc); }
    void OnDestroy();
    LRESULT OnDropFilesMessage(WPARAM wParam, LPARAM lParam);
    void OnTreeSelChanged(NMHDR* header, LRESULT* result);
    void OnTreeClick(NMHDR* header, LRESULT* result);
    void OnTreeKeyDown(NMHDR* header, LRESULT* result);
    void OnFilesDoubleClick(NMHDR* header, LRESULT* result);
    void OnFilesItemChanged(NMHDR* header, LRESULT* result);
    void OnFilesKeyDown(NMHDR* header, LRESULT* result);
    void OnAddFolder() { AddFolder(); }
    void OnDeleteFolder() { DeleteFolder(); }
    void OnAddFiles() { AddFiles(); }
    void OnDeleteFiles() { DeleteSelectedPictures(); }
    void OnBundleToggled();
    void OnMediaChanged() { RecomputeUsage(); }
    void OnIntervalChanged() { RecomputeUsage(); }

    // Empties the thumbnail list (its rows and loader too).
    void ClearThumbnails();
    // The pictures of an item in record order.
    std::vector<CString> PicturesOf(HTREEITEM item) const;
    // Seconds between slides (the interval entry + 1).
    int IntervalSeconds() const;
    // Sets IncludePictureBackup in the program's settings.
    static void SetIncludePictureBackup(BOOL include);

    std::unique_ptr<CPicDateList> m_pDateList;
    std::unique_ptr<CPicDirList> m_pFolderList;
    BYTE m_nGrouping = 1;
    BOOL m_bPicturesAdded = FALSE;
    BOOL m_bBundlePictures = FALSE;
    int m_nTotalPictures = 0;
    int m_nUsagePercent = 0;
    int m_nProgressTotal = 0;
    int m_nProgressDone = 0;
    BYTE m_bCancelled = 0;
    CFont m_labelFont;

    DECLARE_MESSAGE_MAP()
};
