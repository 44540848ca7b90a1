// CDVDMenu: a menu page of the disc project and the base of every menu and of every title
// with a menu of its own. A menu is a chain of pages: when more buttons are added than a page
// holds, a continuation page of the same class is grown behind it. The buttons of all pages of
// a chain form one doubly linked list (CDVDButton's next and previous links); each page keeps
// its own stretch of it in order. A page is also a button: a menu's first page stands as the
// menu's button on its parent menu.
#pragma once

#include <vector>

#include "app/model/button.h"
#include "app/model/item.h"
#include "app/model/music.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/model_ids.h"

class CDVDText;
class CDVDSlide;
class CDVDChapterMenu;
class CDVDMusicMenu;
class CDVDMusicEntry;
class CDVDObject;

// The writer dialog's part that media building talks to: its two status lines and its
// lower progress bar. The dialog implements it; a zero answer from SetSubProgress asks to stop.
class IMediaProgress {
public:
    virtual ~IMediaProgress() = default;
    virtual void SetStatusText(const CString& text) = 0;
    virtual void SetSubStatusText(const CString& text) = 0;
    virtual BOOL SetSubProgress(int percent) = 0;
    // The upper bar, moved by the encoders' progress; a zero answer asks to stop.
    virtual BOOL SetProgress(int /*percent*/) { return TRUE; }
};

// Encoding that menu pages need for their media; the program installs the implementation
// (the encoders live above this library). Each answers 1 or 0.
class IMenuEncoder {
public:
    virtual ~IMenuEncoder() = default;
    // Encodes a still picture (a 720 × 480 or 720 × 576 BMP) into an MPEG-2 video file.
    virtual int EncodeStill(const CString& bitmapPath, const CString& videoPath, IMediaProgress* progress) = 0;
    // Converts the page's music into LPCM (`mpegAudio` 0) or MPEG-1 Layer II (1).
    virtual int EncodeAudio(CDVDMenu* page, const CString& audioPath, int mpegAudio, IMediaProgress* progress) = 0;
    // Encodes a moving menu page (its rendered picture with the buttons' moving thumbnails)
    // into an MPEG-2 video file.
    virtual int EncodeMenuVideo(CDVDMenu* /*page*/, const CString& /*videoPath*/, IMediaProgress* /*progress*/) {
        return 0;
    }
    // The audio of a slide show's timeline (its music fitted to the slides) as LPCM
    // (`mpegAudio` 0) or MPEG-1 Layer II (1).
    virtual int EncodeSlideShowAudio(CDVDSlide* /*show*/, const CString& /*audioPath*/, int /*mpegAudio*/,
                                     IMediaProgress* /*progress*/) {
        return 0;
    }
    // An audio file (a song of a music title) converted into LPCM (`mpegAudio` 0) or MPEG-1
    // Layer II (1).
    virtual int ConvertAudioFile(const CString& /*source*/, const CString& /*audioPath*/, int /*mpegAudio*/,
                                 IMediaProgress* /*progress*/) {
        return 0;
    }
};

// A text of the program's string table (empty when the id has none).
CString ModelText(UINT id);

// Buttons a page holds, by menu class.
constexpr int kCommonMenuCapacity = 6;
constexpr int kMusicMenuCapacity = 16;

class CDVDMenu : public CDVDButton {
public:
    CDVDMenu();
    ~CDVDMenu() override;

    // The encoder installed by the program (null: media building fails).
    static IMenuEncoder* s_pEncoder;

    // ---- CDVDItem ----
    // Writes every page of the chain from this one through StorePage.
    int Store(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    // Reads the chain of page records (format codes 3 to 9); 0 on a damaged record.
    int Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
             ProjectFormatCode format) override;
    // Reads one page of an old-format project (codes 0 and 1).
    int LoadDap(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                ProjectFormatCode format) override;
    void ResetReturnTarget() override;
    void ResolveReturnTarget() override;
    RECT GetBoundingRect() override;
    int Render(CDIB* canvas) override;
    // Deletes the pages after this one, this page's buttons, objects and texts, and the page.
    void Delete() override;

