// Movie titles: the movie and its streams, chapters across pages, numbering, the disc-size
// estimate and the thumbnail work files.
#include "app/model/chapter_menu.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/base/multi_util.h"
#include "app/model/decoration.h"
#include "app/model/template_manager.h"
#include "app/model/titles.h"
#include "app/resources/model_ids.h"
#include "encoder/api/field_order.h"
#include "platform/com/com.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"
#include "platform/media/media_length.h"
#include "platform/media/field_order.h"
#include "platform/media/pixel_aspect.h"
#include "platform/media/qedit.h"
#include "platform/media/streams.h"

namespace {

// One second in the 100-ns units of the movie times.
constexpr int64_t kSecond = 10000000;

CString LoadText(UINT id, LPCWSTR fallback) {
    CString text;
    // A missing string and an empty one both give the fallback.
    if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
    return text;
}

void ShowMessage(const CString& text) { ShowModelMessage(text, 0); }

// The source's video length and picture size through the media detector; false when the file
// cannot be opened or has no video stream. `frameRate`, when asked for, gets the video's frames
// per second (0 when the detector cannot tell).
bool ProbeMovie(const CString& path, MovieEditValues& edit, double* frameRate = nullptr) {
    // Cleared first, so that each early return below leaves the movie marked as refused.
    edit.accepted = 0;
    if (path.IsEmpty() || !N_MultiUtil::PathExists(path)) return false;
    IMediaDet* det = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                reinterpret_cast<void**>(&det))) ||
        !det)
        return false;
    BSTR name = SysAllocString(path);
    long streams = 0;
    HRESULT hr = det->put_Filename(name);
    // The string stays the caller's under the COM rules, so it is freed whether or not the file
    // opened.
    SysFreeString(name);
    if (SUCCEEDED(hr)) hr = det->get_OutputStreams(&streams);
    bool found = false;
    // Stops at the first video stream that can be used; streams of other types and streams that
    // cannot be selected are passed over.
    for (long i = 0; SUCCEEDED(hr) && i < streams && !found; ++i) {
        GUID major = GUID_NULL;
        if (FAILED(det->put_CurrentStream(i)) || FAILED(det->get_StreamType(&major)) || major != MEDIATYPE_Video)
            continue;
        double seconds = 0;
        det->get_StreamLength(&seconds);
        // A movie declaring a length the program cannot hold is refused like a file of an
        // invalid format (its first video stream decides).
        REFERENCE_TIME length = 0;
        if (!MediaSecondsToUnits(seconds, &length)) break;
        if (frameRate && FAILED(det->get_FrameRate(frameRate))) *frameRate = 0;
        AM_MEDIA_TYPE mt{};
        if (SUCCEEDED(det->get_StreamMediaType(&mt))) {
            // The format block is cast only when its type and size match. A video with another
            // format block is still accepted, but its picture size is not set here.
            if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
                edit.videoWidth = vih->bmiHeader.biWidth;
                // The height of a top-down picture is negative in the header.
                edit.videoHeight = std::abs(vih->bmiHeader.biHeight);
            }
            // Frees the format block too, so the sizes have to be copied out before this.
            FreeMediaType(mt);
        }
        edit.duration = length;
        edit.inPoint = 0;
        edit.outPoint = edit.duration;
        found = true;
    }
    det->Release();
    edit.accepted = found ? 1 : 0;
    return found;
}

// 1 when the media detector finds an audio stream in the file.
int HasAudioStream(const CString& path) {
    // A detector that cannot be created or a file that cannot be opened counts as having no sound.
    // The search ends at the first audio stream, so the result is 0 or 1 and not a number of
    // streams.
    IMediaDet* det = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                reinterpret_cast<void**>(&det))) ||
        !det)
        return 0;
    BSTR name = SysAllocString(path);
    long streams = 0;
    HRESULT hr = det->put_Filename(name);
    SysFreeString(name);
    if (SUCCEEDED(hr)) hr = det->get_OutputStreams(&streams);
    int found = 0;
    for (long i = 0; SUCCEEDED(hr) && i < streams && !found; ++i) {
        GUID major = GUID_NULL;
        if (SUCCEEDED(det->put_CurrentStream(i)) && SUCCEEDED(det->get_StreamType(&major)) &&
            major == MEDIATYPE_Audio)
            found = 1;
    }
    det->Release();
    return found;
}

// A frame of `movie` as a button's picture shows in the shape the movie is shown in: menu
// buttons frame their pictures 4:3, so a wide (16:9) movie's frame gets bars above and below.
void KeepMovieShape(CDIB& picture, const CString& movie) {
    // When the shape cannot be read, the picture is left as it is.
    long px = 1, py = 1, width = 0, height = 0;
    if (movie.IsEmpty() || FAILED(GetVideoPixelAspect(movie, &px, &py, &width, &height)) || width <= 0 ||
        height <= 0 || px <= 0 || py <= 0)
        return;
    // The shown shape is the stored size weighted by the pixel shape: 720 by 480 with 32:27 pixels
    // gives 23040 / 12960, about 1.78.
    picture.KeepShownShapeInFourThree(static_cast<double>(width) * px / (static_cast<double>(height) * py));
}

