// Titles: each becomes one video title set. The base fixes the authoring order (multiplex,
// then analyse and write the IFO); the kinds supply their own steps and data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vtsauthor/authoring/object_base.h"
#include "vtsauthor/ifo/analyze_vob.h"
#include "vtsauthor/ifo/ifo_tables.h"
#include "vtsauthor/ifo/media_param.h"
#include "vtsauthor/menu/highlight.h"
#include "vtsauthor/vtsauthor.h"

class CDVDManager;
namespace vtsauthor {
class CDVDMenu;
}

class CDVDTitle : public CObjectBase {
public:
    CDVDTitle() = default;
    ~CDVDTitle() override = default;
    int GetKind() const override { return kKindTitle; }

    virtual int Author();
    int SetNextTitle(CDVDTitle* title);
    CDVDTitle* GetNextTitle() const { return m_next; }
    int SetRootMenu(vtsauthor::CDVDMenu* menu);
    vtsauthor::CDVDMenu* GetRootMenu() const { return m_rootMenu; }
    void SetUserOperation(DWORD value) { m_userOperations = value; }
    DWORD GetUserOperation() const { return m_userOperations; }
    virtual int Validate() { return 0; }
    virtual int Multiplex(wchar_t* progressText) {
        (void)progressText;
        return 0;
    }
    virtual int Analyze() { return 0; }
    virtual int BuildVtsInformation(wchar_t* progressText) {
        (void)progressText;
        return 0;
    }
    virtual int DeleteOutputs();

    void SetManager(CDVDManager* manager) { m_manager = manager; }
    CDVDManager* GetManager() const { return m_manager; }
    const std::vector<std::wstring>& VobFiles() const { return m_vobFiles; }

    // The title set's media attributes, its VOB analysis and its information tables.
    CMediaParam& Media() { return m_media; }
    const CMediaParam& Media() const { return m_media; }
    CAnalyzeVOB& Analysis() { return m_analysis; }
    const CAnalyzeVOB& Analysis() const { return m_analysis; }
    CVTSI* GetVtsi() const { return m_vtsi.get(); }
    // Replaces the information tables by an empty set.
    CVTSI* CreateVtsi();
    // Parts of title: pictures, chapters or music pages.
    virtual int GetPartOfTitleCount() const { return 0; }
    // Fills the management table of the title set from the other tables, the media
    // attributes and the analysed VOB size; 0 for an audio coding above 3.
    int FillVtsiMat();
    // Presentation interval of the produced video (90 kHz) and the sectors of all VOB files.
    DWORD GetStartPtm() const { return m_startPtm; }
    DWORD GetEndPtm() const { return m_endPtm; }
    int GetTotalSectors() const { return m_totalSectors; }
    const std::wstring& IfoPath() const { return m_ifoPath; }
    const std::wstring& BupPath() const { return m_bupPath; }

protected:
    virtual int StageCode() const { return 0; }
    // The analyser's progress callback: 0 when the user cancelled.
    static int AnalyzeProgress(int percent, void* title);
    // Scans the title's VOB files and takes its presentation interval, media attributes (with
    // the audio ones when `audio`) and sector count from them; 0 when a file is missing, a
    // probe failed or the attributes are not valid.
    int AnalyzeVobFiles(bool audio);
    // Writes VTS_nn_0.IFO and its BUP copy: analysis, the tables in their order, the files.
    // The kind supplies the title program chain through BuildTitlePgc.
    int WriteVtsInformation(wchar_t* progressText);
    virtual int BuildTitlePgc(CPGCI* pgc) {
        (void)pgc;
        return 0;
    }
    // The part-of-title entries (program k of PGC 1 for every part k). A music title has a
    // program chain per page and builds its own tables.
    virtual int BuildPartOfTitleTable();
    virtual int BuildTitlePgcTable();
    int BuildMenuPgcTable();
    virtual int BuildTimeMap();
    // One time map over `cells` playing from `start` to `end` (90 kHz): the time unit, an
    // entry (the VOBU's first sector) each unit, the last entry of every cell marked.
    static void FillTimeMap(CVTS_TMAP* map, uint32_t start, uint32_t end, bool pal,
                            const std::vector<const CCellParam*>& cells);
    virtual int BuildCellAddressTable();
    virtual int BuildVobuAddressMap();
    // The title set's VOB files renamed VTS_nn_k.VOB are deleted for k = 1 to 9.
    void DeleteTitleVobs(int number) const;
    // The general information every title program chain shares: times, operations, palette
    // and the offsets of its tables.
    void FinishTitlePgc(CPGCI* pgc, bool audio, bool subpicture) const;
    // The post-commands that leave the title: the next title, or back to the menus.
    int AddTitleExitCommands(CPGCI* pgc) const;
    // One cell's playback entry from the analyser's cell (VOB 1, cell n); 0 when missing.
    int AddTitleCell(CPGCI* pgc, int n, DWORD categoryBits, BYTE stillTime) const;
    // Percent of the current step mapped into the title's span, then reported.
    int ReportStepPercent(int percent);
    // The multiplexer's progress callback: the title handed to it reports the percentage;
    // 2 stops the run when the user cancelled.
    static int MuxProgress(int stage, int percent, void* title);
    // Moves the multiplexer's output parts to VTS_nn_k.VOB in the VIDEO_TS folder and lists
    // them; deletes them and records the multiplexing error when the run failed.
    int TakeMuxParts(int muxResult, int number);

