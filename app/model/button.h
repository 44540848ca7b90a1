// CDVDButton: anything that can stand on a menu page as a button: a position on the page, a
// picture shown inside the page's frame, and a caption text. It is also the base of every
// title and menu of the project tree, so its operations are how menus, the editor canvas, the
// script writers and the project file treat button-like objects alike.
#pragma once

#include "app/model/decoration.h"
#include "app/model/item.h"
#include "app/pictures/dib/dib.h"

class CPrivateProfile;
struct _IMAGELIST;
typedef _IMAGELIST* HIMAGELIST;

// The pictures every button of one page is drawn with. The page owns them and hands each of
// its buttons a pointer (SetFramePictures).
struct CButtonFramePictures {
    CDIB frame;        // the frame drawn around the picture
    CDIB frameMask;    // where the frame is opaque
    CDIB pictureMask;  // the shape of the picture area; its size is the button's picture canvas
    CDIB highlight;    // drawn on the page's default button
    CDIB selectMask;   // the shape of the highlight and of the editor's selection
};

class CDVDButton : public CDVDItem {
public:
    CDVDButton();
    ~CDVDButton() override;

    // ---- CDVDItem ----
    int Store(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context) override;
    int Load(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
             ProjectFormatCode format) override;
    int LoadDap(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                ProjectFormatCode format) override;
    void ResetReturnTarget() override;
    void ResolveReturnTarget() override;
    // The frame rectangle in disc picture coordinates.
    RECT GetDisplayRect() override;
    // The union of the frame rectangle and the caption's rectangle.
    RECT GetBoundingRect() override;
    int Render(CDIB* target) override;
    void Delete() override;

    // ---- The button's own operations, in order ----
    virtual int WriteScript(CPrivateProfile* profile);
    virtual int BuildMedia(ProjectProgressCallback callback, void* context);
    virtual int AuxQuery(int what);
    virtual void SetUseMpegAudio(int use);
    virtual int LoadExtra(CArchive& archive, CString projectFolder, ProjectProgressCallback callback, void* context,
                          ProjectFormatCode format, int first, int second);
    virtual void SetModified(BOOL modified);
    virtual int HasContent();
    virtual void AssignNumber();
    virtual int GetNumber();
    virtual int GetTitleNumber();
    virtual int GetButtonNumber();
    virtual void SetName(LPCWSTR text, BOOL render, int userNamed);
    virtual void SetPosition(int x, int y);
    virtual void SetCaptionPlacement(int x, int y, int mode);
    virtual void SetPictureRect(int left, int top, int right, int bottom);
    virtual POINT GetCaptionOffset();
    virtual RECT GetPictureRect();
    virtual int SetPicture(LPCWSTR path);
    virtual void SetIndex(int index);
    virtual int GetIndex();
    virtual int HitTest(int x, int y);
    virtual int GetButtonCount();
    virtual LONGLONG GetEstimatedSize();
    virtual int CopyFrom(CDVDButton* other);
    virtual void BuildPageImage();
    virtual void FreePageImage();
    virtual int Create(CDVDItem* parent, int index, UINT bitmapId);
    virtual int CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path);

    // ---- Non-virtual ----
    // (0, 0, frame width, frame height) moved to the button's position.
    RECT GetFrameRect() const;
    // The caption when the point, taken relative to the button, lies in its rectangle.
    CDVDText* HitTestCaption(int x, int y);
    // An image list (owned by the caller) of the button drawn on white; null without a DC.
    HIMAGELIST CreateDragImage(HDC dc);
    int LoadPictureOnly(LPCWSTR path);
    void SetFramePictures(const CButtonFramePictures* pictures) { m_pFrame = pictures; }
    CDVDText* GetCaption() const { return m_pCaption; }
    // The caption's text, kind, font, colour, alignment and shadow.
    DVDTEXTINFO GetTextInfo() const { return m_pCaption ? m_pCaption->GetTextInfo() : DVDTEXTINFO(); }

    int m_nItemNumber = -1;
    CDVDItem* m_pReturnTarget = nullptr;
    int m_nNumber = -1;
    CDIB m_picture;
    CDVDText* m_pCaption;
    CString m_strPicturePath;
    int m_nIndex = 0;
    int m_x = 0, m_y = 0;
    RECT m_pictureRect{0, 0, 0, 0};
    int m_bDefault = 0;
    int m_bSelected = 0;
    int m_bVisible = 1;
    int m_bUserNamed = 0;
    CDVDButton* m_pNext = nullptr;
    CDVDButton* m_pPrev = nullptr;
    int m_bPresent = 1;

protected:
    const CButtonFramePictures* m_pFrame = nullptr;
};

// The light blue of the editor's selection.
constexpr COLORREF kButtonSelectColour = 0x00F6CF6D;
