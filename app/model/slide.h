// CDVDSlide: the slide-show title of a disc project: an ordered list of slides (CSlideItem),
// each with its caption and fit mode, an optional background music and one time per slide. It
// stands on a menu page as a button. A plain show becomes one encoded still per slide with the
// music beside them; a movie show is rendered into one MPEG movie with a chapter per slide.
#pragma once

#include <cstdint>
#include <vector>

#include "app/model/button.h"
#include "app/model/dvd_menu.h"
#include "app/model/music.h"
#include "app/model/slide_item.h"

struct _IMAGELIST;
typedef _IMAGELIST* HIMAGELIST;

// A plain slide show holds at most this many slides; a movie show's chapters stop there too.
constexpr int kMaxPlainSlides = 99;
constexpr int kMaxSlideChapters = 99;

class CDVDSlide : public CDVDButton {
public:
    CDVDSlide();
    ~CDVDSlide() override;

    // ---- Item and button operations ----
    // TV-system change (old system, new system): the current slide's caption moves to the
    // new system's anchor point and is rendered again.
    void ItemCommand(int command, int value) override;
    int Store(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    int Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
             ProjectFormatCode format) override;
    int LoadDap(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                ProjectFormatCode format) override;
    void Delete() override;
    // The show's "Title%d" section of the authoring script; 1, or 0 at the first failed write.
    int WriteScript(CPrivateProfile* profile) override;
    using CDVDButton::BuildMedia;
    // Stills and background audio (plain) or the movie and its streams (movie) in `workFolder`.
    int BuildMedia(const CString& workFolder, IMediaProgress* progress);
    void SetUseMpegAudio(int use) override;
    int HasContent() override;
    void AssignNumber() override;
    // The numbering with the check: 2 for a show without slides under the check, else 0.
    int AssignNumber(int check);
    int GetButtonNumber() override { return m_nButtonNumber; }
    int SetPicture(LPCWSTR path) override;
    LONGLONG GetEstimatedSize() override;
    int Create(CDVDItem* parent, int index, UINT bitmapId) override;
    int CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path) override;

    // The defaults of a new show (named "Slide Show", kind 1).
    void InitSlideShow();

    // ---- Slides and selection ----
    // Appends a slide for a picture file; its index, or -1 (missing file, plain show full,
    // thumbnail failed).
    int AddSlide(LPCWSTR picturePath);
    // Appends a slide object as it is (the loaders' and timelines' form); the show owns it.
    void AddSlide(CSlideItem* slide);
    int DeleteSlide(int index, BOOL reselect);
    void DeleteSlides(const int* indices, int count);
    int MoveSlide(int from, int to);
    CSlideItem* GetSlide(int index) const;
    void GetSelectedSlides(int* indices, int capacity, int* count) const;
    int SelectSlide(int index, BOOL render);
    void DeselectSlide(int index);
    void DeselectAllSlides();
    int GetButtonPictureSlide() const;
    int SetButtonImageFromSlide(int index);
    BOOL IsWithinSlideLimit() const;

    // ---- Settings of the selected slides ----
    void SetSelectedFitMode(int mode);
    void SetSelectedCaptionFont(const LOGFONTW& font, BOOL redraw);
    void SetSelectedCaptionColor(COLORREF colour, BOOL redraw);
    void SetSelectedCaptionAlignment(int alignment, BOOL redraw);
    void SetSelectedCaptionShadow(int shadow, BOOL redraw);
    void SetSelectedCaptionAnchor(int x, int y, int mode);
    void SetSelectedCaptionText(LPCWSTR text, BOOL all);
    DVDTEXTINFO GetSelectedCaptionInfo() const;
    int GetCurrentFitMode() const;

    // ---- Show settings ----
    BOOL SetMovieSlideShow(BOOL movie);
    int SetBGMFile(const CString& path) { return m_music.SetFile(path); }
    CString GetMusicFilePath() const { return m_music.m_strPath; }

    // ---- Pictures ----
    // The slide drawn at 640 × 480 with its fit mode and caption; FALSE for a bad index, no
    // target or an unreadable picture. The third value is not used.
    BOOL RenderSlide(int index, CDIB* target, int unused = 0) const;
    BOOL MakeThumbnail(CSlideItem* slide);
    BOOL RefreshSlideThumbnail(int index);
    int RefreshMissingSlides();
    BOOL SaveThumbnailsToFiles();
    void DrawSlideThumbnail(int index, HDC dc, const RECT& destination, const RECT& source) const;
    HIMAGELIST CreateSlideDragImage(HDC dc, int index) const;
    const CDIB* GetPreviewImage() const { return m_preview.IsValid() ? &m_preview : nullptr; }
    void DrawSafeArea(HDC dc) const;
    CString MakeTempThumbnailPath() const;

    // ---- Chapters of a movie show ----
    int GetChapterCount() const;
    long GetChapterFrame(int index) const;

    // The caption anchor point of an anchor mode on the standard's caption area (a system that
    // is neither NTSC nor PAL places as PAL); (0, 0) for the modes without one.
    static POINT AnchorPoint(CTVStandard standard, int mode);

    // Fields in declaration order.
    int32_t SlideTime = 1;   // seconds a slide is shown; 0: the music spread over the slides
    int32_t MusicOn = 0;
    uint32_t SlideCount = 0;
    std::vector<CSlideItem*> m_slides;
    CMusic m_music;
    int32_t CurrentSlide = -1;
    CDIB m_preview;
    CDIB m_frameMarked;
    CDIB m_frame;
    CDIB m_frameSelectedMarked;
    CDIB m_frameSelected;
    CDVDText* m_pCaptionRenderer = nullptr;
    int DefaultFitMode = 1;
    CString PreparedMusicFile;
    int m_nButtonNumber = 1;
    LOGFONTW DefaultCaptionFont{};
    int MovieMode = 0;
    CString m_strMovieFile;
    CString m_strMovieVideoFile;
    CString m_strMovieAudioFile;
    CString m_strChapterInfoFile;

    // A project save around the shows' Store. The thumbnails of the save are named after the
    // project's file ("<file title>_SLIDE<n>_<i>.tmp"), so that two projects in one folder never
    // share them; without a project file (and outside a save) the names are "SLIDE<n>_<i>.tmp",
    // as older project files have them (a loaded project reads whatever name its file holds).
    // The thumbnails the shows write in between are noted, and at the end every other thumbnail
    // of this project's own names in the project's TBNAIL folder, left over from an earlier save,
    // is removed; names of another project (or the older shared ones) stay. With `saved` FALSE
    // (the save failed) nothing is removed.
    static void BeginThumbnailSave(const CString& projectFile);
    static void EndThumbnailSave(const CString& projectFolder, BOOL saved);
    // The name of a slide thumbnail any save writes (of any project, or the older form).
    static BOOL IsThumbnailName(const CString& name);

private:
    DVDTEXTINFO DefaultCaption() const;
    // A new slide of the picture: the default caption with the file's title as its text, at
    // the caption anchor of the TV system, a fresh temporary thumbnail path and the default fit.
    CSlideItem* NewSlideItem(const CString& picturePath, CTVStandard standard) const;
    void LoadFrames();
    void RerenderIfCurrentSelected(BOOL redraw);
    // Drops a slide that `Load` or `LoadDap` cannot keep and corrects the indices after it.
    void DropMissingSlide(const CString& path, int kept, int* current, int* buttonSlide);
    int BuildPlainMedia(const CString& folder, IMediaProgress* progress);
    int BuildMovieMedia(const CString& folder, IMediaProgress* progress);
    int BuildBackgroundAudio(const CString& folder, IMediaProgress* progress);
    CString WorkPath(const CString& folder, LPCWSTR pattern, int slide = -1) const;
};
