// Slide shows: the slide list and its editing, rendering and thumbnails, numbering and the
// disc-size estimate.
#include "app/model/slide.h"

#include <algorithm>
#include <cwchar>

#include "app/base/multi_util.h"
#include "app/model/dvd_menu.h"
#include "app/model/model_owner.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/user/winuser.h"

namespace {

// Where the button-picture mark sits on a thumbnail frame.
constexpr int kMarkX = 68, kMarkY = 72;

// Slide shows take a TV system that is neither NTSC nor PAL for PAL wherever they place or
// count by it.
CTVStandard SlideStandard() { return ProjectTVStandard().KnownOr(CTVStandard::PAL); }

CString FileTitle(const CString& path) {
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    CString name = slash >= 0 ? path.Mid(slash + 1) : path;
    const int dot = name.ReverseFind(L'.');
    return dot > 0 ? name.Left(dot) : name;
}

LOGFONTW OwnerFont() {
    LOGFONTW font{};
    IModelOwner* owner = ModelOwner();
    if (!owner || !owner->GetFont(font)) {
        font = LOGFONTW{};
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = SHIFTJIS_CHARSET;
        std::wcscpy(font.lfFaceName, L"MS UI Gothic");
    }
    font.lfHeight = -32;
    return font;
}

// A plain frame in one colour, used when the program's frame bitmaps are not installed.
void DrawPlainFrame(CDIB& frame, DWORD colour) {
    frame.CreateFilled(kThumbnailPictureX * 2 + kThumbnailPictureWidth, 92, colour);
}

}  // namespace

CDVDSlide::CDVDSlide() : m_pCaptionRenderer(new CDVDText) {
    m_nKind = DVDITEM_SLIDE;
    DefaultCaptionFont.lfHeight = -32;
}

CDVDSlide::~CDVDSlide() {
    // Shows that were never given to Delete still take their slides and files with them.
    for (CSlideItem* s : m_slides) s->Delete();
    m_slides.clear();
    delete m_pCaptionRenderer;
}

void CDVDSlide::Delete() {
    if (m_pCaptionRenderer) m_pCaptionRenderer->Delete();
    m_pCaptionRenderer = nullptr;
    for (CSlideItem* s : m_slides) s->Delete();
    m_slides.clear();
    SlideCount = 0;
    delete this;
}

int CDVDSlide::Create(CDVDItem* parent, int index, UINT bitmapId) {
    if (parent) SecretTree = parent->SecretTree;
    if (!CDVDButton::Create(parent, index, bitmapId)) return 0;
    InitSlideShow();
    return 1;
}

int CDVDSlide::CreateWithPicture(CDVDItem* parent, int index, LPCWSTR path) {
    if (parent) SecretTree = parent->SecretTree;
    if (!CDVDButton::CreateWithPicture(parent, index, path)) return 0;
    InitSlideShow();
    return 1;
}

void CDVDSlide::InitSlideShow() {
    SlideTime = 1;
    MusicOn = 0;
    CurrentSlide = -1;
    m_preview.Free();
    LoadFrames();
    DefaultFitMode = 1;
    PreparedMusicFile.Empty();
    m_nButtonNumber = 1;
    DefaultCaptionFont = OwnerFont();
    MovieMode = 0;
    m_strMovieFile.Empty();
    m_strMovieVideoFile.Empty();
    m_strMovieAudioFile.Empty();
    m_strChapterInfoFile.Empty();
    SetName(ModelString(IDS_SLIDE_SHOW_NAME, L"Slide Show"), FALSE, 0);
    m_nKind = DVDITEM_SLIDE;
}

void CDVDSlide::LoadFrames() {
    if (!m_frame.LoadFromResource(IDB_SLIDE_FRAME)) DrawPlainFrame(m_frame, 0x00606060);
    if (!m_frameSelected.LoadFromResource(IDB_SLIDE_FRAME_SELECTED)) DrawPlainFrame(m_frameSelected, 0x00F6CF6D);
    CDIB mark, mask;
    if (!mark.LoadFromResource(IDB_SLIDE_MARK)) mark.CreateFilled(14, 15, 0x000000FF);
    if (!mask.LoadFromResource(IDB_SLIDE_MARK_MASK)) mask.CreateFilled(mark.GetWidth(), mark.GetHeight(), 0x00FFFFFF);
    m_frame.CopyTo(&m_frameMarked);
    m_frameMarked.Paste(&mark, &mask, kMarkX, kMarkY);
    m_frameSelected.CopyTo(&m_frameSelectedMarked);
    m_frameSelectedMarked.Paste(&mark, &mask, kMarkX, kMarkY);
}