    // ---- Page records (the derived classes write and read their own) ----
    virtual int StorePage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context);
    virtual int LoadPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                         ProjectFormatCode format);
    virtual int LoadDapPage(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                            ProjectFormatCode format);
    // A new, created, empty page of this page's class for the chain; null for a class without
    // continuation pages.
    virtual CDVDMenu* NewContinuationPage() { return nullptr; }
    // Numbers every page of the chain (menu numbers, item numbers) and its buttons. With
    // `check` set the first non-zero answer of a page or button is returned.
    virtual int AssignMenuNumbers(int check);
    virtual int AssignPageNumbers(int check);
    int GetNumber() override { return m_nMenuNumber; }
    int GetButtonCount() override { return static_cast<int>(m_buttons.size()); }
    LONGLONG GetEstimatedSize() override;
    // A menu's media and script come with the work folder; the button forms stay reachable.
    using CDVDButton::BuildMedia;
    using CDVDButton::WriteScript;
    // Media of every page of the chain into `workFolder`: a still page's MENU%02d.bmp/.m2v, a
    // moving page's MENU%02d.m2v, and the page's music as AUDIO%02d.pcm or .mp2.
    virtual int BuildMedia(const CString& workFolder, IMediaProgress* progress);
    // A moving menu page (IsMovieMenuPage): MENU%02d.m2v through the encoder's menu video and
    // the music; then the buttons' media and the next page's, whose result is this one's.
    int BuildMovieMenuMedia(const CString& workFolder, IMediaProgress* progress);
    // The page's authoring-script section (none for the base).
    virtual int WriteScript(CPrivateProfile* profile, const CString& workFolder);
    // PIC, SPU (the page's sub-picture bitmap SPU%d.bmp written into the work folder), BGM
    // when the page has audio, and the two colours of the page's "Menu%d" section.
    int WriteMenuHead(CPrivateProfile* profile, const CString& workFolder, const CString& section);
    virtual int IsMovieMenuPage() { return 0; }
    // The hooks through which the editor adds children; a page that cannot hold such a child
    // answers null (the common menus take titles and sub-menus, the music menus songs).
    virtual CDVDMusicMenu* AddMusicMenu() { return nullptr; }
    virtual CDVDChapterMenu* AddMovieTitle(LPCWSTR /*path*/, BOOL /*skipFieldCheck*/,
                                           int (* /*callback*/)(int percent, void* user), void* /*value*/) {
        return nullptr;
    }
    virtual CDVDSlide* AddSlideShow() { return nullptr; }
    virtual CDVDMenu* AddSubMenu() { return nullptr; }
    virtual CDVDMusicEntry* AddMusicEntry(LPCWSTR /*songPath*/) { return nullptr; }

    // The page's button at `index`; null outside 0..count − 1.
    CDVDButton* GetButton(int index) const;
    // Inserts `button` at `index` (0..count); a full page spills its last button onto the
    // next page, grown when missing. 1, or 0 for a bad index or a page that cannot grow.
    int InsertButton(CDVDButton* button, int index);
    // Unlinks the button from the page and the list without deleting it; the rest of the page
    // moves to the positions for the new count.
    int UnlinkButton(CDVDButton* button);
    // Unlinks the button, pulls buttons back from the pages behind, deletes pages left empty
    // and deletes the button.
    void RemoveButton(CDVDButton* button);
    // Appends a button the page then owns (InsertButton at the end).
    void AddButton(CDVDButton* button);
    CDVDButton* GetDefaultButton() const;
    void SetDefaultButton(CDVDButton* button);
    // The navigation object when it counts under its condition (0 next title, 1 return,
    // 2 previous title, 3 previous page, 4 next page); null otherwise.
    CDVDObject* GetObject(int index) const;
    void SetTextCount(int count);
    CDVDText* GetText(int index) const;
    // Text 0 (the caption) on every page, text n on this page.
    void SetTextAllPages(int index, LPCWSTR text, BOOL render, int value);
    // A plain menu has no moving thumbnails.
    virtual BOOL HasMovingThumbnails() { return FALSE; }
    CString GetMusicFilePath() const { return m_strMusicPath; }
    BOOL HasBGM() const { return m_bBackgroundMusic && !m_strMusicPath.IsEmpty(); }
    int SetBackgroundImage(LPCWSTR path);
    // The sub-picture bitmap of the page's highlights: an 8-bit grey BMP of the project's TV
    // picture (720 × 480 NTSC, 720 × 576 PAL), masks clipped to it. 1 or 0; 0 for a TV system
    // that is neither.
    int WriteSubpictureBitmap(LPCWSTR path);
    void CopyPageSettingsFrom(const CDVDMenu* page);
    CDVDMenu* GetFirstPageOfChain() { return m_pChainFirst ? m_pChainFirst : this; }
    CDVDMenu* GetNextPage() const { return m_pNextPage; }
    CDVDMenu* GetPrevPage() const { return m_pPrevPage; }
    int GetCapacity() const { return m_nCapacity; }

    // A moving menu page, a movie title, or music with a play length of its own.
    int HasContent() override;

    // ---- Background music: the page's music file, probed, and its preview ----
    // Stores the path (and the length, once the file is probed).
    void SetBGMFile(LPCWSTR path);
    void SetBGMNotifyWindow(HWND window);
    // Plays the music when HasBGM.
    void PlayBGM();
    // Stops and rewinds.
    void StopBGM();
    // Stops where it is.
    void HaltBGM();
    // Builds the preview graph; 1 or 0.
    int OpenBGM();
    void CloseBGM();
    // The page's music and every button of the page.
    void SetUseMpegAudio(int use) override;

    // ---- Rendering ----
    // Renders the page canvas (background, the page's selection frame, texts, buttons and
    // the present objects); nothing while the page has no background picture.
    void BuildPageImage() override;
    // Releases the canvas and the texts' rendered pictures.
    void FreePageImage() override;
    // Renders the page and stretches it onto `dc` at (0, 0, 640, 480); an empty canvas asks
    // the model's owner for a template instead. The TV safe area is drawn in XOR while the
    // project shows it and the return targets are not resolved.
    void DrawPage(HDC dc);

    // ---- Buttons, selection and hit tests (canvas coordinates) ----
    // Unlinks the button and inserts it again at `index`; 0 for null or an index outside
    // 0..count − 1.
    int MoveButton(CDVDButton* button, int index);
    // The editor selection: a button, or the page itself for null.
    void SelectButton(CDVDButton* button);
    void DeselectButton();
    CDVDButton* GetSelectedButton() const;
    BOOL IsPageSelected() const { return m_bPageSelected; }
    // The selected navigation object (null clears it).
    void SelectObject(CDVDObject* object);
    CDVDObject* GetSelectedObject() const;
    // A decoration object becomes the selected object (no default button); a button becomes
    // the default button (no selected object); null clears both.
    void SelectItem(CDVDItem* item);
    CDVDButton* HitTestButton(POINT point);
    CDVDObject* HitTestObject(POINT point);
    CDVDText* HitTestText(POINT point);
    // The index of the first text whose rectangle holds the point; 4 when none does.
    int HitTestTextIndex(POINT point);
    // Visible object 0, else 1, else 2, else null.
    CDVDObject* GetFirstNavigationObject() const;
    DVDTEXTINFO GetTitleTextInfo() const { return m_buttonStyle; }
    CDVDButton* GetTitleObject() { return &m_titleObject; }

    // ---- Page settings; the all-pages forms walk the chain from its first page ----
    int SetBackgroundImageAllPages(LPCWSTR path);
    int SetActionColorImage(COLORREF colour, LPCWSTR selectMaskPath);
    int SetActionColorAllPages(COLORREF colour, LPCWSTR selectMaskPath);
    int SetSelectionColorImage(COLORREF colour, LPCWSTR selectMaskPath);
    int SetSelectColorAllPages(COLORREF colour, LPCWSTR selectMaskPath);
    // Shape mask, frame and frame mask.
    int SetFrameImages(LPCWSTR shapeMask, LPCWSTR frame, LPCWSTR frameMask);
    int SetFrameImagesAllPages(LPCWSTR shapeMask, LPCWSTR frame, LPCWSTR frameMask);
    // Picture, mask and selection mask of object `index` from files or from bitmap resources.
    int SetObjectImageFiles(int index, LPCWSTR picture, LPCWSTR mask, LPCWSTR selectMask);
    int SetArrowImagesAllPages(int index, LPCWSTR picture, LPCWSTR mask, LPCWSTR selectMask);
    int SetObjectResourceImages(int index, UINT picture, UINT mask, UINT selectMask);
    int SetObjectImagesAllPages(int index, UINT picture, UINT mask, UINT selectMask);
    void SetObjectPosition(int index, int x, int y);
    void MoveObjectAllPages(int index, int x, int y);
    void SetBGMAllPages(LPCWSTR path);
    void SetBGMEnabledAllPages(BOOL enabled);
    void SetBGMLengthAllPages(int seconds);
    void SetTemplateAllPages(int templateIndex, int patternIndex);
    void SetMovieMenuAllPages(int movieMenu);
    // Table entry [row][i] (button i of the layout for row + 1 buttons); the page's buttons
    // move to their entries for its count.
    void SetButtonPosition(int x, int y, int i, int row);
    void SetButtonPositionsAllPages(int x, int y, int i, int row);
    // Caption placement and picture rectangle of the title object and of every button.
    void ApplyButtonStyle(int x, int y, int mode);
    void ApplyButtonStyleAllPages(int x, int y, int mode);
    void ApplyButtonRect(int left, int top, int right, int bottom);
    void ApplyButtonRectAllPages(int left, int top, int right, int bottom);
    // Text n's looks: text 0 on every page, any other on this page only.
    void SetTextAttributesAllPages(int index, const LOGFONTW& font, BOOL render);
    void SetTextColorAllPages(int index, COLORREF colour, BOOL render);
    void SetTextAlignmentAllPages(int index, int alignment, BOOL render);
    void SetTextShadowAllPages(int index, int shadow, BOOL render);
    // The anchor of text n on every page.
    void SetTextPositionAllPages(int index, int x, int y, int mode);
    // The button-caption style: the title object's text and the caption of every button of
    // this page (a page kind may style other texts instead); the Chain forms do it on every
    // page.
    virtual void ApplyTextAttributes(const LOGFONTW& font, BOOL render);
    virtual void ApplyTextColor(COLORREF colour, BOOL render);
    virtual void ApplyTextAlignment(int alignment, BOOL render);
    virtual void ApplyTextShadow(int shadow, BOOL render);
    void ApplyTextAttributesChain(const LOGFONTW& font, BOOL render);
    void ApplyTextColorChain(COLORREF colour, BOOL render);
    void ApplyTextAlignmentChain(int alignment, BOOL render);
    void ApplyTextShadowChain(int shadow, BOOL render);

    CDIB m_picture;              // the rendered page
    BOOL m_bBackgroundMusic = FALSE;
    BOOL m_bMotionThumbnail = FALSE;
    int m_nMusicPlayLength = 0;  // seconds of the page's music; 0 or less: the whole file
    CString m_strMusicPath;
    LONGLONG m_musicDuration = 0;  // 100-ns units
    int m_nMusicVolume = 0;
    CMusic m_bgm;                  // the page's music as probed and previewed

    int m_nMenuNumber = -1;
    int m_nTemplate = 0, m_nPattern = 0;
    int m_nMovieMenu = 0;
    int m_bCaptionUserSet = 0;
    int m_textValues[4] = {0, 0, 0, 0};
    CString m_strBackgroundPath;
    CDIB m_background;
    CDVDObject* m_pObjects[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    std::vector<CDVDText*> m_texts;
    POINT m_positions[16][16] = {};
    COLORREF m_actionColour = 0x000000FF;
    COLORREF m_selectColour = 0x0000FFFF;
    CButtonFramePictures m_framePictures;
    DVDTEXTINFO m_buttonStyle;   // the caption style new buttons take
    int m_nCapacity = 0;
    CString m_strVideoFile, m_strAudioFile;
    CDVDMenu* m_pPrevPage = nullptr;
    CDVDMenu* m_pNextPage = nullptr;
    CDVDMenu* m_pChainFirst = nullptr;
    int m_bPageSelected = 0;
    CDIB m_actionPlate;          // the action colour at the select mask's size
    CDVDButton m_titleObject;    // caption placement and picture rectangle new buttons take

protected:
    // A fresh page of `kind` holding `capacity` buttons: one empty caption, the return mark
    // (object 1) when `withMark` and the page has none yet, and an empty name.
    void SetUpCaptionPage(int capacity, bool withMark, int kind);
    // Texts, buttons and present objects drawn onto `canvas`.
    void ComposePage(CDIB* canvas);
    // The page's default button, selected object and page selection, kept while the page
    // picture is drawn without them for the menu media (the sub-picture carries highlights).
    struct KeptSelection {
        CDVDButton* button;
        CDVDObject* object;
        int page;
    };
    // Keeps the selection, clears it and renders the page picture.
    KeptSelection BuildPageImageUnselected();
    void RestoreSelection(const KeptSelection& kept);
    // Creates the arrow of object 3 (previous page) or 4 (next page).
    void CreatePageArrow(int index);
    void DeleteObject(int index);
    void LayoutButtons();
    // Appends a page behind this one, copying its settings; null when the class cannot grow.
    CDVDMenu* GrowPage();

    std::vector<CDVDButton*> m_buttons;
};
