// CMenuEditBaseDlg: the menu editor of the editor window. It hosts the menu layout canvas
// (640 x 480 at (34, 50)), the edit strip of the edited object below it and the TV safe-area
// switch. It picks the strip by the object's kind (menu page, chapter menu, music menu, music
// entry) and replaces it only when the kind changes, relays the strips' requests to its owner
// and keeps the keyboard rules of the canvas. The movie view makes a second one for the chapter
// menus of movie titles.
#pragma once

#include "app/ui/bmp_button.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDItem;
class CMenuEditCtrl;
class CEditControlBaseDlg;

class CMenuEditBaseDlg : public CDialog {
public:
    CMenuEditBaseDlg();
    ~CMenuEditBaseDlg() override;

    // The strip dispatcher: the object's strip (made when its kind differs from the current
    // strip's), the canvas showing the object, the TV switch from the project.
    virtual void SetEditItem(CDVDItem* item, BOOL recalc);
    virtual void ClearEditItem();
    // Stores the owner and creates the editor from template 10101 as its child.
    virtual BOOL Create(CWnd* owner);

    void ShowCanvas(BOOL show);
    // The chapter-menu layout of the movie view: the view has a TV switch of its own beside
    // the chapter strip's delete button, so this editor's switch stays hidden (one switch
    // shows, not two).
    void SetChapterMenuLayout();
    // Forwarders of the editor window to the current strip.
    void SelectChapter(int index);
    void DeleteSelectedItem();
    void StopBGM();
    void RefreshList();

    // The strip kind of an object kind (4: none).
    static int StripKindOf(int objectKind);

    CMenuEditCtrl* GetCanvas() const { return m_pCanvas; }
    CEditControlBaseDlg* GetStrip() const { return m_pStrip; }
    CDVDItem* GetCurrentItem() const { return m_pCurrent; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CBmpToggleButton m_btnTv;
    CToolTipCtrl m_toolTip;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    int OnCreate(LPCREATESTRUCT cs);
    LRESULT OnChangeEditItem(WPARAM now, LPARAM before);
    LRESULT OnChangeItemText(WPARAM object, LPARAM text);
    LRESULT OnAddItemToMenu(WPARAM page, LPARAM object);
    LRESULT OnDeleteItemFromMenu(WPARAM page, LPARAM object);
    LRESULT OnMovieEditClose(WPARAM, LPARAM);
    void OnBnClickedTv();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnDestroy();
    LRESULT Forward(UINT message, WPARAM wParam, LPARAM lParam);

    CWnd* m_pOwner = nullptr;
    CMenuEditCtrl* m_pCanvas = nullptr;
    CDVDItem* m_pCurrent = nullptr;
    CEditControlBaseDlg* m_pStrip = nullptr;

    DECLARE_MESSAGE_MAP()
};