POINT CDVDSlide::AnchorPoint(CTVStandard standard, int mode) {
    // Mode / 3 is the column (left, centre, right), mode % 3 the row (top, middle, bottom) of
    // the caption area; the middle of the left and right edges (modes 1 and 7) is no anchor.
    if (mode < 0 || mode > 8 || mode == 1 || mode == 7) return POINT{0, 0};
    const RECT area = standard.KnownOr(CTVStandard::PAL).CaptionArea();
    const LONG columns[3] = {area.left, (area.left + area.right) / 2, area.right};
    const LONG rows[3] = {area.top, (area.top + area.bottom) / 2, area.bottom};
    return POINT{columns[mode / 3], rows[mode % 3]};
}

DVDTEXTINFO CDVDSlide::DefaultCaption() const {
    DVDTEXTINFO info;
    info.kind = 3;
    info.font = DefaultCaptionFont;
    info.colour = 0x00FFFFFF;
    info.alignment = 0;
    info.shadow = 0;
    return info;
}

CString CDVDSlide::MakeTempThumbnailPath() const {
    return MakeSlideTempThumbnailPath(ProjectSettings().workFolder);
}

// ---- Item operations ----

void CDVDSlide::ItemCommand(int /*oldSystem*/, int newSystem) {
    // The command carries the TV systems' stored codes.
    CSlideItem* slide = GetSlide(CurrentSlide);
    if (!slide) return;
    const POINT p = AnchorPoint(CTVStandard::FromCode(newSystem), slide->GetCaptionAnchorMode());
    slide->SetCaptionAnchor(p.x, p.y);
    RenderSlide(CurrentSlide, &m_preview);
}

void CDVDSlide::SetUseMpegAudio(int use) { m_music.SetUseMpegAudio(use); }

int CDVDSlide::HasContent() { return SlideTime != 0 || (MusicOn && !m_music.m_strPath.IsEmpty()) ? 1 : 0; }

void CDVDSlide::AssignNumber() {
    m_nNumber = ++CDVDItemManager::TitleCounter;
    m_nItemNumber = CDVDItemManager::ItemNumberCounter++;
}

int CDVDSlide::AssignNumber(int check) {
    AssignNumber();
    return check && m_slides.empty() ? 2 : 0;
}

int CDVDSlide::SetPicture(LPCWSTR path) {
    if (!CDVDButton::SetPicture(path)) return 0;
    if (GetButtonPictureSlide() >= 0) SetButtonImageFromSlide(-1);
    return 1;
}

LONGLONG CDVDSlide::GetEstimatedSize() {
    if (!m_bPresent) return 0;
    LONGLONG music = 0;
    LONGLONG t = SlideTime;
    const LONGLONG count = static_cast<LONGLONG>(m_slides.size());
    if (MusicOn && !m_music.m_strPath.IsEmpty()) {
        music = m_music.EstimateDiscSize();
        if (SlideTime == 0) {
            if (count == 0) return music;
            // The music spread over the slides; the script's slide time relies on it.
            t = (m_music.GetDuration() / 10000000) / count;
            SlideTime = static_cast<int32_t>(t);
        }
    } else if (count == 0) {
        return 0;
    }
    const LONGLONG perSlide = static_cast<LONGLONG>((static_cast<double>(t) / 0.4 + 1) * 2048 + 206848);
    return perSlide * count + music;
}

// ---- Slides and selection ----

CSlideItem* CDVDSlide::GetSlide(int index) const {
    return index >= 0 && index < static_cast<int>(m_slides.size()) ? m_slides[static_cast<size_t>(index)] : nullptr;
}

void CDVDSlide::AddSlide(CSlideItem* slide) {
    if (!slide) return;
    m_slides.push_back(slide);
    SlideCount = static_cast<uint32_t>(m_slides.size());
}

CSlideItem* CDVDSlide::NewSlideItem(const CString& picturePath, CTVStandard standard) const {
    SlideItemRecord record;
    record.picturePath = picturePath;
    record.caption = DefaultCaption();
    record.caption.text = FileTitle(record.picturePath);
    const POINT anchor = AnchorPoint(standard, 3);
    record.anchorX = anchor.x;
    record.anchorY = anchor.y;
    record.tempThumbnailPath = MakeTempThumbnailPath();
    record.fitMode = DefaultFitMode;
    auto* slide = new CSlideItem;
    slide->Set(record);
    return slide;
}

