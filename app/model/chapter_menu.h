// CDVDChapterMenu: a movie title of the disc. It is at once the title's button on its parent
// menu and the first page of the title's chapter-selection menu, whose buttons are the title's
// chapters (CChapterButton); further pages are chained behind it. The title keeps what the user
// decided about its movie (trim range, picture fit, field order, image filters), an own music
// that can replace the movie's sound, the analysis of its source streams, and the work files it
// made. It prepares its streams for authoring, writes its script sections and its records.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/model/chapter_button.h"
#include "app/model/dvd_menu.h"
#include "app/model/music.h"

class CMovieDat;
class CDVDChapterMenu;

// What the project keeps of a title's movie edit: the source's length, the trim range, the
// display mode, the field order, the raw image-filter records and two values kept with them.
// The movie editing layer works on these values while the title is edited.
struct MovieEditValues {
    int64_t duration = 0;   // 100-ns units
    int64_t inPoint = 0;
    int64_t outPoint = 0;
    int64_t timeValue = 0;  // non-zero makes the title re-encode
    int32_t extraValue = 0;
    int displayMode = 0;    // 0..3
    int fieldOrder = 0;     // 0 top field first, 1 bottom field first
    std::vector<std::vector<BYTE>> filters;  // 2612-byte image-filter records
    // Fades at the start and end and their transition kind (0 fade .. 5 random bars). The
    // page record has no place for them: the project file keeps them in a block after its
    // body, which earlier readers never reach.
    int fadeIn = 0;
    int fadeOut = 0;
    int transition = 0;
    int accepted = 0;       // the source was found and has a video stream
    int videoWidth = 0, videoHeight = 0;

    // The trim range cuts the source: it starts after the source's start or ends before its
    // end. A range that reaches the end or past it (the preview's length of a file can be a
    // little longer than its video stream's) keeps the whole source.
    bool IsTrimmed() const { return inPoint > 0 || outPoint < duration; }
    // A record whose 32-bit word at byte 512 is not 0 changes the picture.
    bool HasActiveFilter() const;
};

// The analysis of a title's source streams.
struct TitleStreamState {
    int fileType = 0;  // GetDVDFileType of the movie
    int videoCompliant = 0;
    int videoNeedsEncode = 0;
    MEDIA_STREAM_INFO video{};
    int audioCount = 0;
    int audioCompliant = 0;
    int audioNeedsConversion = 0;
    MEDIA_STREAM_INFO audio{};
};

// Encoding a movie title needs; the program installs the implementation (the editing
// timelines and the encoders live above this library). Each answers 1 or 0.
class ITitleEncoder {
public:
    virtual ~ITitleEncoder() = default;
    // The title's edited video (trim, filters, display mode) as MPEG-2 video at the project's
    // quality preset and TV system.
    virtual int EncodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode, const CString& videoPath,
                                    IMediaProgress* progress) = 0;
    // The same with the encoder's picture format chosen from the source's size.
    virtual int ReencodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode, int width, int height,
                                      const CString& videoPath, IMediaProgress* progress) = 0;
    // The title's edited sound (the movie's or the own music) as LPCM (`mpegAudio` 0) or
    // MPEG-1 Layer II (1).
    virtual int EncodeTimelineAudio(CDVDChapterMenu* title, const CString& audioPath, int mpegAudio,
                                    IMediaProgress* progress) = 0;
    // A media file's sound converted as it is.
    virtual int ConvertAudioFile(const CString& mediaPath, const CString& audioPath, int mpegAudio,
                                 IMediaProgress* progress) = 0;
    // The title's encodes are over; whatever was built for them can go.
    virtual void ReleaseTitle(CDVDChapterMenu* /*title*/) {}

    // An audio encode made ready on the calling thread to run on another one while the video
    // encodes; it answers 1 or 0 as the call it stands for, and its progress goes to the
    // interface it is given. An empty job: this encoder runs the sound only through the calls
    // above, after the video.
    using AudioJob = std::function<int(IMediaProgress*)>;
    // EncodeTimelineAudio as such a job.
    virtual AudioJob PrepareTimelineAudio(CDVDChapterMenu* /*title*/, const CString& /*audioPath*/,
                                          int /*mpegAudio*/) {
        return {};
    }
    // ConvertAudioFile as such a job.
    virtual AudioJob PrepareAudioFile(const CString& /*mediaPath*/, const CString& /*audioPath*/,
                                      int /*mpegAudio*/) {
        return {};
    }
};

