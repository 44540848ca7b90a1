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
#include "app/model/chapter_menu.h"
#include "app/model/music.h"
#include "app/pictures/dib/dib.h"
#include "platform/base/cstring.h"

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
    // Appends a movie title for the file (its field order checked unless told to skip it); a
    // missing file is reported and gives a placeholder title. Null when it cannot be placed.
    CDVDChapterMenu* AddMovieTitle(LPCWSTR path, BOOL skipFieldCheck, int (*callback)(int percent, void* user),
                                   void* value);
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