int CDVDSlide::AddSlide(LPCWSTR picturePath) {
    if (!picturePath || !N_MultiUtil::PathExists(picturePath)) return -1;
    if (!MovieMode && m_slides.size() >= static_cast<size_t>(kMaxPlainSlides)) return -1;
    CSlideItem* slide = NewSlideItem(picturePath, ProjectTVStandard());
    m_slides.push_back(slide);
    if (!MakeThumbnail(slide)) {
        m_slides.pop_back();
        slide->Delete();
        return -1;
    }
    const int index = static_cast<int>(SlideCount);
    SlideCount = static_cast<uint32_t>(m_slides.size());
    return index;
}

int CDVDSlide::DeleteSlide(int index, BOOL reselect) {
    if (index < 0) return 0;
    CSlideItem* slide = GetSlide(index);
    if (!slide) return CurrentSlide;
    const int marked = GetButtonPictureSlide();
    m_slides.erase(m_slides.begin() + index);
    SlideCount = static_cast<uint32_t>(m_slides.size());
    slide->Delete();
    if (marked == index) {
        CDVDButton::SetPicture(L"");
        m_picture.LoadFromResource(IDB_SLIDE_SHOW_DEFAULT);
    }
    // The current index keeps naming the same slide, or none once its slide is gone (left as
    // it was, it would name the slide after the deleted one, or none past the end, and the
    // caption and fit edits would go to a slide the preview does not show).
    if (CurrentSlide == index) {
        CurrentSlide = -1;
        m_preview.Free();
    } else if (CurrentSlide > index) {
        --CurrentSlide;
    }
    if (reselect && !m_slides.empty()) {
        const int next = std::min(index, static_cast<int>(m_slides.size()) - 1);
        SelectSlide(next, TRUE);
        RefreshSlideThumbnail(next);
    }
    return CurrentSlide;
}

void CDVDSlide::DeleteSlides(const int* indices, int count) {
    if (!indices) return;
    for (int k = 0; k < count; ++k) DeleteSlide(indices[k] - k, k == count - 1);
}

int CDVDSlide::MoveSlide(int from, int to) {
    const int n = static_cast<int>(m_slides.size());
    if (from < 0 || from >= n || to < 0 || to >= n) return 0;
    if (from == to) return 1;
    CSlideItem* slide = m_slides[static_cast<size_t>(from)];
    m_slides.erase(m_slides.begin() + from);
    m_slides.insert(m_slides.begin() + to, slide);
    return 1;
}

void CDVDSlide::GetSelectedSlides(int* indices, int capacity, int* count) const {
    int n = 0;
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i)
        if (m_slides[static_cast<size_t>(i)]->Selected) {
            if (indices && n < capacity) indices[n] = i;
            ++n;
        }
    if (count) *count = std::min(n, std::max(capacity, 0));
}

int CDVDSlide::SelectSlide(int index, BOOL render) {
    if (m_slides.empty()) {
        CurrentSlide = -1;
        m_preview.Free();
        return -1;
    }
    if (index < 0 || index >= static_cast<int>(m_slides.size())) index = 0;
    CSlideItem* slide = m_slides[static_cast<size_t>(index)];
    slide->Selected = 1;
    if (!render || RenderSlide(index, &m_preview)) {
        CurrentSlide = index;
    } else {
        m_preview.Free();
        slide->Selected = 0;
    }
    return index;
}

void CDVDSlide::DeselectSlide(int index) {
    CSlideItem* slide = GetSlide(index);
    if (!slide) return;
    slide->Selected = 0;
    MakeThumbnail(slide);
}

void CDVDSlide::DeselectAllSlides() {
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i)
        if (m_slides[static_cast<size_t>(i)]->Selected) DeselectSlide(i);
}

int CDVDSlide::GetButtonPictureSlide() const {
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i)
        if (m_slides[static_cast<size_t>(i)]->ButtonPicture) return i;
    return -1;
}

int CDVDSlide::SetButtonImageFromSlide(int index) {
    const int old = GetButtonPictureSlide();
    if (old >= 0) {
        m_slides[static_cast<size_t>(old)]->ButtonPicture = 0;
        MakeThumbnail(m_slides[static_cast<size_t>(old)]);
    }
    CSlideItem* slide = GetSlide(index);
    if (!slide) return index == -1 ? 1 : 0;
    if (!CDVDButton::SetPicture(slide->GetPicturePath())) return 0;
    slide->ButtonPicture = 1;
    MakeThumbnail(slide);
    return 1;
}

