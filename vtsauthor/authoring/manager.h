// The disc being authored: owns the titles and menus, holds the disc-wide settings and the
// error record, and runs the authoring of the VIDEO_TS set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vtsauthor/authoring/menu.h"
#include "vtsauthor/authoring/title.h"
#include "vtsauthor/ifo/analyze_vob.h"
#include "vtsauthor/ifo/ifo_tables.h"

// The temporary folder published for the multiplexer's temporary file names.
const std::wstring& PublishedTempFolder();

class CDVDManager {
public:
    static constexpr int kMaxTitles = 99;
    // Navigation commands number the menu domain's program chains in 15 bits.
    static constexpr int kMaxMenus = 32767;
    static constexpr int kMaxMenuVobSectors = 0x80000;  // 1 GiB

    CDVDManager() { Reset(); }
    virtual ~CDVDManager() { Reset(); }

    // Settings.
    int SetTempFolder(LPCWSTR folder);
    int SetProdFolder(LPCWSTR folder);
    static int FolderExists(LPCWSTR path);
    void SetTVSystem(int value) { m_tvSystem = value == 0 || value == 1 ? value : 0; }
    int GetTVSystem() const { return m_tvSystem; }
    void SetLanguageType(int value) { m_languageType = value == 1 || value == 2 ? value : 1; }
    WORD GetLanguageCode() const { return m_languageType == 2 ? 0x656E : 0x6A70; }
    void SetLayerBlockCount(int count) { m_layerBlockCount = count; }
    int GetLayerBlockCount() const { return m_layerBlockCount; }
    void SetLayerBoundary(CDVDTitle* title, CDVDChapter* point);
    int SetFirstPlay(CDVDTitle* title);
    CDVDTitle* GetFirstPlay() const { return m_firstPlay; }
    int SetTitleMenu(vtsauthor::CDVDMenu* menu);
    vtsauthor::CDVDMenu* GetTitleMenu() const { return m_titleMenu; }
    const std::wstring& TempFolder() const { return m_tempFolder; }
    const std::wstring& ProdFolder() const { return m_prodFolder; }
    std::wstring VideoTsFolder() const;

    // Objects.
    CDVDTitle* CreateTitle(int kind);
    vtsauthor::CDVDMenu* CreateMenu();
    CDVDTitle* GetTitle(int index) const;
    vtsauthor::CDVDMenu* GetMenu(int index) const;
    int GetTitleCount() const { return static_cast<int>(m_titles.size()); }
    int GetMenuCount() const { return static_cast<int>(m_menus.size()); }
    int GetTitleNumber(const CObjectBase* title) const;
    int GetMenuNumber(const CObjectBase* menu) const;
    bool OwnsTitle(const CDVDTitle* title) const;
    bool OwnsMenu(const vtsauthor::CDVDMenu* menu) const;
    // Program-chain numbers used by navigation commands.
    int MenuPgcNumber(const CObjectBase* menu) const;
    int MenuButtonProgramNumber(const CObjectBase* menu) const;
    int PlayTitlePgcNumber() const { return 2 * GetMenuCount() + 2; }
    int FirstReturnPgcNumber() const { return 2 * GetMenuCount() + 4; }
    void Reset();

    // Running.
    int Author(AuthoringProgressProc progress, LONG_PTR user);
    int Validate();
    int AuthorVmg();
    int BuildMenuVob(wchar_t* pathBuffer);
    int WriteVmgi(wchar_t* pathBuffer);
    // Builds the video manager's tables in memory from the titles' tables and the menu
    // analysis (WriteVmgi's table step); 0 with the error recorded on failure.
    int BuildVmgi();
    const CVMGI* GetVmgi() const { return m_vmgi.get(); }
    CAnalyzeVOB& MenuAnalysis() { return m_menuAnalysis; }
    void SetMenuVobSectors(int sectors) { m_menuVobSectors = sectors; }
    int GetMenuVobSectors() const { return m_menuVobSectors; }
    // Sectors the layer-break step placed after the video manager.
    void SetVmgPadding(int sectors) { m_vmgPadding = sectors; }
    void DeleteOutputs();

    // Error record: the first code recorded wins.
    void SetError(int code, void* detail);
    void GetError(int* code, void** detail) const;
    int ClearError();
    bool CreatedVideoTs() const { return m_createdVideoTs; }

    // Dual-layer layout.
    int GetLayerSizes(std::vector<int>& before, std::vector<int>& vobs) const;
    int CheckLayerBreak() const;
    // The automatic search: measures the set, lets the title that holds the limit cut a cell
    // there and author itself again, pads the video manager and authors it again.
    int ComputeLayerBreak();
    // Checks the break that the script named through a chapter title's boundary point.
    int CheckLayerBoundary();
    int LayerBreak() const { return m_layerBreak; }
    int GetVmgPadding() const { return m_vmgPadding; }

private:
    int LayerStep();
    // Pads the video manager so that the break ends a 16-sector block.
    void PadLayerBreak(int layerBreak);
    // Sector where title set t's title VOBs begin.
    static int TitleVobStart(const std::vector<int>& before, const std::vector<int>& vobs, int t);
    int FailurePath(int layerCode);
    int DeleteEarlierDisc();
    int BuildMenuLanguageUnit();
    int BuildMenuPgc(CPGCI* pgc, int k);
    int BuildButtonProgram(CPGCI* pgc, int k);
    int BuildFirstPlay(CPGCI* pgc);
    int BuildVtsAttributes();
    int BuildMenuAddressTables();
    int FillVmgiMat();
    int BuildTitleTable();

    std::unique_ptr<CVMGI> m_vmgi;
    CAnalyzeVOB m_menuAnalysis;
    int m_menuVobSectors = 0;
    std::wstring m_tempFolder;
    std::wstring m_prodFolder;
    int m_errorCode = 0;
    void* m_errorDetail = nullptr;
    int m_languageType = 1;
    int m_tvSystem = 0;
    CDVDTitle* m_firstPlay = nullptr;
    vtsauthor::CDVDMenu* m_titleMenu = nullptr;
    bool m_createdVideoTs = false;
    bool m_createdAudioTs = false;
    std::wstring m_vmgVob, m_vmgIfo, m_vmgBup;
    int m_layerBlockCount = -1;
    CDVDTitle* m_boundaryTitle = nullptr;
    CDVDChapter* m_boundaryPoint = nullptr;
    int m_layerBreak = 0;
    int m_vmgPadding = 0;
    std::vector<std::unique_ptr<CDVDTitle>> m_titles;
    std::vector<std::unique_ptr<vtsauthor::CDVDMenu>> m_menus;
};