// The preview the movie editing windows show of a title; the program installs the
// implementation beside the title encoder.
class ITitlePreview {
public:
    virtual ~ITitlePreview() = default;
    // Sets the preview timeline and playback graph of the title's movie edit data up again
    // (the TV system it was built for changed); 1 when the edit data holds no preview or the
    // new one is built, 0 when building it fails.
    virtual int ResetPreview(CDVDChapterMenu* title) = 0;
};

constexpr int kChapterMenuCapacity = 6;

// Whether a file can become a movie title: one of the movie extensions, or, for a file that is
// not of the picture or sound kinds, a video stream of a known length that the media detector
// decodes (the MP4, MOV and MKV files of phones and cameras). Their video is re-encoded when
// the disc is built, as any source that may not go onto the disc as it is.
BOOL IsMovieSource(LPCWSTR path);

class CDVDChapterMenu : public CDVDMenu {
public:
    explicit CDVDChapterMenu(LPCWSTR moviePath = nullptr);
    ~CDVDChapterMenu() override;

    // The title encoder installed by the program (null: titles that need encoding fail).
    static ITitleEncoder* s_pTitleEncoder;
    // The title preview installed by the program (null: no preview is ever shown).
    static ITitlePreview* s_pTitlePreview;

    // An editor action (the TV system changed): the title's preview is set up again.
    void ItemCommand(int command, int value) override;
    // ItemCommand's work: 0 when the preview the title shows cannot be set up again, else 1.
    int ResetPreview();