BOOL CDVDSlide::IsWithinSlideLimit() const {
    return MovieMode || m_slides.size() <= static_cast<size_t>(kMaxPlainSlides) ? TRUE : FALSE;
}

// ---- Settings of the selected slides ----

void CDVDSlide::RerenderIfCurrentSelected(BOOL redraw) {
    CSlideItem* current = GetSlide(CurrentSlide);
    if (redraw && current && current->Selected) RenderSlide(CurrentSlide, &m_preview);
}

void CDVDSlide::SetSelectedFitMode(int mode) {
    for (CSlideItem* s : m_slides)
        if (s->Selected) s->m_nFitMode = mode;
    DefaultFitMode = mode;
    RerenderIfCurrentSelected(TRUE);
}

void CDVDSlide::SetSelectedCaptionFont(const LOGFONTW& font, BOOL redraw) {
    for (CSlideItem* s : m_slides)
        if (s->Selected) s->SetCaptionFont(font);
    RerenderIfCurrentSelected(redraw);
}

void CDVDSlide::SetSelectedCaptionColor(COLORREF colour, BOOL redraw) {
    for (CSlideItem* s : m_slides)
        if (s->Selected) s->SetCaptionColor(colour);
    RerenderIfCurrentSelected(redraw);
}

void CDVDSlide::SetSelectedCaptionAlignment(int alignment, BOOL redraw) {
    for (CSlideItem* s : m_slides)
        if (s->Selected) s->SetCaptionAlignment(alignment);
    RerenderIfCurrentSelected(redraw);
}

void CDVDSlide::SetSelectedCaptionShadow(int shadow, BOOL redraw) {
    for (CSlideItem* s : m_slides)
        if (s->Selected) s->SetCaptionShadow(shadow);
    RerenderIfCurrentSelected(redraw);
}

void CDVDSlide::SetSelectedCaptionAnchor(int x, int y, int mode) {
    for (CSlideItem* s : m_slides)
        if (s->Selected) {
            s->SetCaptionAnchor(x, y);
            s->SetCaptionAnchorMode(mode);
        }
    RerenderIfCurrentSelected(TRUE);
}

void CDVDSlide::SetSelectedCaptionText(LPCWSTR text, BOOL all) {
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i) {
        CSlideItem* s = m_slides[static_cast<size_t>(i)];
        if (!s->Selected || (!all && i != CurrentSlide)) continue;
        s->SetCaptionText(text ? text : L"");
        s->CaptionEdited = 1;
    }
    RerenderIfCurrentSelected(TRUE);
}

DVDTEXTINFO CDVDSlide::GetSelectedCaptionInfo() const {
    const CSlideItem* current = GetSlide(CurrentSlide);
    return current ? current->GetCaptionInfo() : DefaultCaption();
}

int CDVDSlide::GetCurrentFitMode() const {
    const CSlideItem* current = GetSlide(CurrentSlide);
    return current ? current->m_nFitMode : DefaultFitMode;
}

BOOL CDVDSlide::SetMovieSlideShow(BOOL movie) {
    if (!movie && MovieMode && m_slides.size() > static_cast<size_t>(kMaxPlainSlides)) {
        CString text;
        text.Format(ModelString(IDS_SLIDE_PLAIN_LIMIT, L"%d %d").GetString(), kMaxPlainSlides, kMaxPlainSlides);
        ShowModelMessage(text, 0, MODEL_MESSAGE_LIBRARY);
        return FALSE;
    }
    MovieMode = movie ? 1 : 0;
    return TRUE;
}

// ---- Pictures ----