// The field order an MPEG-1 or MPEG-2 movie states in its first pictures, read from the first
// megabyte without decoding: 1 top field first (or progressive pictures, which show the same
// either way), 0 bottom field first, -1 when the file is no MPEG video stream or its pictures
// say nothing (the pictures are then measured).
int StatedMpegFieldOrder(const CString& path) {
    const std::string native = plat::ToNativePath(std::wstring_view(path.GetString()));
    FILE* f = std::fopen(native.c_str(), "rb");
    if (!f) return -1;
    std::vector<unsigned char> head(1 << 20);
    // Cut to the bytes really read, so the scan below never runs into the unused rest of the
    // buffer.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    // A program stream's pack header or a video stream's sequence header comes first.
    if (head.size() < 4 || head[0] != 0 || head[1] != 0 || head[2] != 1 || (head[3] != 0xBA && head[3] != 0xB3))
        return -1;
    bool progressiveSequence = false;
    // The furthest byte read is e[4], which is head[i + 8]; the bound keeps it inside the buffer.
    for (size_t i = 0; i + 8 < head.size(); ++i) {
        if (head[i] != 0 || head[i + 1] != 0 || head[i + 2] != 1 || head[i + 3] != 0xB5) continue;
        const unsigned char* e = &head[i + 4];
        // The upper four bits tell the kind of extension: 1 is the sequence extension, 8 the
        // picture coding extension. A sequence extension comes before its pictures, so its
        // progressive flag is known when the first picture is judged.
        const int id = e[0] >> 4;
        if (id == 1) progressiveSequence = (e[1] >> 3) & 1;
        if (id != 8) continue;
        // The picture coding extension: top_field_first and progressive_frame.
        const bool topFirst = (e[3] >> 7) & 1, progressiveFrame = (e[4] >> 7) & 1;
        // The first picture coding extension decides. The three flags are joined before the
        // choice, so 0 is given only for an interlaced picture with its bottom field first.
        return progressiveSequence || progressiveFrame || topFirst ? 1 : 0;
    }
    return -1;
}

// "C:\clips\trip.day1.avi" gives "trip.day1". A name whose only dot is its first character is kept
// whole, so the result does not become empty.
CString FileTitle(const CString& path) {
    if (path.IsEmpty()) return L"Movie";
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    CString name = path.Mid(slash + 1);
    const int dot = name.ReverseFind(L'.');
    if (dot > 0) name = name.Left(dot);
    return name;
}

// Pack-count estimates: ((s × r + 7) / 8 + P − 1) / P × 2048 in integers or floating point.
int64_t PacksInt(int64_t seconds, int64_t rate, int64_t payload) {
    // Each division drops its remainder. 10 seconds at 256000 with a payload of 2017 are 320000
    // bytes, 159 packs and 325632 bytes.
    return ((seconds * rate + 7) / 8 + payload - 1) / payload * 2048;
}
double PacksFloat(double seconds, double rate, double payload) {
    // Keeps the fraction: the same 10 seconds come to about 159.65 packs here.
    return ((rate * seconds + 7) / 8 + payload - 1) / payload * 2048;
}

}  // namespace

ITitleEncoder* CDVDChapterMenu::s_pTitleEncoder = nullptr;
ITitlePreview* CDVDChapterMenu::s_pTitlePreview = nullptr;

// The extension is tried first, as it needs no file access; only a file of unknown extension is
// opened and probed.
BOOL IsMovieSource(LPCWSTR path) {
    const CString file = path ? path : L"";
    const int dot = file.ReverseFind(L'.');
    const int slash = std::max(file.ReverseFind(L'\\'), file.ReverseFind(L'/'));
    // A dot counts only after the last separator, so "C:\a.b\clip" has no extension.
    const CString extension = dot > slash ? file.Mid(dot) : CString();
    if (IsMovieFile(extension)) return TRUE;
    if (file.IsEmpty() || IsPictureFile(extension) || IsSoundFile(extension)) return FALSE;
    // A still picture (PNG, GIF...) opens as a video of one frame: a movie has more.
    MovieEditValues probe;
    double rate = 0;
    if (!ProbeMovie(file, probe, &rate) || probe.duration <= 0) return FALSE;
    // Duration times rate is the number of frames in units of kSecond. One frame at 25 per second
    // is 400000 * 25, exactly 1, and is refused; two frames pass the limit of 1.5. With an unknown
    // rate the file counts as a movie.
    return rate <= 0 || static_cast<double>(probe.duration) * rate > 1.5 * kSecond;
}

