// CEZWizardMusic: the wizard page on which the user gathers the music of the disc's music menus.
// A tree of groups (one music menu each) holding sound files (the menu's entries), filled from
// the add button, from dropped files and from the tracks of an audio CD ripped to WAV files; a
// player to preview a file and its length; the disc-size choice with its usage gauge and the
// MPEG-audio toggle. Like the movie page it leaves the project alone while the user edits:
// entering it empties the top menu, leaving it makes one music menu per group.
//
// The audio-CD side (ez_cd_titles.cpp) lists the reading drives, reads the disc's table of
// contents through the "cdaudio" device, asks the CDDB client for the titles and follows discs
// coming and going; ripping (ez_rip.cpp) reads the checked tracks into WAV files through the
// reading-drive manager and adds them as a group named after the album.
#pragma once

#include <vector>

#include "app/model/music.h"
#include "app/ui/drag_tree.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/shell/winmem.h"

class CDVDItemManager;
class CDriveManagerRom;
class CProgressDlg;
struct QKCDDBToc;
struct QKCDDBResult;

// "%02d : %02d : %02d" of hours, minutes and seconds.
CString FormatLength(int seconds);
// The estimate of one sound file from its own disc estimate and its whole seconds:
// (seconds / 0.4 + 1) × 2048 + own + 204,800, truncated, plus 4096.
__int64 MusicEstimateBytes(__int64 ownDiscSize, __int64 seconds);

// The tree records' sub-kinds: a group (a music menu) and a music file.
enum { EZMUSIC_GROUP = 10, EZMUSIC_FILE = 21 };

class CEZWizardMusic : public CEZWizardSheet {
public:
    // Asks for sound files: (owner, filter) -> the chosen paths, or FALSE for Cancel.
    // Replaceable; null restores the program's many-file dialog. Returns the previous one.
    typedef BOOL (*FileChooser)(CWnd* owner, const CString& filter, std::vector<CString>& paths);
    static FileChooser SetFileChooser(FileChooser chooser);
    // Asks for the ripping folder: (owner, suggested folder, title, in/out folder) -> TRUE on
    // OK. Replaceable; null restores the folder browser. Returns the previous one.
    typedef BOOL (*FolderChooser)(CWnd* owner, const CString& title, CString& folder);
    static FolderChooser SetFolderChooser(FolderChooser chooser);

    static constexpr double kCapacityMB[4] = {7884.8, 4198.4, 700, 650};

    CEZWizardMusic();
    ~CEZWizardMusic() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // ---- Music tree ----
    void AddMusicFiles();
    BOOL AddMusicFile(const CString& path, HTREEITEM group);
    void OnFilesDropped(HDROP drop);
    void DeleteSelectedMusic();
    static __int64 EstimateMusicSize(const CString& path);
    __int64 SumMusicSizes();
    void UpdateUsage();
    BOOL CommitMusic();
    // A new last top-level group with its record.
    HTREEITEM InsertGroup(const CString& name);
    EZMusicEntry* GetEntry(HTREEITEM item);
    // The filter of the add button's file dialog.
    static CString BuildFileFilter();

    // ---- Audio CD ----
    void FillDriveList();
    BOOL ReadAudioCD();
    void QueryTitles();
    void OnDriveChanged();
    // The cache file the CDDB client keeps its finds in: "log.db" in the program's user-data
    // folder, beside the ripping folder.
    static CString CddbCacheFile();
    BOOL IsReadingEnabled() const { return m_bCdEnabled; }

    // ---- Ripping ----
    BOOL RipTracks();

    CDriveManagerRom* GetRom() const { return m_pRom; }
    CMusic& GetPlayer() { return m_player; }

    CDragMusicTreeCtrl m_tree;
    CButton m_btnAdd;
    CButton m_btnDelete;
    CButton m_btnPlay;
    CButton m_btnStop;
    CStatic m_stcLengthLabel;
    CEdit m_edtLength;
    CComboBox m_cmbDiscSize;
    CStatic m_stcUsage;
    CButton m_chkMpeg;
    CStatic m_stcMpegLabel;
    CButton m_btnSettings;
    CComboBox m_cmbDrive;
    CEdit m_edtAlbum;
    CEdit m_edtArtist;
    CListCtrl m_lstTracks;
    CButton m_btnQuery;
    CButton m_btnRip;
    CStatic m_stcLabels[3];

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnEraseBkgnd(CDC* dc) { return CEZWizardSheet::OnEraseBkgnd(dc); }

    void OnAdd() { AddMusicFiles(); }
    void OnDelete() { DeleteSelectedMusic(); }
    void OnPlay();
    void OnStop() { m_player.Stop(); }
    void OnDiscSizeChanged() { UpdateUsage(); }
    void OnMpegToggle();
    void OnSettings();
    void OnQuery() { QueryTitles(); }
    void OnRip();
    void OnDriveSelChange() { OnDriveChanged(); }
    void OnTreeClick(NMHDR* header, LRESULT* result);
    void OnTreeDoubleClick(NMHDR* header, LRESULT* result);
    void OnTreeSelChanged(NMHDR* header, LRESULT* result);
    void OnTrackEndLabelEdit(NMHDR* header, LRESULT* result);
    void OnDropFiles(HDROP drop) { OnFilesDropped(drop); }
    LRESULT OnDeviceChange(WPARAM event, LPARAM header);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnDestroy();

    // The CDDB client's operations, bound by ordinal on first use; null when it is missing.
    void* CddbProc(int ordinal);

    CDVDItemManager* m_pItemManager = nullptr;
    CDriveManagerRom* m_pRom = nullptr;
    BOOL m_bInitialized = FALSE;
    BOOL m_bCdEnabled = FALSE;
    BOOL m_bCdBusy = FALSE;
    CPoint m_ptLastClick{-1, -1};
    CImageList m_images;
    CBrush m_brLabels;
    CProgressDlg* m_pProgress = nullptr;
    CMusic m_player;
    HMODULE m_hCddb = nullptr;

    static FileChooser s_fileChooser;
    static FolderChooser s_folderChooser;

    DECLARE_MESSAGE_MAP()
};