BOOL CDVDSlide::RenderSlide(int index, CDIB* target, int) const {
    const CSlideItem* slide = GetSlide(index);
    if (!slide || !target) return FALSE;
    if (!target->Load(slide->GetPicturePath())) return FALSE;
    // A picture is shrunk as one made for the disc would be to fit the canvas.
    const CTVStandard tv = ProjectTVStandard();
    if (tv.IsKnown()) {
        const CTVStandard::Ratio shrink = tv.CanvasShrink();
        target->Resize(std::max(target->GetWidth() * shrink.num / shrink.den, 1),
                       std::max(target->GetHeight() * shrink.num / shrink.den, 1));
    }
    switch (slide->m_nFitMode) {
        case 0: target->ResizeCanvas(640, 480); break;
        case 1: target->FitInto(640, 480, 0); break;
        case 2: target->FillInto(640, 480); break;
        default: target->Resize(640, 480); break;
    }
    const DVDTEXTINFO& c = slide->m_caption;
    CDVDText* renderer = m_pCaptionRenderer;
    if (!renderer) return TRUE;
    renderer->SetAnchor(slide->m_nAnchorX, slide->m_nAnchorY, c.kind);
    renderer->SetText(c.text, FALSE);
    renderer->SetAttributes(c.font, FALSE);
    renderer->SetColor(c.colour, FALSE);
    renderer->SetAlignment(c.alignment, FALSE);
    renderer->SetShadow(c.shadow, TRUE);
    if (tv.IsKnown() && !c.text.IsEmpty()) {
        const RECT r = renderer->GetRect();
        renderer->RenderAt(target, r.left, r.top);
    }
    return TRUE;
}

BOOL CDVDSlide::MakeThumbnail(CSlideItem* slide) {
    if (!slide) return FALSE;
    CDIB picture;
    if (!picture.Load(slide->GetPicturePath())) return FALSE;
    picture.Resize(kThumbnailPictureWidth, kThumbnailPictureHeight);
    if (!m_frame.IsValid()) LoadFrames();
    const CDIB* frame = slide->Selected ? (slide->ButtonPicture ? &m_frameSelectedMarked : &m_frameSelected)
                                        : (slide->ButtonPicture ? &m_frameMarked : &m_frame);
    return slide->SetThumbnail(&picture, frame) ? TRUE : FALSE;
}

BOOL CDVDSlide::RefreshSlideThumbnail(int index) {
    CSlideItem* slide = GetSlide(index);
    return slide ? MakeThumbnail(slide) : FALSE;
}

int CDVDSlide::RefreshMissingSlides() {
    for (CSlideItem* s : m_slides)
        if (!s->EnsureThumbnail()) MakeThumbnail(s);
    RenderSlide(CurrentSlide, &m_preview);
    return 1;
}

BOOL CDVDSlide::SaveThumbnailsToFiles() {
    BOOL all = TRUE;
    for (CSlideItem* s : m_slides)
        if (!s->SaveThumbnail()) all = FALSE;
    m_preview.Free();
    return all;
}

void CDVDSlide::DrawSlideThumbnail(int index, HDC dc, const RECT& destination, const RECT& source) const {
    if (const CSlideItem* slide = GetSlide(index)) slide->DrawThumbnail(dc, destination, source);
}

HIMAGELIST CDVDSlide::CreateSlideDragImage(HDC dc, int index) const {
    const CSlideItem* slide = GetSlide(index);
    const CDIB* thumbnail = slide ? slide->GetThumbnail() : nullptr;
    if (!dc || !thumbnail) return nullptr;
    const int w = thumbnail->GetWidth(), h = thumbnail->GetHeight();
    CDIB opaque;
    opaque.Create(w, h);  // all zero: every pixel of the image shows
    HBITMAP image = thumbnail->CreateHBITMAP();
    HBITMAP mask = opaque.CreateHBITMAP();
    HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (list) ImageList_Add(list, image, mask);
    if (image) ::DeleteObject(image);
    if (mask) ::DeleteObject(mask);
    return list;
}

void CDVDSlide::DrawSafeArea(HDC dc) const {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (!dc || !manager || !manager->IsSafeAreaShown()) return;
    if (!ProjectTVStandard().IsKnown()) return;
    const RECT safe = CTVStandard::SafeArea();
    const POINT outline[5] = {{safe.left, safe.top},
                              {safe.right, safe.top},
                              {safe.right, safe.bottom},
                              {safe.left, safe.bottom},
                              {safe.left, safe.top}};
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0, 255, 255));
    HGDIOBJ old = ::SelectObject(dc, pen);
    const int mode = ::SetROP2(dc, R2_XORPEN);
    ::Polyline(dc, outline, 5);
    ::SetROP2(dc, mode);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

// ---- Chapters of a movie show ----

int CDVDSlide::GetChapterCount() const { return static_cast<int>(std::min<size_t>(m_slides.size(), kMaxSlideChapters)); }

long CDVDSlide::GetChapterFrame(int index) const {
    // Whole frames a second: 30 under NTSC (not 29.97), 25 otherwise.
    const uint32_t seconds = static_cast<uint32_t>(SlideTime) * static_cast<uint32_t>(index);
    return static_cast<long>(static_cast<double>(seconds) * SlideStandard().WholeFrameRate());
}
