#include "vtsauthor/authoring/title.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/authoring/menu.h"
#include "vtsauthor/authoring/progress.h"
#include "vtsauthor/ifo/attributes.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/mux/mux.h"

int CDVDTitle::ReportStepPercent(int percent) {
    auto& p = AuthoringProgress();
    p.percent = static_cast<int>(percent * m_scale * 0.01 + m_offset);
    return ReportAuthoringProgress();
}

int CDVDTitle::MuxProgress(int stage, int percent, void* title) {
    (void)stage;
    auto* self = static_cast<CDVDTitle*>(title);
    return self && !self->ReportStepPercent(percent) ? 2 : 0;
}

int CDVDTitle::TakeMuxParts(int muxResult, int number) {
    const int parts = MuxGetPartCount();
    if (muxResult && parts >= 1) {
        m_vobFiles.clear();
        const std::wstring folder = m_manager->VideoTsFolder();
        for (int k = 1; k <= parts; ++k) {
            wchar_t target[MAX_PATH * 2];
            std::swprintf(target, MAX_PATH * 2, L"%ls\\VTS_%02d_%01d.VOB", folder.c_str(), number, k);
            vts::DeleteMediaFile(target);
            const std::wstring part = MuxGetPartPath(k - 1);
            if (std::rename(vts::NativeMediaPath(part.c_str()).c_str(), vts::NativeMediaPath(target).c_str()) != 0) {
                // The parts not yet moved go too; the moved ones are in the list for the caller.
                for (int j = k; j <= parts; ++j) vts::DeleteMediaFile(MuxGetPartPath(j - 1).c_str());
                m_manager->SetError(DVD_ERR_MULTIPLEX, this);
                return 0;
            }
            m_vobFiles.push_back(target);
        }
        return 1;
    }
    for (int k = 0; k < parts; ++k) vts::DeleteMediaFile(MuxGetPartPath(k).c_str());
    m_manager->SetError(DVD_ERR_MULTIPLEX, this);
    return 0;
}

void CDVDTitle::DeleteTitleVobs(int number) const {
    const std::wstring folder = m_manager->VideoTsFolder();
    for (int k = 1; k <= 9; ++k) {
        wchar_t old[MAX_PATH * 2];
        std::swprintf(old, MAX_PATH * 2, L"%ls\\VTS_%02d_%01d.VOB", folder.c_str(), number, k);
        vts::DeleteMediaFile(old);
    }
}

int CDVDTitle::Author() {
    if (!m_manager) return 0;
    auto& progress = AuthoringProgress();
    progress.percent = 0;
    progress.stage = StageCode();
    m_scale = m_offset = 0.0;
    m_manager->ClearError();

    int code = DVD_ERR_CREATE_TITLEVOB;
    m_scale = 80.0;
    m_offset = 0.0;
    if (Multiplex(progress.text)) {
        code = DVD_ERR_CREATE_TITLEIFO;
        m_scale = 20.0;
        m_offset = 80.0;
        if (BuildVtsInformation(progress.text)) return 1;
    }
    m_manager->SetError(code, this);
    DeleteOutputs();
    return 0;
}

int CDVDTitle::SetNextTitle(CDVDTitle* title) {
    if (!m_manager) return 0;
    if (title && !m_manager->OwnsTitle(title)) return 0;
    m_next = title;
    return 1;
}

int CDVDTitle::SetRootMenu(vtsauthor::CDVDMenu* menu) {
    if (!m_manager) return 0;
    if (menu && !m_manager->OwnsMenu(menu)) return 0;
    m_rootMenu = menu;
    return 1;
}

int CDVDTitle::DeleteOutputs() {
    for (auto& path : m_vobFiles) {
        if (!path.empty()) vts::DeleteMediaFile(path.c_str());
        path.clear();
    }
    m_vobFiles.clear();
    if (!m_ifoPath.empty()) vts::DeleteMediaFile(m_ifoPath.c_str()), m_ifoPath.clear();
    if (!m_bupPath.empty()) vts::DeleteMediaFile(m_bupPath.c_str()), m_bupPath.clear();
    return 1;
}

// Chapter title.

int CDVDTitleChapter::SetVideoFile(const std::wstring& path) {
    if (path.empty()) return 0;
    m_video = path;
    return 1;
}

int CDVDTitleChapter::SetAudioFile(const std::wstring& path) {
    m_audio = path;
    return 1;
}

int CDVDTitleChapter::SetTimingFile(const std::wstring& path) {
    m_timing = path;
    return 1;
}