bool MovieEditValues::HasActiveFilter() const {
    for (const auto& r : filters) {
        if (r.size() < 516) continue;
        // The word is put together from its bytes, lowest first, so the result does not depend on
        // the machine's byte order. Records too short to hold it were skipped above.
        const uint32_t word = r[512] | (r[513] << 8) | (r[514] << 16) | (static_cast<uint32_t>(r[515]) << 24);
        if (word) return true;
    }
    return false;
}

// A path that cannot be probed still gives an object, with m_edit.accepted left at 0.
CDVDChapterMenu::CDVDChapterMenu(LPCWSTR moviePath) {
    m_nKind = DVDITEM_MOVIE_SINGLE;
    m_strMoviePath = moviePath ? moviePath : L"";
    if (!m_strMoviePath.IsEmpty()) ProbeMovie(m_strMoviePath, m_edit);
}

void CDVDChapterMenu::ItemCommand(int /*command*/, int /*value*/) { ResetPreview(); }

int CDVDChapterMenu::ResetPreview() {
    // The edit data (and with it any preview) is the first page's.
    CDVDChapterMenu* first = GetFirstPage();
    // Having nothing to reset counts as success.
    if (!first->m_pMovieDat || !s_pTitlePreview) return 1;
    return s_pTitlePreview->ResetPreview(first) ? 1 : 0;
}

CDVDChapterMenu::~CDVDChapterMenu() {
    // The files the title made go with it.
    for (const CString& f : m_workFiles)
        if (N_MultiUtil::PathExists(f)) ::DeleteFileW(f);
}

// A title without chapter pages answers its title number, a chapter page its own menu number.
// CChapterButton::Store builds picture file names from this, so pages numbered apart keep their
// pictures apart.
int CDVDChapterMenu::GetNumber() {
    if (m_nKind == DVDITEM_MOVIE_SINGLE) return m_nNumber;
    if (m_nKind == DVDITEM_MOVIE_CHAPTERS) return m_nMenuNumber;
    return -1;
}

int CDVDChapterMenu::SetPicture(LPCWSTR path) {
    m_strPicturePath = path ? path : L"";
    // This mark makes UpdateThumbnailFile take a new picture from the movie instead of reusing the
    // thumbnail source; ReloadThumbnail clears it.
    m_bPictureChosen = 1;
    return CDVDButton::m_picture.Load(path);
}

// Makes a further chapter page of the same title. It takes the movie path and kind but not the
// edit data or stream state, which stay on the first page and are reached through GetFirstPage.
// The new page points back to the head of the chain; placing it behind the last page is left to
// the caller.
CDVDMenu* CDVDChapterMenu::NewContinuationPage() {
    auto* page = new CDVDChapterMenu;
    page->SecretTree = SecretTree;
    page->m_pChainFirst = GetFirstPageOfChain();
    page->m_strMoviePath = m_strMoviePath;
    page->m_nCapacity = kChapterMenuCapacity;
    page->SetTextCount(1);
    if (m_pParent) {
        auto* mark = new CDVDObject;
        mark->Create(page, 1);
        page->m_pObjects[1] = mark;
    }
    auto* text = new CDVDText;
    text->SetOwner(page);
    page->m_texts[0] = text;
    page->m_nKind = m_nKind;
    return page;
}

void CDVDChapterMenu::SetMovieFile(LPCWSTR moviePath) {
    m_strMoviePath = moviePath ? moviePath : L"";
    // Everything known of the former movie is dropped before probing, since ProbeMovie fills in
    // only part of the values and would leave old trims and filters in place.
    m_edit = MovieEditValues{};
    // A new movie is fitted whole into the disc picture, letterboxed where its shape differs
    // (as a new edit object of the movie sets it).
    m_edit.displayMode = 1;
    ProbeMovie(m_strMoviePath, m_edit);
    m_nCapacity = kChapterMenuCapacity;
    SetTextCount(1);
    // The old object leaves slot 1 before the new one takes it; a title without a parent keeps the
    // slot empty.
    DeleteObject(1);
    if (m_pParent) {
        auto* mark = new CDVDObject;
        mark->Create(this, 1);
        m_pObjects[1] = mark;
    }
    auto* text = new CDVDText;
    text->SetOwner(this);
    m_texts[0] = text;
    // The file's title becomes both the page text and the button's caption, marked as not named by
    // the user.
    const CString name = FileTitle(m_strMoviePath);
    SetTextAllPages(0, name, FALSE, m_textValues[0]);
    SetName(name, FALSE, 0);
    m_nKind = DVDITEM_MOVIE_SINGLE;
}

// The movie's path serves as the picture path too, so the button gets a frame of the movie before
// SetMovieFile reads the movie itself. Answers 0 when the movie is refused or its streams cannot
// be used; the caller then deletes the title.
int CDVDChapterMenu::CreateWithPicture(CDVDItem* parent, int index, LPCWSTR moviePath) {
    m_strThumbnailFile.Empty();
    m_strThumbnailSource.Empty();
    m_itemImageTime = 0;
    if (parent) SecretTree = parent->SecretTree;
    if (!CDVDMenu::CreateWithPicture(parent, index, moviePath)) return 0;
    KeepMovieShape(CDVDButton::m_picture, moviePath);
    SetMovieFile(moviePath);
    return m_edit.accepted ? CheckStreams() : 0;
}

