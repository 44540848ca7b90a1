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
#include "app/model/music_menu.h"
#include "app/model/slide.h"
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
                                   void* value) override;
    // Appends a new slide show (picture resource 15006) or music menu (15255), each a title of
    // the project; null when it cannot be placed.
    CDVDSlide* AddSlideShow() override;
    CDVDMusicMenu* AddMusicMenu() override;
    // The still-menu media of the chain; the first page then prepares the slide shows standing
    // on every page of it.
    int BuildMedia(const CString& workFolder, IMediaProgress* progress) override;
    // A sub-menu without buttons answers 1 under the check.
    int AssignPageNumbers(int check) override;
    int IsMovieMenuPage() override;
    // The page's "Menu%d" section, the sections its buttons lead to, then the next page's.
    int WriteScript(CPrivateProfile* profile, const CString& workFolder) override;

protected:
    // "type,number,0" of a button by its kind; empty for a kind a menu cannot lead to.
    static CString LinkOf(CDVDButton* button);
    // A slide show (kind 1) or music menu (kind 2) appended and read from its record.
    CDVDButton* LoadTitleChild(CArchive& archive, CString projectFolder, ProjectProgressCallback callback,
                               void* context, ProjectFormatCode format, int kind);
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
    int WriteScript(CPrivateProfile* profile, const CString& workFolder) override;
};