CDVDChapter* CDVDTitleChapter::AddPoint(int frame, int bits) {
    if (GetPointCount() >= kMaxPoints) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_CHAPTER, this);
        return nullptr;
    }
    if (frame < 0) return nullptr;
    for (auto& p : m_points) {
        if (p->frame != frame) continue;
        if (p->flags & bits) return nullptr;
        p->flags |= bits;
        return p.get();
    }
    std::unique_ptr<CDVDChapter> point(new (std::nothrow) CDVDChapter);
    if (point) {
        point->frame = frame;
        point->owner = this;
        point->flags = bits;
        try {
            m_points.push_back(std::move(point));
            return m_points.back().get();
        } catch (const std::bad_alloc&) {
        }
    }
    if (m_manager) m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
    return nullptr;
}

CDVDChapter* CDVDTitleChapter::GetPoint(int i) const {
    return i >= 0 && i < GetPointCount() ? m_points[i].get() : nullptr;
}

int CDVDTitleChapter::IndexOfPoint(const CDVDChapter* point) const {
    for (int i = 0; point && i < GetPointCount(); ++i)
        if (m_points[i].get() == point) return i;
    return -1;
}

int CDVDTitleChapter::GetChapterCount() const {
    return static_cast<int>(std::count_if(m_points.begin(), m_points.end(),
                                          [](const auto& p) { return p->flags & CDVDChapter::kChapterPoint; }));
}

CDVDChapter* CDVDTitleChapter::GetChapter(int n) const {
    if (n < 0) return nullptr;
    for (const auto& p : m_points)
        if ((p->flags & CDVDChapter::kChapterPoint) && n-- == 0) return p.get();
    return nullptr;
}

int CDVDTitleChapter::IndexOfChapter(const CDVDChapter* point) const {
    int n = 0;
    for (const auto& p : m_points) {
        if (!(p->flags & CDVDChapter::kChapterPoint)) continue;
        if (p.get() == point) return n;
        ++n;
    }
    return -1;
}

CDVDChapter* CDVDTitleChapter::MarkLayerBoundary(int n) {
    CDVDChapter* chapter = GetChapter(n);
    if (chapter) chapter->flags |= CDVDChapter::kLayerBoundary;
    return chapter;
}

int CDVDTitleChapter::Validate() {
    if (m_video.empty() || m_points.empty()) return 0;
    if (GetPointCount() > kMaxPoints) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_CHAPTER, this);
        return 0;
    }
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const auto& a, const auto& b) { return a->frame < b->frame; });
    for (const auto& p : m_points)
        if (p->frame < 0) return 0;
    const int tv = m_manager ? m_manager->GetTVSystem() : -1;
    if (tv != 0 && tv != 1) return 0;
    const int spacing = tv == 0 ? 12 : 10;
    for (size_t i = 1; i < m_points.size(); ++i)
        if (m_points[i]->frame - m_points[i - 1]->frame < spacing) return 0;
    return 1;
}

int CDVDTitleChapter::Multiplex(wchar_t* progressText) {
    if (!m_manager) return 0;
    const int number = m_manager->GetTitleNumber(this);
    if (progressText) {
        std::swprintf(progressText, MAX_PATH + 1, L"%ls\\VTS_%02d_X.VOB",
                      m_manager->VideoTsFolder().c_str(), number);
    }
    const std::wstring folder = m_manager->VideoTsFolder();
    wchar_t output[MAX_PATH * 2];
    std::swprintf(output, MAX_PATH * 2, L"%ls\\VTS_%02d_1.V00", folder.c_str(), number);
    DeleteTitleVobs(number);
    std::vector<int> cells;
    for (const auto& p : m_points)
        if (cells.size() < static_cast<size_t>(kMaxPoints)) cells.push_back(p->frame);
    const int result = MuxTitleVob(m_video.c_str(), m_audio.empty() ? nullptr : m_audio.c_str(), output,
                                   m_timing.empty() ? nullptr : m_timing.c_str(), cells.data(),
                                   static_cast<int>(cells.size()), &CDVDTitle::MuxProgress, this);
    return TakeMuxParts(result, number);
}

// Slide-show title.

int CDVDTitleSlide::SetMusicFile(const std::wstring& path) {
    m_music = path;
    return 1;
}

int CDVDTitleSlide::SetPTime(int seconds) {
    m_pTime = seconds <= 0 ? 0 : seconds > 253 ? 254 : seconds;
    return 1;
}

int CDVDTitleSlide::AddPicture(const std::wstring& path) {
    if (GetPictureCount() >= kMaxPictures) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_SLIDE, this);
        return 0;
    }
    if (path.empty()) return 0;
    std::unique_ptr<vtsauthor::CDVDSlide> slide(new (std::nothrow) vtsauthor::CDVDSlide);
    if (slide) {
        try {
            slide->path = path;
            m_pictures.push_back(std::move(slide));
            return 1;
        } catch (const std::bad_alloc&) {
        }
    }
    if (m_manager) m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
    return 0;
}