// Takes its picture from a resource and does not look at whether the movie could be probed. That
// lets it stand for a movie whose file is missing.
int CDVDChapterMenu::CreateForMovie(CDVDItem* parent, int index, LPCWSTR moviePath, UINT bitmapId) {
    m_strThumbnailFile.Empty();
    m_strThumbnailSource.Empty();
    m_itemImageTime = 0;
    if (!CDVDMenu::Create(parent, index, bitmapId)) return 0;
    if (parent) SecretTree = parent->SecretTree;
    SetMovieFile(moviePath);
    m_bOwnAudio = 0;
    return 1;
}

// The thumbnail names are emptied so that no picture of the former movie is used again. The former
// edit data is gone even when this answers 0.
int CDVDChapterMenu::ReplaceMovie(LPCWSTR moviePath) {
    m_strThumbnailFile.Empty();
    m_strThumbnailSource.Empty();
    m_itemImageTime = 0;
    SetMovieFile(moviePath);
    return m_edit.accepted ? CheckStreams() : 0;
}

// ---- Streams ----

int CDVDChapterMenu::CheckStreams() {
    CDVDChapterMenu* first = GetFirstPage();
    if (first != this) return first->CheckStreams();
    if (m_strMoviePath.IsEmpty()) return 0;
    const int tv = ProjectTVStandard().Code();
    TitleStreamState& s = m_streams;
    s.fileType = GetDVDFileType(m_strMoviePath);
    // A stream that breaks the disc rules is always encoded; one that keeps them is encoded only
    // above the bit-rate limit, and a rate equal to the limit still passes.
    auto checkVideo = [&] {
        GetDVDFileStreamInfo(m_strMoviePath, 1, 0, &s.video);
        s.videoCompliant = CheckDVDFileStreamInfo(&s.video, tv, 2) ? 1 : 0;
        s.videoNeedsEncode = !s.videoCompliant;
        // The bit-rate rule: elementary and program streams up to 9.8 Mbit/s stay as they are.
        if (s.videoCompliant) {
            const int64_t limit = (s.fileType == 0 || s.fileType == 1) ? 9800000 : 8000000;
            s.videoNeedsEncode = s.video.video.bitRate > limit ? 1 : 0;
        }
    };
    switch (s.fileType) {
    case DVD_FILE_PROGRAM_STREAM: {
        int videos = 0, audios = 0;
        GetDVDFileStreamCount(m_strMoviePath, &videos, &audios);
        if (videos == 0) {
            ShowMessage(LoadText(IDS_MODEL_NO_PROGRAM_STREAMS, L"MPEGプログラムストリーム数を取得できませんでした。"));
            return 0;
        }
        checkVideo();
        s.audioCount = audios;
        m_nHasAudio = audios;
        // Only the first audio stream is examined, and with no audio the audio fields are not
        // touched here.
        if (audios != 0) {
            GetDVDFileStreamInfo(m_strMoviePath, 0, 0, &s.audio);
            s.audioCompliant = CheckDVDFileStreamInfo(&s.audio, tv, 2) ? 1 : 0;
            s.audioNeedsConversion = !s.audioCompliant;
        }
        break;
    }
    case DVD_FILE_VIDEO_ES: checkVideo(); break;
    case DVD_FILE_MPEG_AUDIO_ES:
    case DVD_FILE_AC3_ES: break;
    default:  // any other file, or one that cannot be read
        // Nothing of such a file can be copied to the disc, so both streams are marked for
        // conversion. The audio count is only 0 or 1 here.
        s.audioCount = HasAudioStream(m_strMoviePath);
        s.videoNeedsEncode = 1;
        s.audioNeedsConversion = 1;
        s.videoCompliant = 0;
        s.audioCompliant = 0;
        break;
    }
    return 1;
}

// Works out the conversion flags again from the present edit values. It builds on the compliant
// flags, so CheckStreams must have run for this movie.
int CDVDChapterMenu::UpdateSourceState() {
    CDVDChapterMenu* first = GetFirstPage();
    if (first != this) return first->UpdateSourceState();
    TitleStreamState& s = m_streams;
    const bool trimmed = m_edit.IsTrimmed();
    s.videoNeedsEncode =
        (!s.videoCompliant || m_edit.timeValue != 0 || trimmed || m_edit.HasActiveFilter()) ? 1 : 0;
    // Unsuitable sound is converted in any case. Suitable sound is converted when the title has
    // its own music or when the movie is trimmed.
    if (!s.audioCompliant)
        s.audioNeedsConversion = 1;
    else if (!m_music.m_strPath.IsEmpty() && m_bOwnAudio)
        s.audioNeedsConversion = 1;
    else
        s.audioNeedsConversion = trimmed ? 1 : 0;
    return s.videoNeedsEncode;
}

