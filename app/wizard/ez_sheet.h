// CEZWizardSheet: the base of every page of the easy wizard, a borderless child dialog the
// wizard frame shows one at a time. It fixes the protocol of page changes (hide, show,
// may-enter, may-leave), paints the common page look (cream background, skin corners, the
// title bar and the guide band) and offers the disc-usage gauge.
//
// CEZPageManager: the ordered pages of the running wizard mode and the index of the page on
// screen; it alone changes pages, through the enter/leave handshake.
#pragma once

#include <vector>

#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CEZWizardBaseDlg;

// The direction a page is hidden or shown in.
enum PageDirection {
    PAGEDIR_FORWARD = 0,   // Next
    PAGEDIR_BACK = 1,      // Back, or a jump to an earlier page
    PAGEDIR_JUMP = 2,      // a jump to the same or a later page
    PAGEDIR_RESTORE = 3,   // the page being left is shown again because the new one refused
};

class CEZWizardSheet : public CDialog {
public:
    CEZWizardSheet(UINT templateId, CWnd* parent);
    ~CEZWizardSheet() override;

    // The page protocol.
    virtual BOOL HidePage(int direction);
    virtual BOOL ShowPage(int direction);
    virtual BOOL CanEnterPage();
    virtual BOOL CanLeavePage();
    // The page's own decorations, painted after the header into the off-screen background.
    virtual void DrawPage(CDC* dc);
    // Creates the page window from its template as a child of the frame (hidden) and
    // remembers the frame.
    virtual BOOL CreatePage(CEZWizardBaseDlg* frame);

    // The page background (pages that handle WM_ERASEBKGND themselves call it first).
    BOOL OnEraseBkgnd(CDC* dc);
    // The title bar and the guide band at `origin`; nothing without a DC or an origin.
    void DrawPageHeader(CDC* dc, const POINT* origin, const CString& title, const CString& guide);
    // The gauge at (335, 451), built from the empty gauge and 8 x 15 blocks.
    void DrawUsageGauge(CDC* dc);
    // Stores the percentage, updates the control `controlId` with "使用率 %d%%" and the gauge.
    void SetUsageRatio(int percent, UINT controlId);
    int GetUsageRatio() const { return m_nUsageRatio; }
    // Blocks the gauge shows for a percentage, and whether they are over-capacity blocks.
    static int GaugeBlocks(int percent, BOOL* over);

    UINT GetTemplateId() const { return m_nTemplateId; }
    CEZWizardBaseDlg* GetFrame() const { return m_pFrame; }

    static constexpr COLORREF kBackground = 0xCCFBFF;
    static constexpr POINT kHeaderOrigin = {31, 20};
    static constexpr RECT kGaugeRect = {335, 451, 335 + 200, 451 + 18};

    CString m_strGuide;
    CString m_strTitle;
    int m_nUsageRatio = 0;
    CToolTipCtrl m_tooltip;

protected:
    // Drags the main window: WM_NCLBUTTONDOWN with HTCAPTION to the frame's parent.
    void DragMainWindow(CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);

    UINT m_nTemplateId;
    CEZWizardBaseDlg* m_pFrame = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CEZPageManager {
public:
    CEZPageManager() = default;
    virtual ~CEZPageManager() = default;

    void AddPage(CEZWizardSheet* page) { m_pages.push_back(page); }
    void GoNext();
    void GoBack();
    void GoTo(int index);
    CEZWizardSheet* GetCurrentPage() const { return GetPage(m_nCurrent); }
    CEZWizardSheet* GetPage(int index) const;
    int GetCurrentIndex() const { return m_nCurrent; }
    int GetLastIndex() const { return static_cast<int>(m_pages.size()) - 1; }
    int GetCount() const { return static_cast<int>(m_pages.size()); }

    // The window that owns the pages (the frame); recorded at its initialisation.
    CWnd* m_pOwner = nullptr;

private:
    void Change(int target, int direction);

    std::vector<CEZWizardSheet*> m_pages;
    int m_nCurrent = 0;
};