int CDVDTitleSlide::SetLayerBreak(int index, int offset) {
    if (index < 0 || index >= GetPictureCount()) return 0;
    m_layerBreakIndex = index;
    m_layerBreakOffset = offset;
    return 1;
}

bool CDVDTitleSlide::IsLayerBreakPicture(int i) const {
    return i == m_layerBreakIndex && i >= 0 && i < GetPictureCount();
}

int CDVDTitleSlide::GetLayerBreakOffset(int i) const {
    return IsLayerBreakPicture(i) ? m_layerBreakOffset : -1;
}

// Music title and its pages.

CDVDButtonMusic* CDVDMusic::AddButton(int type) {
    if (type < 0 || type > 2) return nullptr;
    std::unique_ptr<CDVDButtonMusic> button(new (std::nothrow) CDVDButtonMusic(type));
    if (button) {
        try {
            m_buttons.push_back(std::move(button));
            return m_buttons.back().get();
        } catch (const std::bad_alloc&) {
        }
    }
    if (m_owner && m_owner->GetManager()) m_owner->GetManager()->SetError(DVD_ERR_MEMORY_ALLOC, this);
    return nullptr;
}

CDVDButtonMusic* CDVDMusic::GetButton(int i) const {
    return i >= 0 && i < GetButtonCount() ? m_buttons[i].get() : nullptr;
}

int CDVDMusic::GetButtonIndex(const vtsauthor::CDVDButton* button) const {
    for (int i = 0; button && i < GetButtonCount(); ++i)
        if (m_buttons[i].get() == button) return i;
    return -1;
}

CDVDMusic* CDVDTitleMusic::AddPage(const std::wstring& bgm, const std::wstring& picture,
                                   const std::wstring& mask) {
    if (GetPageCount() >= kMaxPages) {
        if (m_manager) m_manager->SetError(DVD_ERR_OVER_MAX_MUSIC, this);
        return nullptr;
    }
    if (bgm.empty() || picture.empty() || mask.empty()) return nullptr;
    std::unique_ptr<CDVDMusic> page(new (std::nothrow) CDVDMusic(bgm, picture, mask, this));
    if (page) {
        try {
            m_pages.push_back(std::move(page));
            return m_pages.back().get();
        } catch (const std::bad_alloc&) {
        }
    }
    if (m_manager) m_manager->SetError(DVD_ERR_MEMORY_ALLOC, this);
    return nullptr;
}

CDVDMusic* CDVDTitleMusic::GetPage(int i) const {
    return i >= 0 && i < GetPageCount() ? m_pages[i].get() : nullptr;
}

CDVDButtonMusic* CDVDTitleMusic::AddPageButton(int page, int type) {
    CDVDMusic* p = GetPage(page);
    return p ? p->AddButton(type) : nullptr;
}

int CDVDTitleMusic::SetColor(const BYTE* colour, int selection, int set) {
    if (!colour || set < 1 || set > 3) return 0;
    std::memcpy(&(selection ? m_selection : m_action)[set - 1], colour, 4);
    return 1;
}

int CDVDTitleMusic::GetColor(BYTE* colour, int selection, int set) const {
    if (!colour || set < 1 || set > 3) return 0;
    std::memcpy(colour, &(selection ? m_selection : m_action)[set - 1], 4);
    return 1;
}

int CDVDTitleMusic::SetPageSplitFrame(int page, int frame) {
    CDVDMusic* p = GetPage(page);
    return p ? p->SetSplitFrame(frame) : 0;
}

int CDVDTitleMusic::PageHasSplit(int page) const {
    const CDVDMusic* p = GetPage(page);
    return p && p->GetSplitFrame() != -1 ? 1 : 0;
}

int CDVDTitleMusic::IndexOfPage(const CDVDMusic* page) const {
    for (int i = 0; page && i < GetPageCount(); ++i)
        if (m_pages[i].get() == page) return i;
    return -1;
}

// Information tables.

CVTSI* CDVDTitle::CreateVtsi() {
    m_vtsi.reset(new (std::nothrow) CVTSI);
    return m_vtsi.get();
}

int CDVDTitle::FillVtsiMat() {
    if (!m_vtsi) return 0;
    VtsiMatInput input;
    input.media = &m_media;
    input.vobSectors = m_analysis.GetTotalPackCount();
    input.musicTitle = GetKind() == kKindMusicTitle;
    input.subpicture = GetKind() == kKindSlideTitle || GetKind() == kKindMusicTitle;
    return FillVtsiManagementTable(m_vtsi.get(), input);
}