// Unlike the flag in m_streams, this also follows the project-wide setting to encode everything
// again.
int CDVDChapterMenu::ReencodesVideo() {
    CDVDChapterMenu* first = GetFirstPage();
    if (first != this) return first->ReencodesVideo();
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const bool reencodeAll = manager && manager->m_bReencodeAll;
    return (!m_streams.videoCompliant || m_streams.videoNeedsEncode || reencodeAll) ? 1 : 0;
}

LONGLONG CDVDChapterMenu::GetEstimatedSize() {
    CDVDChapterMenu* first = GetFirstPage();
    if (first->m_strMoviePath.IsEmpty() || !m_bPresent) return 0;
    double total = GetButtonCount() > 0 ? static_cast<double>(CDVDMenu::GetEstimatedSize()) : 0;
    // A continuation page adds only its menu; the movie is counted once, on the first page.
    if (first != this) return static_cast<LONGLONG>(total);
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const bool mpeg = manager && manager->GetUseMpegAudio();
    const bool reencodeAll = manager && manager->m_bReencodeAll;
    const int quality = manager ? manager->m_nVideoQuality : 1;
    const TitleStreamState& s = m_streams;
    // Whole seconds only: a range of 12.7 seconds counts as 12.
    const int64_t seconds = (m_edit.outPoint - m_edit.inPoint) / kSecond;
    const double S = static_cast<double>(seconds);
    // Own music takes the place of the movie's sound, so only one of the two is counted.
    if (m_bOwnAudio && !m_music.m_strPath.IsEmpty()) {
        total += static_cast<double>(m_music.EstimateDiscSize());
    } else if (s.audioCount != 0) {
        if (s.audioNeedsConversion || reencodeAll) {
            total += mpeg ? PacksInt(seconds, 256000, 2017) : PacksInt(seconds, 1536000, 2010);
        } else {
            switch (s.audio.kind) {
            case MEDIA_STREAM_AC3:
                total += PacksFloat(S, CMusic::Ac3BitRate(s.audio.ac3.frmsizecod), 2013);
                break;
            case MEDIA_STREAM_MPEG_AUDIO:
                // MPEG sound is kept at its own rate only in a project that uses MPEG audio;
                // otherwise it is counted at the rate of converted sound.
                if (mpeg)
                    total += PacksFloat(S, CMusic::MpegAudioBitRate(s.audio.audio.bitrateIndex), 2017);
                else
                    total += PacksInt(seconds, 1536000, 2010);
                break;
            case MEDIA_STREAM_LPCM:
                total += mpeg ? PacksInt(seconds, 256000, 2017) : PacksInt(seconds, 1536000, 2010);
                break;
            default: break;
            }
        }
    }
    static const double kRates[8] = {8000000, 6000000, 4000000, 3000000, 6000000, 4000000, 3000000, 2000000};
    // A quality outside the table counts as 6000000, the same rate as quality 1, which is used
    // when there is no manager.
    const double rate = quality >= 0 && quality < 8 ? kRates[quality] : 6000000;
    if (ReencodesVideo()) {
        // 10 seconds at 6000000 are 7500000 bytes, about 3728.6 packs or 7.6 million bytes.
        total += ((rate * S + 7) / 8 + 2011) / 2012 * 2048;
    } else {
        CFileStatus status;
        // A video that is kept is sized by its file. When the file cannot be found the whole
        // estimate is 0, including the menu and sound added so far.
        if (!CFile::GetStatus(m_strMoviePath, status)) return 0;
        total += static_cast<double>(status.m_size);
        // The source's own sound over its whole length is counted above already.
        const double whole = static_cast<double>(m_edit.duration / kSecond);
        if (s.audio.kind == MEDIA_STREAM_MPEG_AUDIO)
            total -= PacksFloat(whole, CMusic::MpegAudioBitRate(s.audio.audio.bitrateIndex), 2017);
        else if (s.audio.kind == MEDIA_STREAM_AC3)
            total -= PacksFloat(whole, CMusic::Ac3BitRate(s.audio.ac3.frmsizecod), 2013);
    }
    // One pack for each 0.4 seconds and one more: 10 seconds add 26 packs, 53248 bytes.
    total += (S / 0.4 + 1) * 2048;
    return static_cast<LONGLONG>(total);
}

// ---- Numbering ----