    DWORD m_userOperations = 0x80000000u;  // "none named by the script"
    CDVDManager* m_manager = nullptr;
    std::vector<std::wstring> m_vobFiles;
    std::wstring m_ifoPath;
    std::wstring m_bupPath;
    CDVDTitle* m_next = nullptr;
    vtsauthor::CDVDMenu* m_rootMenu = nullptr;
    double m_scale = 0.0;
    double m_offset = 0.0;
    CMediaParam m_media;
    DWORD m_startPtm = 0;
    DWORD m_endPtm = 0;
    int m_totalSectors = 0;
    CAnalyzeVOB m_analysis;
    std::unique_ptr<CVTSI> m_vtsi;
};

class CDVDTitleChapter : public CDVDTitle {
public:
    static constexpr int kMaxPoints = 99;

    int GetKind() const override { return kKindChapterTitle; }
    int SetVideoFile(const std::wstring& path);
    int SetAudioFile(const std::wstring& path);
    int SetTimingFile(const std::wstring& path);
    CDVDChapter* AddPoint(int frame, int bits);
    int GetPointCount() const { return static_cast<int>(m_points.size()); }
    CDVDChapter* GetPoint(int i) const;
    int IndexOfPoint(const CDVDChapter* point) const;
    int GetChapterCount() const;
    CDVDChapter* GetChapter(int n) const;
    int IndexOfChapter(const CDVDChapter* point) const;
    CDVDChapter* MarkLayerBoundary(int n);
    int Validate() override;
    int Multiplex(wchar_t* progressText) override;
    int Analyze() override;
    int BuildVtsInformation(wchar_t* progressText) override;
    int GetPartOfTitleCount() const override { return GetChapterCount(); }

    const std::wstring& VideoFile() const { return m_video; }
    const std::wstring& AudioFile() const { return m_audio; }
    const std::wstring& TimingFile() const { return m_timing; }

protected:
    int StageCode() const override { return 3; }
    int BuildTitlePgc(CPGCI* pgc) override;

private:
    std::wstring m_video;
    std::wstring m_audio;
    std::wstring m_timing;
    std::vector<std::unique_ptr<CDVDChapter>> m_points;
};

namespace vtsauthor {
class CDVDSlide : public CObjectBase {
public:
    int GetKind() const override { return kKindSlide; }
    std::wstring path;
};
}  // namespace vtsauthor

class CDVDTitleSlide : public CDVDTitle {
public:
    static constexpr int kMaxPictures = 99;

    int GetKind() const override { return kKindSlideTitle; }
    int SetMusicFile(const std::wstring& path);
    int SetPTime(int seconds);
    int GetPTime() const { return m_pTime; }
    int AddPicture(const std::wstring& path);
    int GetPictureCount() const { return static_cast<int>(m_pictures.size()); }
    int SetLayerBreak(int index, int offset);
    bool IsLayerBreakPicture(int i) const;
    int GetLayerBreakOffset(int i) const;
    // Cells of picture i: two when the layer break splits it, else one.
    int GetPictureCellCount(int i) const;
    const std::wstring& MusicFile() const { return m_music; }
    int Validate() override;
    int Multiplex(wchar_t* progressText) override;
    int Analyze() override;
    int BuildVtsInformation(wchar_t* progressText) override;
    int GetPartOfTitleCount() const override { return GetPictureCount(); }

protected:
    int StageCode() const override { return 2; }
    int BuildTitlePgc(CPGCI* pgc) override;

private:
    std::wstring m_music;
    int m_pTime = 1;
    std::vector<std::unique_ptr<vtsauthor::CDVDSlide>> m_pictures;
    int m_layerBreakIndex = -1;
    int m_layerBreakOffset = -1;
};

