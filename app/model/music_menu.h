// Music titles: CDVDMusicMenu, a chain of menu pages of up to 16 songs, and CDVDMusicEntry, one
// song that is both a button of those pages and a one-page menu of its own (song name, album
// line, length and memo texts with next, back and previous marks). On the disc the menu's pages
// are menus, the whole list is one title whose parts are the songs, and each song plays with its
// entry page as a still picture.
#pragma once

#include "app/model/dvd_menu.h"
#include "app/model/music.h"

class CDVDMusicEntry;

// A music title holds at most 99 songs: six full pages of 16 and three on the seventh.
constexpr int kMaxMusicEntries = 99;

class CDVDMusicMenu : public CDVDMenu {
public:
    CDVDMusicMenu();

    // Binds the page under `parent` and prepares it; 0 when the button part fails.
    int Create(CDVDItem* parent, int index, UINT bitmapId) override;
    int CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path) override;
    int StorePage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    int LoadPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                 ProjectFormatCode format) override;
    CDVDMenu* NewContinuationPage() override;
    // The first page with entries takes the music title's number; then the pages and entries.
    int AssignPageNumbers(int check) override;
    // The page's "Menu%d" section with its entries' keys, the next page's sections, and the
    // music title's "Title%d" section.
    int WriteScript(CPrivateProfile* profile, const CString& workFolder) override;

    // Appends a song at the end of the list; null beyond 99 songs or when it cannot be made.
    CDVDMusicEntry* AddMusicEntry(LPCWSTR songPath) override;
    // Capacity 16, one text, the return mark under a parent, kind 2.
    void PreparePage();
    // The number of the page in its chain, from 0.
    int GetPageIndex();
};

class CDVDMusicEntry : public CDVDMenu {
public:
    explicit CDVDMusicEntry(LPCWSTR songPath = L"");
    ~CDVDMusicEntry() override;

    int Create(CDVDItem* parent, int index, UINT bitmapId) override;
    int CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path) override;
    int StorePage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    int LoadPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                 ProjectFormatCode format) override;
    // Validate set and the song missing: 5; else the music title's number and an item number.
    int AssignPageNumbers(int check) override;
    int GetNumber() override { return m_nNumber; }
    int GetTitleNumber() override;
    // Page index × 16 + position on the page + 1.
    int GetButtonNumber() override;
    int HasContent() override { return 0; }
    void SetUseMpegAudio(int use) override { m_music.SetUseMpegAudio(use); }
    LONGLONG GetEstimatedSize() override;
    // The page's still and the converted song in `workFolder` ("MUSICENTRY%02d_%02d").
    int BuildMedia(const CString& workFolder, IMediaProgress* progress) override;
    using CDVDMenu::WriteScript;
    // The entry's keys in its title's section; `position` is its 1-based place in the list.
    int WriteScript(CPrivateProfile* profile, const CString& workFolder, int position);

    // Four texts and the marks; answers the included flag (the song file exists).
    int PreparePage();
    // The song's length as "hh : mm : ss".
    CString FormatLength() const;
    CString GetMusicFilePath() const { return m_music.m_strPath; }
    // The page's music operations play the song (the menu base's forms are not virtual: call
    // them on the entry).
    void SetBGMNotifyWindow(HWND window) { m_music.SetNotifyWindow(window); }
    void PlayBGM() { m_music.Play(); }
    void StopBGM() { m_music.Stop(); }
    void HaltBGM() { m_music.Halt(); }
    int OpenBGM() { return m_music.OpenGraph(); }
    void CloseBGM() { m_music.ReleaseGraph(); }
    BOOL HasBGM() const { return TRUE; }
    // The caption style goes to the title object's text and to the album, length and memo
    // texts of the page (an entry page has no buttons; the song name keeps its own style).
    void ApplyTextAttributes(const LOGFONTW& font, BOOL render) override;
    void ApplyTextColor(COLORREF colour, BOOL render) override;
    void ApplyTextAlignment(int alignment, BOOL render) override;
    void ApplyTextShadow(int shadow, BOOL render) override;

    CMusic m_music;       // the song
    CString m_strSongPath;  // the file given at construction

private:
    CDVDMusicMenu* Menu() const;
    template <class Fn>
    void StyleEntryTexts(Fn apply);
};
