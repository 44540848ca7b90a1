// The disc objects that own media beyond a plain menu page, as far as the timelines, the
// object preview and the encoding wrappers read them: a page's or title's audio item
// (CMusic), movie titles with their chapter buttons (CDVDChapterMenu, CChapterButton), common
// and music menu pages, music entries and slide shows with their slides. Storing, loading,
// numbering, media building and the editor's operations belong to the full classes.
#pragma once

#include <cstdint>
#include <vector>

#include "app/model/button.h"
#include "app/model/dvd_menu.h"
#include "app/model/music.h"
#include "app/pictures/dib/dib.h"
#include "platform/base/cstring.h"

class CMovieDat;

// A chapter of a movie title: a button of the title's chapter-selection pages.
class CChapterButton : public CDVDButton {
public:
    CChapterButton() { m_nKind = DVDITEM_CHAPTER; }

    // Stores the start time and its frame number (PAL 400,000, NTSC 333,667 units a frame).
    void SetChapterTime(int64_t time, int tvSystem) {
        m_chapterTime = time;
        m_chapterFrame = time / (tvSystem == 1 ? 400000 : 333667);
    }
    CChapterButton* GetNextChapter() const { return static_cast<CChapterButton*>(m_pNext); }
    CChapterButton* GetPrevChapter() const { return static_cast<CChapterButton*>(m_pPrev); }

    int64_t m_chapterTime = 0;  // start in the movie file, 100-ns units
    CString m_strThumbnailPath;
    int64_t m_chapterFrame = 0;
};

// A movie title: its button on the parent menu and the first page of its chapter menu.
class CDVDChapterMenu : public CDVDMenu {
public:
    CDVDChapterMenu() { m_nKind = DVDITEM_MOVIE_SINGLE; }
    ~CDVDChapterMenu() override = default;

    CString GetMovieFilePath() const { return m_strMoviePath; }
    // The title's own audio (empty when none).
    CString GetMusicFilePath() const { return m_music.m_strPath; }
    // The first page of the title (the title itself for its first page).
    CDVDChapterMenu* GetFirstPage() { return m_pFirstPage ? m_pFirstPage : this; }

    // Appends a chapter to the page and to the title's chapter list.
    void AddChapterButton(CChapterButton* chapter) {
        if (!chapter) return;
        CChapterButton* last = GetChapterCount() > 0 ? GetChapter(GetChapterCount() - 1) : nullptr;
        chapter->m_pPrev = last;
        chapter->m_pNext = nullptr;
        if (last) last->m_pNext = chapter;
        AddButton(chapter);
        UpdateTitleKind();
    }
    // The number of chapter buttons over the title's list.
    int GetChapterCount() {
        CDVDChapterMenu* first = GetFirstPage();
        int n = 0;
        for (CDVDButton* b = first->GetButton(0); b; b = b->m_pNext) ++n;
        return n;
    }
    // The chapter at a list position; null past the end.
    CChapterButton* GetChapter(int position) {
        if (position < 0) return nullptr;
        CDVDButton* b = GetFirstPage()->GetButton(0);
        for (int i = 0; b && i < position; ++i) b = b->m_pNext;
        return static_cast<CChapterButton*>(b);
    }
    // Kind 5 with more than one chapter, else 4; answers the chapter count.
    int UpdateTitleKind() {
        const int n = GetChapterCount();
        m_nKind = n > 1 ? DVDITEM_MOVIE_CHAPTERS : DVDITEM_MOVIE_SINGLE;
        return n;
    }

    // The movie edit data of the title. The movie editing layer, above the model, creates it
    // and keeps it alive as long as the title.
    CMovieDat* m_pMovieDat = nullptr;
    CDVDChapterMenu* m_pFirstPage = nullptr;
    CMusic m_music;                  // the title's own audio
    int m_bOwnAudio = 0;             // 1: the own audio replaces the movie's sound
    int m_bAudioFit = 0;
    int m_bStillThumbnail = 0;       // the title button shows a still picture
    int64_t m_motionStart = 0;       // where a moving thumbnail starts, 100-ns units
    int64_t m_itemImageTime = 0;
    CString m_strMoviePath;
    CString m_strThumbnailFile;
    int m_sourceState[16] = {};
};

