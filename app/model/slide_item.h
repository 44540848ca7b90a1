// CSlideItem: one slide of a slide show: its picture file, how the picture is fitted into the
// frame, its caption with look and place, the small picture the slide strip shows (the
// thumbnail) with its files, and the encoded still a build makes of it.
#pragma once

#include "app/model/decoration.h"
#include "app/pictures/dib/dib.h"
#include "platform/base/cstring.h"

// The values a new slide is filled with (CSlideItem::Set).
struct SlideItemRecord {
    CString picturePath;
    DVDTEXTINFO caption;
    int anchorX = 0, anchorY = 0;
    CString tempThumbnailPath;
    int fitMode = 1;
};

// Where a thumbnail puts the slide's 68 × 51 picture inside its frame.
constexpr int kThumbnailPictureX = 10, kThumbnailPictureY = 10;
constexpr int kThumbnailPictureWidth = 68, kThumbnailPictureHeight = 51;

// A thumbnail is its frame's size (88 × 90, the plain placeholder picture 88 × 92), shown in the slide
// strip's 86 × 90 cells. A thumbnail file of a picture larger than kLargestThumbnailSide a
// side, or longer than such a picture's BMP can be, is no thumbnail the program wrote.
constexpr int kLargestThumbnailSide = 128;
constexpr long long kLargestThumbnailFile = 14 + 124 + 256 * 4 + 4LL * kLargestThumbnailSide * kLargestThumbnailSide;
// What the thumbnails a project's slides hold may take together. A thumbnail read from a
// project beyond it is left to be made again from its picture when its show is shown.
constexpr size_t kThumbnailBudgetBytes = 32u << 20;

// What ImportThumbnail found.
enum ThumbnailImport {
    kThumbnailRefused = -1,  // not a thumbnail the program wrote (too large, not a BMP, unreadable)
    kThumbnailMissing = 0,   // no path, or no such file
    kThumbnailRead = 1,      // read and held
    kThumbnailLeft = 2,      // left unread: the project's thumbnails fill their budget
};

class CSlideItem {
public:
    CSlideItem() = default;
    virtual ~CSlideItem();
    CSlideItem(const CSlideItem&) = delete;
    CSlideItem& operator=(const CSlideItem&) = delete;

    // Copies every value of the record into the slide; 1.
    int Set(SlideItemRecord record);
    CString GetPicturePath() const { return m_strPath; }
    CString GetPreparedStill() const { return PreparedStill; }
    void SetPreparedStill(const CString& path) { PreparedStill = path; }
    void SetCaptionText(const CString& text) { m_caption.text = text; }
    DVDTEXTINFO GetCaptionInfo() const { return m_caption; }

    int GetFitMode() const { return m_nFitMode; }
    void SetFitMode(int mode) { m_nFitMode = mode; }
    int GetCaptionEdited() const { return CaptionEdited; }
    void SetCaptionEdited(int v) { CaptionEdited = v; }
    int GetButtonPicture() const { return ButtonPicture; }
    void SetButtonPicture(int v) { ButtonPicture = v; }
    int GetSelected() const { return Selected; }
    void SetSelected(int v) { Selected = v; }
    int GetCaptionAnchorMode() const { return m_caption.kind; }
    void SetCaptionAnchorMode(int mode) { m_caption.kind = mode; }
    LOGFONTW GetCaptionFont() const { return m_caption.font; }
    void SetCaptionFont(const LOGFONTW& font) { m_caption.font = font; }
    COLORREF GetCaptionColor() const { return m_caption.colour; }
    void SetCaptionColor(COLORREF colour) { m_caption.colour = colour; }
    int GetCaptionAlignment() const { return m_caption.alignment; }
    void SetCaptionAlignment(int alignment) { m_caption.alignment = alignment; }
    int GetCaptionShadow() const { return m_caption.shadow; }
    void SetCaptionShadow(int shadow) { m_caption.shadow = shadow; }
    POINT GetCaptionAnchor() const { return POINT{m_nAnchorX, m_nAnchorY}; }
    void SetCaptionAnchor(int x, int y) {
        m_nAnchorX = x;
        m_nAnchorY = y;
    }

    // The thumbnail becomes a copy of `frame` with `picture` pasted at (10, 10) without mask;
    // 1, or 0 (thumbnail unchanged) unless both pictures are valid.
    int SetThumbnail(const CDIB* picture, const CDIB* frame);
    // The thumbnail when it holds a picture, else null.
    const CDIB* GetThumbnail() const { return m_thumbnail.IsValid() ? &m_thumbnail : nullptr; }
    void FreeThumbnail();
    void DrawThumbnail(HDC dc, const RECT& destination, const RECT& source) const;
    // Writes the thumbnail as BMP to the temporary file; 0 without a thumbnail.
    int SaveThumbnail();
    // 1 when the thumbnail holds a picture, else whether it could be read from the temporary file.
    int EnsureThumbnail();
    // Writes the thumbnail (or, when it was freed, the temporary file's picture) as BMP to
    // `path`, which then becomes ThumbnailFile. 0 when nothing could be written.
    int ExportThumbnail(const CString& path);
    // Reads the thumbnail from `path`, which becomes ThumbnailFile (a ThumbnailImport). Only
    // a BMP no larger than the largest thumbnail is read, and its header is checked before
    // the rest is; beyond the budget of all slides' thumbnails nothing is read. The thumbnail
    // is unchanged unless it was read.
    int ImportThumbnail(const CString& path);
    // The bytes the thumbnails of every slide in memory hold together.
    static size_t HeldThumbnailBytes();
    // Removes the temporary thumbnail file, then destroys the slide.
    void Delete();

private:
    // Counts the thumbnail's bytes, as it now is, into the slides' total.
    void CountThumbnail();
    size_t m_countedBytes = 0;

public:

    // Fields in the order the slide keeps them.
    CString m_strPath;     // the picture file
    int m_nFitMode = 1;    // 0 crop, 1 letterbox, 2 fill, 3 stretch
    int CaptionEdited = 0;
    int ButtonPicture = 0;
    int Selected = 0;
    DVDTEXTINFO m_caption;
    int m_nAnchorX = 0, m_nAnchorY = 0;
    CDIB m_thumbnail;
    CString ThumbnailFile;
    CString TempThumbnailFile;
    CString PreparedStill;
};

// A new, unique temporary thumbnail file in the work folder: "Tmp", the time in seconds and an
// unpredictable part, ".tmp". The file is created empty so that no other name can take it.
// Empty without a work folder.
CString MakeSlideTempThumbnailPath(const CString& workFolder);