    // ---- Items and buttons ----
    // Reads the chain of page records; continuation pages carry their kind and movie path.
    int Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
             ProjectFormatCode format) override;
    // A movie title cannot come from a .dap archive.
    int LoadDap(CArchive&, CString, ProjectProgressCallback, void*, ProjectFormatCode) override { return 0; }
    // Kind 4: the title number; kind 5: the page's menu number; -1 otherwise.
    int GetNumber() override;
    int SetPicture(LPCWSTR path) override;
    LONGLONG GetEstimatedSize() override;
    int CreateWithPicture(CDVDItem* parent, int index, LPCWSTR moviePath) override;
    int StorePage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    int LoadPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                 ProjectFormatCode format) override;
    int LoadDapPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                    ProjectFormatCode format) override;
    CDVDMenu* NewContinuationPage() override;
    int AssignPageNumbers(int check) override;
    // The title's streams (and a kind-5 title's chapter-menu pages) into the work folder.
    int BuildMedia(const CString& workFolder, IMediaProgress* progress) override;
    // The "Menu%d" sections of a kind-5 title's pages and the "Title%d" section.
    int WriteScript(CPrivateProfile* profile, const CString& workFolder) override;
    // A title record of a parent's page (or the opening movie, parent null) after its kind:
    // the movie path, then the page chain. The title is placed on the parent; null on a
    // damaged record.
    static CDVDChapterMenu* LoadTitle(CDVDMenu* parent, int kind, CArchive& archive, CString projectFolder,
                                      ProjectProgressCallback callback, void* context, ProjectFormatCode format);
    // The older title description: picture, trim range, thumbnail time, caption.
    int LoadExtra(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                  ProjectFormatCode format, const CString& pictureName, const CString& caption);

    // ---- The movie ----
    // Binds the title under `parent` with its template picture; 1 or 0.
    int CreateForMovie(CDVDItem* parent, int index, LPCWSTR moviePath, UINT bitmapId);
    // A new source: the thumbnails are made anew, then the streams are analysed.
    int ReplaceMovie(LPCWSTR moviePath);
    // Stores the path, reads the source's length and size, and sets the page up (capacity 6,
    // the return mark under a parent, text 0 named after the file); kind 4.
    void SetMovieFile(LPCWSTR moviePath);
    // The analysis of the source streams; 0 for no path and for a program stream without video.
    int CheckStreams();
    // The encoding flags after a change of trim, filters or own music; answers the video flag.
    int UpdateSourceState();
    // 1 when building the disc encodes the title's video anew: a source that may not go onto
    // the disc as it is, an edit that changes the picture (the flags UpdateSourceState keeps),
    // or the project's re-encode-all option. The build decides by it; whatever shows the
    // user that decision asks it too.
    int ReencodesVideo();
    CString GetMovieFilePath() const { return GetFirstPageConst()->m_strMoviePath; }
    CString GetMusicFilePath() const { return GetFirstPageConst()->m_music.m_strPath; }
    int SetMusicFile(LPCWSTR path) { return GetFirstPage()->m_music.SetFile(path ? path : L""); }
    CString GetThumbnailSource() const { return m_strThumbnailSource; }
    void SetThumbnailSource(LPCWSTR path) { m_strThumbnailSource = path ? path : L""; }

    // ---- Chapters (one list over all pages, 6 to a page) ----
    CDVDChapterMenu* GetFirstPage() { return static_cast<CDVDChapterMenu*>(GetFirstPageOfChain()); }
    const CDVDChapterMenu* GetFirstPageConst() const {
        return m_pChainFirst ? static_cast<const CDVDChapterMenu*>(m_pChainFirst) : this;
    }
    int GetChapterCount();
    int GetChapterIndex(CDVDButton* button);
    CChapterButton* GetChapter(int position);
    // A chapter at `time` inserted at list `position`; its picture is the title's thumbnail at
    // position 0, else a frame grab at the chapter's time. Null when it cannot be made.
    CChapterButton* AddChapter(int64_t time, int position);
    // A chapter with the given picture, time and frame number appended to this page.
    CChapterButton* AppendChapterButton(LPCWSTR picturePath, int64_t time, int64_t frame);
    // Appends an existing chapter to the page.
    void AddChapterButton(CChapterButton* chapter);
    // Where a chapter at `time` may go: more than 0.4 s from its neighbours, the last one more
    // than 1 s before the out point; -1 when nowhere.
    int FindChapterInsertIndex(int64_t time);
    // Kind 5 with more than one chapter, else 4; answers the chapter count.
    int UpdateTitleKind();
    // "Chapter%d" on every chapter the user did not name, in list order.
    void RenumberChapters();

    // ---- Work files and thumbnails ----
    void AddWorkFile(const CString& path) { GetFirstPage()->m_workFiles.push_back(path); }
    const std::vector<CString>& GetWorkFiles() { return GetFirstPage()->m_workFiles; }
    int UpdateThumbnailFile(int force);
    void ReloadThumbnail();
    // A new, unused name for a thumbnail work file in the settings' work folder.
    static CString MakeThumbnailName();
    // Saves the frame of the movie at `time` as a BMP of the source's size; 1 or 0.
    int SaveFrameBitmap(int64_t time, const CString& path);

    // The project's state of the title (first page).
    CMovieDat* m_pMovieDat = nullptr;  // the movie layer's edit object, when it made one
    MovieEditValues m_edit;
    CMusic m_music;                  // the title's own audio
    int m_bOwnAudio = 0;             // 1: the own audio replaces the movie's sound
    int m_bAudioFit = 0;
    int m_bStillThumbnail = 0;       // the title button shows a still picture
    int64_t m_motionStart = 0;       // where a moving thumbnail starts, 100-ns units
    CString m_strMoviePath;
    CString m_strThumbnailFile;
    CDIB m_thumbnailDib;
    CString m_strThumbnailSource;
    int64_t m_itemImageTime = 0;     // the title picture's frame time, 100-ns units
    int m_bPoster = 0;
    int m_bThumbnailMade = 0;
    int m_bPictureChosen = 0;
    std::vector<CString> m_workFiles;
    CString m_strVideoOutput, m_strAudioOutput, m_strSyncFile;
    int m_nHasAudio = 1;
    TitleStreamState m_streams;

protected:
    // The streams of the title (first page) per the decisions of media preparation.
    int BuildTitleMedia(const CString& workFolder, IMediaProgress* progress);
    int WritePageSections(CPrivateProfile* profile, const CString& workFolder);
    int WriteTitleSection(CPrivateProfile* profile);
};
