// The strips of a music menu and of one of its songs (music entry).
//
// CMusicMenuEditCtrlDlg keeps the background-music controls and adds a button that registers
// music files as songs (at most 99 over all pages of the menu) and a delete button.
// CMusicEntryEditCtrlDlg hides the background-music controls and shows a player for the song
// (play, pause, stop, volume, a position slider in tenths of a second with a time code), the
// list of all songs of the music menu and the song's file name and length.
#pragma once

#include "app/editor/edit_control_base_dlg.h"
#include "app/ui/file_list_ctrl.h"
#include "app/ui/sliders.h"
#include "app/ui/static_ctrls.h"

class CDVDMusicEntry;
class CDVDMusicMenu;

class CMusicMenuEditCtrlDlg : public CEditControlBaseDlg {
public:
    enum { IDC_ADD_ENTRIES = 20, IDC_DELETE_ENTRY = 21 };

    CMusicMenuEditCtrlDlg();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The songs of the whole music menu (the button counts of every page of the chain).
    static int SongCount(CDVDMenu* page);

    CBmpMaskButton m_btnAdd, m_btnDelete;
    CToolTipCtrl m_musicToolTip;

protected:
    BOOL OnInitDialog() override;
    int OnCreate(LPCREATESTRUCT cs);
    void OnAddMusicEntries();
    void OnDeleteEntry() { DeleteSelectedItem(); }

    DECLARE_MESSAGE_MAP()
};

class CMusicEntryEditCtrlDlg : public CEditControlBaseDlg {
public:
    enum { IDC_PLAY = 30, IDC_STOP = 31, IDC_PAUSE = 32, IDC_ENTRY_VOLUME = 35, IDC_POSITION = 36, IDC_SONGS = 37,
           IDC_LENGTH_VALUE = 38, IDC_NAME_VALUE = 39, IDC_LENGTH_LABEL = 41, IDC_NAME_LABEL = 42 };
    static constexpr UINT_PTR kPlayTimer = 1;

    CMusicEntryEditCtrlDlg();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void StopBGM() override;
    void ApplyBGMSettings() override {}
    void SyncListSelection() override;
    void SetEditItem(CDVDMenu* item, BOOL recalc) override;
    void PrepareEditItem(CDVDMenu*) override {}
    // Column 1 of a song's row (the menu editor tells a changed song title).
    void SetEntryTitle(int row, LPCWSTR text);

    // The songs of an entry's music menu in chain order.
    static std::vector<CDVDMusicEntry*> SongsOf(CDVDMusicEntry* entry);
    // "%02d : %02d : %02d" of a length in tenths of a second.
    static CString FormatTenths(int tenths);

    CDVDMusicEntry* Entry() const;

    CBmpMaskButton m_btnSongPlay;
    CBmpMaskButton m_btnSongStop;
    CBmpButton m_btnSongPause;
    CBmpMaskButton m_btnSongVolume;
    CMovieSlider m_slider;
    CEntryListCtrl m_list;
    CTransparentStatic m_stcNameValue, m_stcNameLabel, m_stcLengthValue, m_stcLengthLabel;
    CFont m_labelFont;
    CToolTipCtrl m_entryToolTip;
    int m_nHours = 0, m_nMinutes = 0, m_nSeconds = 0;
    BOOL m_bListStale = TRUE;
    BOOL m_bResume = FALSE;
    BOOL m_bPlaying = FALSE;
    int m_nListRow = 0;

protected:
    BOOL OnInitDialog() override;
    int OnCreate(LPCREATESTRUCT cs);
    void UpdateShownTime();
    void Play(BOOL waitCursor);

    void OnBnClickedSongPlay() { Play(TRUE); }
    void OnBnClickedSongStop();
    void OnBnClickedPause();
    void OnBnClickedSongVolume();
    void OnTimer(UINT_PTR id);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    LRESULT OnSelectListItem(WPARAM now, LPARAM before);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
