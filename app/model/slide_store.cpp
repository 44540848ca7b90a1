// Slide shows in project files: the record of the current format (with the button picture in
// the project's IMAGE folder and the thumbnails in its TBNAIL folder) and the .dap record.
#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/multi_util.h"
#include "app/base/project_folders.h"
#include "app/model/archive_util.h"
#include "app/model/dvd_menu.h"
#include "app/model/model_owner.h"
#include "app/model/slide.h"
#include "app/resources/resource_ids.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

void Report(ProjectProgressCallback callback, void* context, UINT textId, int itemNumber) {
    if (!callback) return;
    const int items = CDVDItemManager::ItemNumberCounter;
    callback(ModelString(textId), items > 0 ? itemNumber * 100 / items : 0, context);
}

void SendLoaded(CDVDItem* show) {
    IModelOwner* owner = ModelOwner();
    if (!owner) return;
    auto* page = dynamic_cast<CDVDMenu*>(show->GetParent());
    owner->OnItemLoaded(page ? page->GetFirstPageOfChain() : nullptr, show);
}

// The thumbnail names written since BeginThumbnailSave, upper case; null outside a save.
std::set<std::wstring>* g_savedThumbnails = nullptr;
// What this save's thumbnail names start with ("<file title>_"); empty outside a save or
// without a project file.
std::wstring g_thumbnailPrefix;

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Whether a file name is a slide thumbnail's: "SLIDE", digits, "_", digits, ".tmp" (any case).
bool IsSlideThumbnailName(const std::wstring& name) {
    const std::wstring upper = Upper(name);
    static const std::wstring kPrefix = L"SLIDE", kSuffix = L".TMP";
    if (upper.size() <= kPrefix.size() + kSuffix.size() || upper.compare(0, kPrefix.size(), kPrefix) != 0 ||
        upper.compare(upper.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    const std::wstring middle = upper.substr(kPrefix.size(), upper.size() - kPrefix.size() - kSuffix.size());
    const size_t bar = middle.find(L'_');
    if (bar == std::wstring::npos || bar == 0 || bar + 1 == middle.size()) return false;
    auto digits = [](const std::wstring& part) { return part.find_first_not_of(L"0123456789") == std::wstring::npos; };
    return digits(middle.substr(0, bar)) && digits(middle.substr(bar + 1));
}

// The project's part of its thumbnail names: the project file's name without its folder and
// extension, and "_". A long name is cut and keeps a hash of the whole, so that the names
// (and their temporary files) stay well within a file name's length.
std::wstring ThumbnailPrefix(const CString& projectFile) {
    std::wstring title = projectFile.GetString();
    const size_t slash = title.find_last_of(L"\\/");
    if (slash != std::wstring::npos) title.erase(0, slash + 1);
    const size_t dot = title.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) title.erase(dot);
    if (title.empty()) return std::wstring();
    constexpr size_t kLongest = 48;
    if (title.size() > kLongest) {
        uint32_t hash = 2166136261u;
        for (wchar_t c : title) hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
        wchar_t tail[16];
        std::swprintf(tail, 16, L"~%08X", static_cast<unsigned>(hash));
        title = title.substr(0, kLongest - 9) + tail;
    }
    return title + L"_";
}

// Whether a file name is one of this project's thumbnails (its prefix, then a thumbnail name).
bool IsOwnThumbnailName(const std::wstring& name, const std::wstring& prefix) {
    return !prefix.empty() && name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           IsSlideThumbnailName(name.substr(prefix.size()));
}

// Whether a file name is a thumbnail name of any project: the older form, or one of them after
// a prefix that ends in "_".
bool IsAnyThumbnailName(const std::wstring& name) {
    if (IsSlideThumbnailName(name)) return true;
    for (size_t bar = name.find(L'_'); bar != std::wstring::npos; bar = name.find(L'_', bar + 1))
        if (IsSlideThumbnailName(name.substr(bar + 1))) return true;
    return false;
}

// Bytes a slide record takes at least: four strings of one byte, eight 32-bit values, a font.
constexpr ULONGLONG kMinSlideRecord = 4 + 8 * 4 + 60;
// The farthest a slide caption's anchor may lie from the canvas origin either way.
constexpr int kMaxCaptionAnchor = 4096;

}  // namespace