int CDVDChapterMenu::AssignPageNumbers(int check) {
    if (check && !m_bPresent) return 5;
    if (m_nKind == DVDITEM_MOVIE_SINGLE) {
        CDVDButton::AssignNumber();
        return 0;
    }
    if (m_nKind != DVDITEM_MOVIE_CHAPTERS) return 0;
    m_nMenuNumber = ++CDVDItemManager::MenuCounter;
    // The first page takes the title number and two item numbers, a further page one. From a
    // counter of 7 the first page gets 7 and the second 9, leaving 10.
    if (GetFirstPageOfChain() == this) {
        m_nNumber = ++CDVDItemManager::TitleCounter;
        m_nItemNumber = CDVDItemManager::ItemNumberCounter;
        CDVDItemManager::ItemNumberCounter += 2;
    } else {
        m_nItemNumber = CDVDItemManager::ItemNumberCounter++;
    }
    if (check && GetButtonCount() == 0) return 1;
    // Chapters copy the title counter without raising it, so this has to follow the title number
    // taken above.
    for (CDVDButton* b : m_buttons) {
        b->AssignNumber();
        if (auto* menu = dynamic_cast<CDVDMenu*>(b)) {
            const int r = menu->AssignMenuNumbers(check);
            if (check && r) return r;
        }
    }
    return 0;
}

// ---- Chapters ----

int CDVDChapterMenu::GetChapterCount() {
    int n = 0;
    for (CDVDButton* b = GetFirstPage()->GetButton(0); b && n < 100000; b = b->m_pNext) ++n;
    return n;
}

// The 0-based place over all pages, or -1 for a button of another title. Chapter records use it in
// their picture names.
int CDVDChapterMenu::GetChapterIndex(CDVDButton* button) {
    int n = 0;
    for (CDVDButton* b = GetFirstPage()->GetButton(0); b; b = b->m_pNext, ++n)
        if (b == button) return n;
    return -1;
}

CChapterButton* CDVDChapterMenu::GetChapter(int position) {
    if (position < 0) return nullptr;
    CDVDButton* b = GetFirstPage()->GetButton(0);
    for (int i = 0; b && i < position; ++i) b = b->m_pNext;
    // A position past the end leaves a null pointer, which the cast passes on as null.
    return dynamic_cast<CChapterButton*>(b);
}

// A title with no chapter or just one is a single movie; from two on it has chapter pages.
// GetNumber and AssignPageNumbers choose by the kind, so this must follow any change in the number
// of chapters. The kind is set on the whole chain, and the count is returned.
int CDVDChapterMenu::UpdateTitleKind() {
    const int n = GetChapterCount();
    const int kind = n > 1 ? DVDITEM_MOVIE_CHAPTERS : DVDITEM_MOVIE_SINGLE;
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->GetNextPage()) p->m_nKind = kind;
    return n;
}

// Names follow the page and the place on it: the third button of the second page becomes
// "Chapter9", from 2 + 6 * 1 + 1. Names given by the user stay.
void CDVDChapterMenu::RenumberChapters() {
    int page = 0;
    for (CDVDMenu* p = GetFirstPageOfChain(); p; p = p->GetNextPage(), ++page)
        for (int i = 0; i < p->GetButtonCount(); ++i)
            if (auto* c = dynamic_cast<CChapterButton*>(p->GetButton(i))) c->SetDefaultName(page);
}

void CDVDChapterMenu::AddChapterButton(CChapterButton* chapter) {
    if (!chapter) return;
    InsertButton(chapter, GetButtonCount());
    UpdateTitleKind();
}

// Adds a chapter at a 0-based position counted over the whole title. The first one shares the
// title's thumbnail file; a later one gets a frame of its own, and nothing is added when that
// frame cannot be saved.
CChapterButton* CDVDChapterMenu::AddChapter(int64_t time, int position) {
    CDVDChapterMenu* first = GetFirstPage();
    auto* chapter = new CChapterButton;
    chapter->SecretTree = SecretTree;
    CString picture;
    if (position == 0) {
        picture = first->m_strThumbnailFile;
    } else {
        picture = MakeThumbnailName();
        // Registered before the frame is written, so the reserved file is removed with the title
        // even when saving fails.
        first->AddWorkFile(picture);
        if (!first->SaveFrameBitmap(time, picture)) {
            chapter->Delete();
            return nullptr;
        }
    }
    // The page that holds the position: position / 6 pages on, as far as the chain goes.
    CDVDMenu* page = first;
    for (int i = 0; i < position / kChapterMenuCapacity && page->GetNextPage(); ++i) page = page->GetNextPage();
    int index = position % kChapterMenuCapacity;
    // When the chain ends in a full page, the loop above stops on it with index 0. For position 6
    // on a single full page the index becomes 6, so the chapter goes behind the others and not in
    // front of them.
    if (position != 0 && index == 0 && page->GetButtonCount() == kChapterMenuCapacity && !page->GetNextPage())
        index = kChapterMenuCapacity;
    chapter->CreateChapter(page, page->GetButtonCount(), picture, time);
    if (!page->InsertButton(chapter, std::min(index, page->GetButtonCount()))) {
        // A chapter that was not inserted belongs to no page, so it is deleted here.
        chapter->Delete();
        UpdateTitleKind();
        return nullptr;
    }
    UpdateTitleKind();
    return chapter;
}

