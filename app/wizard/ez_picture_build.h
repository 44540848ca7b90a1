// The picture page's way forward: the picture tree of a grouping list becomes the project's
// menus and slide-show titles through the wizard frame's building services, and the
// pictures can be copied into the picture backup folder, mirroring the tree, so the disc
// writer can put them on the disc. Also the page's disc estimate of a tree.
#pragma once

#include <set>

#include "app/pictures/pic_lists.h"
#include "platform/gui/afx/afxwin.h"

class CEZWizardBaseDlg;
class CDVDMenu;
class CProgressDlg;

class CEZPictureBuild {
public:
    CEZPictureBuild(CEZWizardBaseDlg* frame, CPicListBase* list, CProgressDlg* progress);

    // Empties the root menu, switches continuous play off and builds the tree from its first
    // top-level item into the root menu; on success every slide show gets `intervalSeconds`.
    // The progress window (when given) counts `totalPictures` and may be cancelled.
    BOOL BuildTree(int totalPictures, int intervalSeconds);
    // One tree item, its descendants and its following siblings, under `parentMenu`.
    BOOL BuildItem(HTREEITEM item, CDVDMenu* parentMenu);

    // Recreates `folder` (deleted with its contents first) and copies the tree into it.
    BOOL BackupPictures(const CString& folder);
    // One tree item's pictures into its own folder under `parentFolder`, then its
    // descendants and its following siblings.
    BOOL CopyItemPictures(HTREEITEM item, const CString& parentFolder);

    // The caption and bar of the progress window; a confirmed cancel sets the cancelled flag.
    void SetProgress(const CString& text, int percent);
    BOOL Cancelled() const { return m_bCancelled; }

    // Disc bytes of an item, its first child's chain and its next siblings (recursive):
    // (interval / 0.4 + 1) × 2048 + 206848 per picture, 210944 for an item without pictures,
    // plus (file size + 1023) per picture when the pictures are bundled. `totalPictures`
    // gains every picture counted.
    static __int64 EstimateItemBytes(CPicListBase* list, HTREEITEM item, int intervalSeconds, BOOL bundle,
                                     int* totalPictures);
    // Disc usage in whole per cent of a capacity in megabytes for a byte estimate.
    static int UsagePercent(__int64 bytes, double capacityMB);
    // The name of an item's backup folder: the item text with separators and colons made
    // "_", "", "." and ".." made "_", and a " (n)" suffix when a sibling already has it.
    static CString BackupFolderName(const CString& text, std::set<CString>* taken);

    // The date list's shooting-time callback: JPEG files give their Exif shooting date
    // (0x9003) as local time; other files, and JPEGs without a valid date, fail (1), so the
    // list falls back to the file's modification time.
    static int ShootingTime(LPCWSTR path, __int64* time, int user);

    int m_nProgressTotal = 0;
    int m_nProgressDone = 0;

private:
    BOOL CopyOneLevel(HTREEITEM item, const CString& parentFolder, std::set<CString>* siblingNames);
    void StepPicture();

    CEZWizardBaseDlg* m_pFrame;
    CPicListBase* m_pList;
    CProgressDlg* m_pProgress;
    BOOL m_bCancelled = FALSE;
};