// An ordinary menu page: it has moving thumbnails when its switch is on and one of its
// buttons is a movie title.
class CDVDCommonMenu : public CDVDMenu {
public:
    // Binds the page under `parent` (null for a root): capacity 6, the caption text, the
    // return mark when it has a parent.
    int Create(CDVDItem* parent, int index, UINT bitmapId) override;
    int StorePage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    int LoadPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                 ProjectFormatCode format) override;
    int LoadDapPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                    ProjectFormatCode format) override;
    CDVDMenu* NewContinuationPage() override;
    // Appends a new sub-menu (picture resource 15007); null when it cannot be placed.
    CDVDMenu* AddSubMenu() override;
    // A sub-menu without buttons answers 1 under the check.
    int AssignPageNumbers(int check) override;
    int IsMovieMenuPage() override;
    // The page's "Menu%d" section, the sections its buttons lead to, then the next page's.
    int WriteMenuScript(CPrivateProfile* profile, const CString& workFolder) override;

protected:
    // PIC, SPU, BGM and the two colours of the page's section.
    int WriteMenuHead(CPrivateProfile* profile, const CString& workFolder, const CString& section);
    // The five keys of button entry n; the link is written as given.
    static int WriteEntry(CPrivateProfile* profile, const CString& section, int n, const RECT& r, LPCWSTR adjacent,
                          const CString& link);
    // "type,number,0" of a button by its kind; empty for a kind a menu cannot lead to.
    static CString LinkOf(CDVDButton* button);
    // Reads one child record of the kind already read; null on a kind this page cannot hold.
    CDVDButton* LoadChild(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                          ProjectFormatCode format, int kind);
    // Fields 2 to 24 of the page record; the button count read.
    int LoadPageFields(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                       ProjectFormatCode format, int& buttons);

public:
    BOOL HasMovingThumbnails() override {
        if (!m_bMotionThumbnail) return FALSE;
        for (int i = 0; i < GetButtonCount(); ++i) {
            const int kind = GetButton(i)->GetKind();
            if (kind == DVDITEM_MOVIE_SINGLE || kind == DVDITEM_MOVIE_CHAPTERS) return TRUE;
        }
        return FALSE;
    }
};

// The root of the secret-title tree: its first button is the secret title; the record keeps
// one button.
class CDVDDummyRootCommonMenu : public CDVDCommonMenu {
public:
    CDVDDummyRootCommonMenu() { SecretTree = 1; }
    int LoadPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                 ProjectFormatCode format) override;
    // The first button, then one invisible button per key of the secret sequence and a last
    // one leading to the disc's normal start.
    int WriteMenuScript(CPrivateProfile* profile, const CString& workFolder) override;
};

// A music menu page; its buttons are music entries.
class CDVDMusicMenu : public CDVDMenu {
public:
    CDVDMusicMenu() { m_nKind = DVDITEM_MUSICMENU; }
};

// One song of a music menu, shown with its own page picture.
class CDVDMusicEntry : public CDVDMenu {
public:
    CDVDMusicEntry() { m_nKind = DVDITEM_MUSICENTRY; }
    CString GetMusicFilePath() const { return m_music.m_strPath; }

    CMusic m_music;  // the song
};

// One slide: its picture file and how the picture is fitted into the frame (0..3).
class CSlideItem {
public:
    CString m_strPath;
    int m_nFitMode = 1;
};

// A slide show.
class CDVDSlide : public CDVDButton {
public:
    CDVDSlide() { m_nKind = DVDITEM_SLIDE; }
    ~CDVDSlide() override {
        for (CSlideItem* s : m_slides) delete s;
    }

    CString GetMusicFilePath() const { return m_music.m_strPath; }
    CSlideItem* GetSlide(int index) const {
        return index >= 0 && index < static_cast<int>(m_slides.size()) ? m_slides[static_cast<size_t>(index)]
                                                                         : nullptr;
    }
    void AddSlide(CSlideItem* slide) {
        if (!slide) return;
        m_slides.push_back(slide);
        SlideCount = static_cast<uint32_t>(m_slides.size());
    }
    // Renders slide `index` into `dib` at 640 × 480; FALSE for a bad index, no bitmap or an
    // unreadable picture.
    BOOL RenderSlide(int index, CDIB* dib, int /*flag*/) const {
        const CSlideItem* slide = GetSlide(index);
        if (!slide || !dib) return FALSE;
        CDIB picture;
        if (!picture.Load(slide->m_strPath)) return FALSE;
        if (picture.GetWidth() != 640 || picture.GetHeight() != 480) picture.Resize(640, 480);
        return picture.CopyTo(dib) && dib->IsValid();
    }

    int32_t SlideTime = 1;      // seconds a slide is shown; 0: spread the music over the slides
    int32_t MusicOn = 0;
    uint32_t SlideCount = 0;
    std::vector<CSlideItem*> m_slides;
    CMusic m_music;
    int32_t CurrentSlide = -1;
};