CChapterButton* CDVDChapterMenu::AppendChapterButton(LPCWSTR picturePath, int64_t time, int64_t frame) {
    auto* chapter = new CChapterButton;
    chapter->CreateChapter(this, GetButtonCount(), picturePath, time);
    // CreateChapter has just derived a frame number from the time; the given one replaces it, so
    // this must come after.
    chapter->m_chapterFrame = frame;
    if (!InsertButton(chapter, GetButtonCount())) {
        chapter->Delete();
        UpdateTitleKind();
        return nullptr;
    }
    UpdateTitleKind();
    return chapter;
}

// Finds the place for a new chapter at the given time, or -1 when it would stand too close to
// another. With chapters at 0 and 10 seconds and the movie ending at 60, a time of 5 gives 1, 30
// gives 2, and 10.3 or 59.5 gives -1. A title without chapters also gives -1.
int CDVDChapterMenu::FindChapterInsertIndex(int64_t time) {
    CChapterButton* c = GetChapter(0);
    if (!c) return -1;
    constexpr int64_t kGap = 4000000;  // 0.4 s
    int i = 0;
    for (; c->GetNextChapter(); c = c->GetNextChapter(), ++i) {
        CChapterButton* next = c->GetNextChapter();
        // More than 0.4 seconds must lie on both sides, so a time before the first chapter never
        // fits.
        if (time > c->m_chapterTime + kGap && time + kGap < next->m_chapterTime) {
            UpdateTitleKind();
            return i + 1;
        }
    }
    UpdateTitleKind();
    // Behind the last chapter more than a second must remain before the out point.
    if (time > c->m_chapterTime + kGap && time + kSecond < GetFirstPage()->m_edit.outPoint) return i + 1;
    return -1;
}

// ---- Thumbnails ----

CString CDVDChapterMenu::MakeThumbnailName() {
    CString folder = ProjectSettings().workFolder;
    // The format below adds its own separator, so trailing ones are removed. Without a work folder
    // the name is empty, which SaveFrameBitmap answers with 0.
    folder.TrimRight(L"\\");
    if (folder.IsEmpty()) return CString();
    static std::random_device device;
    static std::mt19937_64 generator(device());
    // The name is reserved by creating the file, so two titles never share one (a number below
    // 255 beside the second lets two thumbnails made in one second share a name, the later
    // overwriting the earlier title's picture).
    for (int attempt = 0; attempt < 1000; ++attempt) {
        CString name;
        name.Format(L"%ls\\Tmp%lld%016llx.bmp", folder.GetString(), static_cast<long long>(std::time(nullptr)),
                    static_cast<unsigned long long>(generator()));
        const std::string native = plat::ToNativePath(std::wstring_view(name.GetString()));
        // O_EXCL makes the call fail when the file exists, and the next attempt draws another
        // number. On success an empty file stays behind, so the caller has to register it as a
        // work file.
        const int fd = ::open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
    }
    return CString();
}

int CDVDChapterMenu::SaveFrameBitmap(int64_t time, const CString& path) {
    if (path.IsEmpty()) return 0;
    CDIB frame;
    // The time goes from 100-ns units to seconds: 25000000 becomes 2.5.
    if (!frame.LoadImageOrFrame(GetFirstPage()->m_strMoviePath, static_cast<double>(time) / kSecond)) return 0;
    KeepMovieShape(frame, GetFirstPage()->m_strMoviePath);
    return frame.SaveBMP24(path);
}

// Without force, a thumbnail is made only for a title that has neither chapters nor a thumbnail
// file. With force, a new one is taken at m_itemImageTime and replaces the old.
int CDVDChapterMenu::UpdateThumbnailFile(int force) {
    CDVDChapterMenu* first = GetFirstPage();
    if (!force) {
        if (GetChapterCount() > 0 || !m_strThumbnailFile.IsEmpty()) return 1;
        if (!m_bPictureChosen) {
            m_strThumbnailFile = m_strThumbnailSource;
        } else {
            const CString name = MakeThumbnailName();
            if (m_thumbnailDib.Load(first->m_strMoviePath)) {
                KeepMovieShape(m_thumbnailDib, first->m_strMoviePath);
                if (m_thumbnailDib.SaveBMP24(name)) m_strThumbnailFile = name;
            }
            first->AddWorkFile(name);
        }
        m_bThumbnailMade = 1;
        m_bPoster = 1;
        return 1;
    }
    const CString name = MakeThumbnailName();
    first->AddWorkFile(name);
    if (!SaveFrameBitmap(m_itemImageTime, name)) return 0;
    // The old file goes only once the new one is saved, so a failed save leaves the title with its
    // former thumbnail.
    if (!m_strThumbnailFile.IsEmpty() && N_MultiUtil::PathExists(m_strThumbnailFile)) ::DeleteFileW(m_strThumbnailFile);
    m_strThumbnailFile = name;
    m_bThumbnailMade = 1;
    m_bPoster = 1;
    return 1;
}