int CDVDSlide::Store(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context) {
    Report(callback, context, IDS_SLIDE_STORING, m_nItemNumber);
    const CString images = ProjectImageFolder(projectFolder, TRUE);
    const CString thumbnails = ProjectThumbnailFolder(projectFolder, TRUE);
    ar << static_cast<LONG>(DVDITEM_SLIDE) << static_cast<LONG>(m_slides.size()) << static_cast<LONG>(MovieMode)
       << static_cast<LONG>(CurrentSlide);
    int selected = 0;
    for (CSlideItem* s : m_slides) selected += s->Selected ? 1 : 0;
    ar << static_cast<LONG>(selected);
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i)
        if (m_slides[static_cast<size_t>(i)]->Selected) ar << static_cast<LONG>(i);
    ar << static_cast<LONG>(GetButtonPictureSlide()) << static_cast<LONG>(SlideTime);
    CString picture;
    if (!m_strPicturePath.IsEmpty()) {
        picture.Format(L"SLIDE%d_BUTTON.BMP", GetNumber());
        // A button picture that cannot be written fails the save (answering 1 would report
        // a project saved whose picture is missing).
        if (!m_picture.SaveBMP(images + L"\\" + picture)) return 0;
    }
    ar << picture;
    ar << static_cast<LONG>(m_bUserNamed) << m_pCaption->m_strText << static_cast<LONG>(MusicOn) << m_music.m_strPath
       << static_cast<LONG>(0) << static_cast<LONG>(m_music.Volume);
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i) {
        CSlideItem* s = m_slides[static_cast<size_t>(i)];
        CString name;
        // The project file's own prefix: two projects of one folder would otherwise write
        // their thumbnails under the same names, each save overwriting the other's.
        name.Format(L"%lsSLIDE%d_%02d.tmp", g_thumbnailPrefix.c_str(), GetNumber(), i);
        // A slide without a thumbnail writes none; an older file of its name is then stale.
        if (s->ExportThumbnail(thumbnails + L"\\" + name) && g_savedThumbnails)
            g_savedThumbnails->insert(Upper(name.GetString()));
        const DVDTEXTINFO& c = s->m_caption;
        ar << name << s->m_strPath << static_cast<LONG>(s->m_nFitMode) << static_cast<LONG>(s->CaptionEdited) << c.text;
        WriteArchiveFont(ar, c.font);
        ar << static_cast<DWORD>(c.colour) << static_cast<LONG>(c.shadow) << static_cast<LONG>(c.alignment)
           << static_cast<LONG>(s->m_nAnchorX) << static_cast<LONG>(s->m_nAnchorY) << static_cast<LONG>(c.kind);
    }
    return 1;
}

void CDVDSlide::BeginThumbnailSave(const CString& projectFile) {
    delete g_savedThumbnails;
    g_savedThumbnails = new std::set<std::wstring>;
    g_thumbnailPrefix = ThumbnailPrefix(projectFile);
}

BOOL CDVDSlide::IsThumbnailName(const CString& name) { return IsAnyThumbnailName(name.GetString()) ? TRUE : FALSE; }