class CDVDTitleMusic;

class CDVDButtonMusic : public vtsauthor::CDVDButton {
public:
    explicit CDVDButtonMusic(int type) : m_type(type) {}
    int GetType() const { return m_type; }

private:
    int m_type = -1;  // 0 Next, 1 Previous, 2 Back
};

// The multiplexer's progress as a music page reports it: percent 0..100; 0 stops the run.
typedef int (*MusicPageProgressProc)(int percent);

class CDVDMusic : public CObjectBase {
public:
    static constexpr int kMaxButtons = 3;
    // Where a page stands in its title.
    enum Position { kFirstPage = 0, kMiddlePage = 1, kLastPage = 2 };

    CDVDMusic(std::wstring bgm, std::wstring picture, std::wstring mask, CDVDTitleMusic* owner)
        : m_bgm(std::move(bgm)), m_picture(std::move(picture)), m_mask(std::move(mask)), m_owner(owner) {}
    ~CDVDMusic() override { DeleteOutputs(); }
    int GetKind() const override { return kKindMusic; }
    CDVDButtonMusic* AddButton(int type);
    int GetButtonCount() const { return static_cast<int>(m_buttons.size()); }
    CDVDButtonMusic* GetButton(int i) const;
    int GetButtonIndex(const vtsauthor::CDVDButton* button) const;
    int SetSplitFrame(int frame) {
        m_splitFrame = frame;
        return 1;
    }
    int GetSplitFrame() const { return m_splitFrame; }
    CDVDTitleMusic* Owner() const { return m_owner; }
    int ComputeAdjacentButtons();
    // The highlight record of the page's buttons for its position in the title.
    void FillHighlight(vtsauthor::HighlightRecord& record, int position) const;
    // Multiplexes the page into its VOB file(s) and analyses them.
    int Author(int vobId, int cellId, int position, MusicPageProgressProc progress);
    int AnalyzeVOB();
    int DeleteOutputs();
    // Forgets the VOB files without deleting them (the title took them over).
    void ReleaseOutputs() { m_vobFiles.clear(); }
    const std::vector<std::wstring>& VobFiles() const { return m_vobFiles; }
    int VOBSize() const { return m_vobSize; }
    const CMediaParam& Media() const { return m_media; }
    const std::wstring& BGMPath() const { return m_bgm; }
    const std::wstring& PicturePath() const { return m_picture; }
    const std::wstring& MaskPath() const { return m_mask; }

private:
    static int MuxProgress(int stage, int percent, void* page);

    std::wstring m_bgm, m_picture, m_mask;
    CDVDTitleMusic* m_owner;
    std::vector<std::unique_ptr<CDVDButtonMusic>> m_buttons;
    std::vector<std::wstring> m_vobFiles;
    int m_vobSize = 0;
    CMediaParam m_media;
    int m_splitFrame = -1;
};

class CDVDTitleMusic : public CDVDTitle {
public:
    static constexpr int kMaxPages = 99;

    int GetKind() const override { return kKindMusicTitle; }
    CDVDMusic* AddPage(const std::wstring& bgm, const std::wstring& picture, const std::wstring& mask);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CDVDMusic* GetPage(int i) const;
    CDVDButtonMusic* AddPageButton(int page, int type);
    int SetColor(const BYTE* colour, int selection, int set);
    int GetColor(BYTE* colour, int selection, int set) const;
    int SetPageSplitFrame(int page, int frame);
    int PageHasSplit(int page) const;
    int Validate() override;
    int Multiplex(wchar_t* progressText) override;
    int Analyze() override;
    int BuildVtsInformation(wchar_t* progressText) override;
    int DeleteOutputs() override;
    int GetPartOfTitleCount() const override { return GetPageCount(); }
    int IndexOfPage(const CDVDMusic* page) const;
    // Cells of page k (0-based) as the analysis found them: VOB id k + 1, cells 1 and up.
    int GetPageCellCount(int page) const;

protected:
    int StageCode() const override { return 4; }
    int BuildPartOfTitleTable() override;
    int BuildTitlePgcTable() override;
    int BuildTimeMap() override;
    int BuildCellAddressTable() override;
    int BuildVobuAddressMap() override;
    // The program chain of page s (0-based).
    int BuildPagePgc(CPGCI* pgc, int s);
    static int PageProgress(int percent);

private:
    std::vector<std::unique_ptr<CDVDMusic>> m_pages;
    DWORD m_selection[3] = {};
    DWORD m_action[3] = {};
};