void CDVDChapterMenu::ReloadThumbnail() {
    CDIB scratch;
    // Loaded into a scratch picture first, so a source that cannot be read leaves the button's
    // picture as it was.
    if (scratch.Load(m_strThumbnailSource)) scratch.CopyTo(&(this->CDVDButton::m_picture));
    m_bPictureChosen = 0;
}

// ---- Adding titles ----

CDVDChapterMenu* CDVDCommonMenu::AddMovieTitle(LPCWSTR path, BOOL skipFieldCheck, ENCODE_PROGRESS_CALLBACK callback,
                                               void* value) {
    const CString movie = path ? path : L"";
    auto* title = new CDVDChapterMenu;
    if (N_MultiUtil::PathExists(movie)) {
        if (!title->CreateWithPicture(this, GetButtonCount(), movie)) {
            title->Delete();
            return nullptr;
        }
        // LoadTitle skips this check, as it goes on to read the stored title.
        if (!skipFieldCheck) {
            // An MPEG movie says its field order in its picture headers, another kind in its
            // container or its stream's headers; only a movie that says nothing has its first
            // seconds decoded and measured (a measurement of a movie that says its order can
            // guess wrong, and the title would be encoded with its fields swapped).
            int topFirst = StatedMpegFieldOrder(movie);
            if (topFirst < 0) {
                switch (GetStatedFieldOrder(movie)) {
                    case StatedFieldOrder::Progressive:
                    case StatedFieldOrder::TopFirst: topFirst = 1; break;
                    case StatedFieldOrder::BottomFirst: topFirst = 0; break;
                    case StatedFieldOrder::Unknown: break;
                }
            }
            if (topFirst < 0) {
                CFieldOrderChecker checker;
                checker.CheckFieldorder(movie, callback, value);
                topFirst = checker.IsTopfieldFirst();
            }
            // The stored value runs the other way round: 0 is top field first, 1 is bottom field
            // first.
            title->m_edit.fieldOrder = topFirst ? 0 : 1;
        }
    } else {
        // A placeholder that counts for nothing until the movie is found again.
        title->CreateForMovie(this, GetButtonCount(), movie, 15590);
        // The mark makes GetEstimatedSize answer 0 and a checked numbering report the title.
        title->m_bPresent = 0;
        CString text;
        text.Format(LoadText(IDS_MODEL_FILE_NOT_FOUND, L"%sが見つかりません").GetString(),
                    movie.IsEmpty() ? LoadText(IDS_MODEL_PROJECT_WORD, L"プロジェクト").GetString() : movie.GetString());
        ShowMessage(text);
    }
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    // The count is raised before the insertion and taken back if the page refuses the title.
    if (manager) manager->ChangeTitleCount(1);
    if (!InsertButton(title, GetButtonCount())) {
        title->Delete();
        if (manager) manager->ChangeTitleCount(-1);
        return nullptr;
    }
    return title;
}

// The new movie is built completely before the old one is deleted, so a file that cannot be used
// leaves the present opening movie in place.
int CDVDItemManager::SetOpeningMovie(LPCWSTR path) {
    auto* movie = new CDVDChapterMenu;
    if (!movie->CreateWithPicture(nullptr, 0, path)) {
        movie->Delete();
        return 0;
    }
    if (m_pOpeningMovie) m_pOpeningMovie->Delete();
    m_pOpeningMovie = movie;
    m_bModified = TRUE;
    return 1;
}

// Rebuilds a title from a project whose kind the caller has already read. The movie path comes
// next in the archive and must be read before Load takes the rest. A menu parent gets the title
// through AddMovieTitle; no parent means the opening movie; any other parent gives null.
CDVDChapterMenu* CDVDChapterMenu::LoadTitle(CDVDMenu* parent, int kind, CArchive& ar, CString projectFolder,
                                            ProjectProgressCallback callback, void* context,
                                            ProjectFormatCode format) {
    if (kind != DVDITEM_MOVIE_SINGLE && kind != DVDITEM_MOVIE_CHAPTERS) return nullptr;
    CString movie;
    ar >> movie;
    CDVDChapterMenu* title = nullptr;
    if (auto* menu = dynamic_cast<CDVDCommonMenu*>(parent)) {
        title = menu->AddMovieTitle(movie, TRUE, nullptr, nullptr);
    } else if (!parent) {
        title = new CDVDChapterMenu;
        if (N_MultiUtil::PathExists(movie)) {
            if (!title->CreateWithPicture(nullptr, 0, movie)) {
                title->Delete();
                return nullptr;
            }
        } else {
            // A moved opening movie stays in the project as a placeholder.
            title->CreateForMovie(nullptr, 0, movie, 15590);
            title->m_bPresent = 0;
        }
    }
    if (!title) return nullptr;
    if (!title->Load(ar, projectFolder, callback, context, format)) {
        // A title with a parent already stands among the menu's buttons, so deleting it here would
        // leave the menu with a dangling pointer. Only one without a parent is still owned here.
        if (!parent) title->Delete();
        return nullptr;
    }
    return title;
}