void CDVDSlide::EndThumbnailSave(const CString& projectFolder, BOOL saved) {
    std::unique_ptr<std::set<std::wstring>> written(g_savedThumbnails);
    g_savedThumbnails = nullptr;
    const std::wstring prefix = g_thumbnailPrefix;
    g_thumbnailPrefix.clear();
    if (!written || !saved) return;
    const CString folder = ProjectThumbnailFolder(projectFolder, FALSE);
    if (folder.IsEmpty()) return;
    const std::wstring directory = std::wstring(folder.GetString()) + L"\\";
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((directory + L"*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> stale;
    do {
        const std::wstring name = data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Only this project's own names: another project of the folder keeps its thumbnails.
        const bool own = prefix.empty() ? IsSlideThumbnailName(name) : IsOwnThumbnailName(name, prefix);
        if (own && !written->count(Upper(name))) stale.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    for (const std::wstring& name : stale) ::DeleteFileW((directory + name).c_str());
}

void CDVDSlide::DropMissingSlide(const CString& path, int kept, int* current, int* buttonSlide) {
    CString text;
    text.Format(ModelString(IDS_MODEL_FILE_NOT_FOUND, L"%sが見つかりません").GetString(),
                plat::DisplayPath(path.GetString()).c_str());
    text += L"\r\n";
    text += ModelString(IDS_SLIDE_NOT_ADDED, L"スライドショーには登録されません");
    ShowModelMessage(text, 0);
    if (current && kept < *current) --*current;
    if (buttonSlide) {
        if (kept == *buttonSlide) {
            CDVDButton::SetPicture(L"");
            m_picture.LoadFromResource(IDB_SLIDE_SHOW_DEFAULT);
            *buttonSlide = -1;
        } else if (kept < *buttonSlide) {
            --*buttonSlide;
        }
    }
}

int CDVDSlide::Load(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                    ProjectFormatCode format) {
    if (format < 3 || format > 9) return 0;
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    Report(callback, context, SecretTree ? IDS_SECRET_SLIDE_LOADING : IDS_SLIDE_LOADING, m_nItemNumber);
    int count = 0, movie = 0;
    ar >> count;
    if (format >= 8) ar >> movie;
    if (count < 0 || (count > kMaxPlainSlides && !(format >= 8 && movie))) return 0;
    if (static_cast<ULONGLONG>(count) * kMinSlideRecord > ArchiveBytesLeft(ar)) return 0;
    MovieMode = movie ? 1 : 0;
    int current = -1, selected = 0, buttonSlide = -1, slideTime = 0;
    ar >> current >> selected;
    if (selected < 0 || static_cast<ULONGLONG>(selected) * 4 > ArchiveBytesLeft(ar)) return 0;
    for (int i = 0; i < selected; ++i) {
        int index = 0;
        ar >> index;  // the selection is not restored
    }
    ar >> buttonSlide >> slideTime;
    SlideTime = slideTime;
    // A loaded show's music lasts the slide time: its estimate and its preview stop use it.
    m_music.PlayLength = slideTime;
    CString picture;
    ar >> picture;
    if (!picture.IsEmpty()) SetPicture(ProjectImageFolder(projectFolder, TRUE) + L"\\" + picture);
    int userNamed = 0;
    CString caption;
    ar >> userNamed >> caption;
    SetName(caption, TRUE, userNamed);
    int musicOn = 0, reserved = 0, volume = 0;
    CString music;
    ar >> musicOn >> music >> reserved >> volume;
    MusicOn = musicOn;
    if (!music.IsEmpty()) SetBGMFile(music);
    m_music.SetVolume(volume);
    const CString thumbnails = ProjectThumbnailFolder(projectFolder, TRUE);
    for (CSlideItem* s : m_slides) s->Delete();
    m_slides.clear();
    int kept = 0;
    CString refused;  // the first thumbnail file that is no thumbnail of the program's
    for (int i = 0; i < count; ++i) {
        CString thumbnail, path, text;
        int fit = 0, edited = 0, shadow = 0, alignment = 0, x = 0, y = 0, mode = 0;
        DWORD colour = 0;
        LOGFONTW font;
        ar >> thumbnail >> path;
        const bool present = N_MultiUtil::PathExists(path) != FALSE;
        ar >> fit >> edited >> text;
        ReadArchiveFont(ar, format, font);
        ar >> colour >> shadow >> alignment >> x >> y >> mode;
        // A caption anchored far off the 640 × 480 canvas is a damaged record.
        if (x < -kMaxCaptionAnchor || x > kMaxCaptionAnchor || y < -kMaxCaptionAnchor || y > kMaxCaptionAnchor)
            return 0;
        if (!present) {
            DropMissingSlide(path, kept, &current, &buttonSlide);
            continue;
        }
        SlideItemRecord record;
        record.picturePath = path;
        record.caption.text = text;
        record.caption.kind = mode;
        record.caption.font = font;
        record.caption.colour = colour;
        record.caption.alignment = alignment;
        record.caption.shadow = shadow;
        record.anchorX = x;
        record.anchorY = y;
        record.tempThumbnailPath = MakeTempThumbnailPath();
        record.fitMode = fit;
        auto* slide = new CSlideItem;
        slide->Set(record);
        m_slides.push_back(slide);
        // A thumbnail refused (or left beyond the budget) is made again from the slide's
        // picture when the show is shown; the slide stays either way.
        const CString thumbnailPath = thumbnails + L"\\" + thumbnail;
        if (slide->ImportThumbnail(thumbnailPath) == kThumbnailRefused && refused.IsEmpty()) refused = thumbnailPath;
        ++kept;
    }
    if (!refused.IsEmpty()) {
        // Told once for the show, with the first such file.
        CString text = plat::DisplayPath(refused.GetString()).c_str();
        text += L"\r\n";
        text += ModelString(IDS_MODEL_INVALID_FILE, L"無効な形式のファイルです");
        ShowModelMessage(text, 0);
    }
    SlideCount = static_cast<uint32_t>(kept);
    // A show saved with no current slide (-1) keeps none, so that it saves back as it was
    // saved (selecting the first would make a project that is only opened and saved come
    // back with a slide current and selected that the user never chose); an index selects
    // its slide (one beyond the list the first).
    if (current < 0) {
        CurrentSlide = -1;
        m_preview.Free();
    } else {
        SelectSlide(current, TRUE);
    }
    RefreshSlideThumbnail(CurrentSlide);
    SetButtonImageFromSlide(buttonSlide);
    SendLoaded(this);
    return 1;
}

int CDVDSlide::LoadDap(CArchive& ar, CString projectFolder, ProjectProgressCallback callback, void* context,
                       ProjectFormatCode format) {
    if (format != 0 && format != 1) return 0;
    m_nItemNumber = ++CDVDItemManager::MediaProgressCounter;
    Report(callback, context, IDS_SLIDE_LOADING, m_nItemNumber);
    CString folder = projectFolder;
    folder.TrimRight(L"\\/");
    CString picture, caption;
    ar >> picture;
    if (!picture.IsEmpty()) SetPicture(folder + L"\\" + picture);
    ar >> caption;
    SetName(caption, TRUE, 1);
    int slideTime = 0;
    ar >> slideTime;
    SlideTime = slideTime;
    if (format == 1) {
        int musicOn = 0;
        CString music;
        ar >> musicOn >> music;
        MusicOn = musicOn;
        if (!music.IsEmpty()) SetBGMFile(music);
    }
    int count = 0, buttonSlide = -1;
    ar >> count >> buttonSlide;
    // No slide limit here: an old archive's plain show of more than 99 slides loads whole.
    if (count < 0 || static_cast<ULONGLONG>(count) * 2 > ArchiveBytesLeft(ar)) return 0;
    for (CSlideItem* s : m_slides) s->Delete();
    m_slides.clear();
    const CTVStandard tv = ProjectTVStandard();
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        CString path, unused;
        ar >> path >> unused;
        if (!N_MultiUtil::PathExists(path)) {
            DropMissingSlide(path, kept, nullptr, &buttonSlide);
            continue;
        }
        m_slides.push_back(NewSlideItem(path, tv));
        ++kept;
    }
    SlideCount = static_cast<uint32_t>(kept);
    SelectSlide(0, TRUE);
    RefreshSlideThumbnail(CurrentSlide);
    SetButtonImageFromSlide(buttonSlide);
    SendLoaded(this);
    return 1;
}
