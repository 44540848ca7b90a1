// Slide shows at authoring time: the stills and background audio of a plain show, the movie
// and its streams of a movie show, and the show's section of the authoring script.
#include <vector>

#include "app/base/private_profile.h"
#include "app/model/dvd_menu.h"
#include "app/model/model_owner.h"
#include "app/model/script_text.h"
#include "app/model/slide.h"
#include "app/pictures/slideshow/slideshow.h"
#include "app/resources/resource_ids.h"
#include "platform/kernel/fileapi.h"
#include "vtsauthor/vtsauthor.h"

namespace {

using script_text::Key;
using script_text::Quoted;

int DemultiplexProgress(int percent, void* user) {
    auto* progress = static_cast<IMediaProgress*>(user);
    return progress ? (progress->SetProgress(percent) ? 1 : 0) : 1;
}

bool FileExists(const CString& path) {
    const DWORD a = ::GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CString CDVDSlide::WorkPath(const CString& folder, LPCWSTR pattern, int slide) const {
    CString name;
    if (slide >= 0)
        name.Format(pattern, m_nNumber, slide);
    else
        name.Format(pattern, m_nNumber);
    return folder + L"\\" + name;
}

int CDVDSlide::BuildMedia(const CString& workFolder, IMediaProgress* progress) {
    CString folder = workFolder;
    folder.TrimRight(L"\\/");
    ++CDVDItemManager::MediaProgressCounter;
    if (progress) {
        progress->SetSubStatusText(ModelString(IDS_MODEL_OVERALL_PROGRESS, L"全体の進捗状況"));
        const int items = CDVDItemManager::ItemNumberCounter > 0 ? CDVDItemManager::ItemNumberCounter : 1;
        progress->SetSubProgress(CDVDItemManager::MediaProgressCounter * 50 / items);
        progress->SetStatusText(ModelString(IDS_MODEL_CONVERTING_STILL, L"静止画を変換しています"));
    }
    return MovieMode ? BuildMovieMedia(folder, progress) : BuildPlainMedia(folder, progress);
}

int CDVDSlide::BuildPlainMedia(const CString& folder, IMediaProgress* progress) {
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i) {
        CDIB picture;
        if (!RenderSlide(i, &picture)) return 0;
        const CString bitmap = WorkPath(folder, L"SLIDE%02d_%02d.bmp", i);
        if (!picture.SaveBMP(bitmap)) return 0;
        const CString video = WorkPath(folder, L"SLIDE%02d_%02d.m2v", i);
        if (!CDVDMenu::s_pEncoder || !CDVDMenu::s_pEncoder->EncodeStill(bitmap, video, progress)) return 0;
        m_slides[static_cast<size_t>(i)]->SetPreparedStill(video);
    }
    if (MusicOn && !m_music.m_strPath.IsEmpty()) return BuildBackgroundAudio(folder, progress);
    PreparedMusicFile.Empty();
    return 1;
}

int CDVDSlide::BuildBackgroundAudio(const CString& folder, IMediaProgress* progress) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const int mpeg = manager && manager->GetUseMpegAudio() ? 1 : 0;
    PreparedMusicFile = WorkPath(folder, mpeg ? L"SLIDE_BGM%02d.mp2" : L"SLIDE_BGM%02d.pcm");
    if (progress) progress->SetStatusText(ModelString(IDS_MODEL_CONVERTING_AUDIO, L"オーディオを変換しています"));
    enum { ENCODE, COPY, SPLIT } how = ENCODE;
    const bool reencode = m_music.NeedsEncode || (manager && manager->m_bReencodeAll) || SlideTime != 0;
    if (!reencode) {
        // An LPCM name must hold LPCM: AC-3 and MPEG audio go in unchanged only as MPEG audio.
        if (m_music.Format == MUSICFORMAT_PROGRAM_STREAM)
            how = mpeg ? SPLIT : ENCODE;
        else
            how = mpeg ? COPY : ENCODE;
    }
    const CString source = m_music.m_strPath;
    ::DeleteFileW(PreparedMusicFile);
    switch (how) {
        case COPY:
            if (!::CopyFileW(source, PreparedMusicFile, FALSE)) return 0;
            if (progress) progress->SetProgress(100);
            break;
        case SPLIT:
            if (progress) progress->SetStatusText(ModelString(IDS_MODEL_DEMULTIPLEXING, L"MPEG2ファイルを分離しています"));
            if (!DemultiplexFile(source, nullptr, PreparedMusicFile, 0, 0, nullptr, DemultiplexProgress, progress))
                return 0;
            break;
        case ENCODE:
            if (!CDVDMenu::s_pEncoder ||
                !CDVDMenu::s_pEncoder->EncodeSlideShowAudio(this, PreparedMusicFile, mpeg, progress))
                return 0;
            break;
    }
    // A step that left no stream behind fails here, not later in the authoring library.
    return FileExists(PreparedMusicFile) ? 1 : 0;
}

int CDVDSlide::BuildMovieMedia(const CString& folder, IMediaProgress* progress) {
    m_strMovieFile = WorkPath(folder, L"SLIDE%02d.mpg");
    std::vector<CString> paths;
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i) {
        CDIB picture;
        if (!RenderSlide(i, &picture)) return 0;
        const CString bitmap = WorkPath(folder, L"SLIDE%02d_%02d.bmp", i);
        if (!picture.SaveBMP(bitmap)) return 0;
        paths.push_back(bitmap);
    }
    std::vector<const wchar_t*> pictures;
    for (const CString& p : paths) pictures.push_back(p.GetString());
    const bool music = MusicOn == 1 && !m_music.m_strPath.IsEmpty();
    // A system that is neither NTSC nor PAL makes the movie as PAL.
    const CTVStandard tv = ProjectTVStandard().KnownOr(CTVStandard::PAL);
    SlideShowMovieParams job;
    job.pictures = pictures.data();
    job.music = music ? m_music.m_strPath.GetString() : nullptr;
    job.count = static_cast<UINT>(pictures.size());
    job.timingMode = 0;
    job.slideDuration = static_cast<LONGLONG>(SlideTime) * 10000000LL;
    job.totalDuration = 0;
    job.overlap = 0;
    job.fadeOut = 0;
    job.width = tv.Width();
    // A PAL movie is made at the PAL picture height, so that the disc takes its stream (a PAL
    // stream of 480 lines is no DVD-Video stream, and the authoring would refuse it).
    job.height = tv.Lines();
    job.stretchMode = 0;
    job.spare = 0;
    job.pal = tv.IsPAL() ? TRUE : FALSE;
    HRESULT made = E_FAIL;
    {
        CSlideShowMaker maker;
        made = maker.Run(m_strMovieFile, &job);
    }
    if (FAILED(made)) return 0;
    m_strMovieAudioFile = music ? WorkPath(folder, L"MOVIE_AUDIO%02d.mp2") : CString();
    m_strMovieVideoFile = WorkPath(folder, L"MOVIE_VIDEO%02d.m2v");
    // Named after the show's title number, apart from the chapter titles' sync files that
    // are named after menu numbers ("ChapterMovie%02d.inf" here would be the same file as the
    // sync file of a chapter title whose menu has the show's title number, one run's picture
    // index overwriting the other's).
    m_strChapterInfoFile = WorkPath(folder, L"SLIDESHOW%02d_CHAPTERS.inf");
    if (progress) progress->SetStatusText(ModelString(IDS_MODEL_DEMULTIPLEXING, L"MPEG2ファイルを分離しています"));
    // A failed split fails the build (passing it over would report success and leave the
    // authoring library a missing stream).
    if (!DemultiplexFile(m_strMovieFile, m_strMovieVideoFile, music ? m_strMovieAudioFile.GetString() : nullptr, 0, 0,
                         m_strChapterInfoFile, DemultiplexProgress, progress))
        return 0;
    if (!FileExists(m_strMovieVideoFile) || (music && !FileExists(m_strMovieAudioFile))) return 0;
    return 1;
}

int CDVDSlide::WriteScript(CPrivateProfile* p) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    if (!p || !manager) return 0;
    const CString section = Key(L"Title", GetNumber());
    if (MovieMode) {
        if (!p->WriteInt(section, L"KindID", 2) || !p->WriteString(section, L"Video", Quoted(m_strMovieVideoFile)) ||
            !p->WriteInt(section, L"Chapters", GetChapterCount()))
            return 0;
        CString frames;
        for (int i = 0; i < GetChapterCount(); ++i) {
            CString one;
            one.Format(L"%ld,", GetChapterFrame(i));
            frames += one;
        }
        frames.TrimRight(L",");
        p->WriteString(section, L"ChapterFrame", frames);
        if (MusicOn && !m_music.m_strPath.IsEmpty() &&
            !p->WriteString(section, L"Audio", Quoted(m_strMovieAudioFile)))
            return 0;
        return 1;
    }
    auto* page = dynamic_cast<CDVDButton*>(m_pParent);
    if (!p->WriteInt(section, L"KindID", 1) || !p->WriteInt(section, L"RootMenu", page ? page->GetNumber() : 0))
        return 0;
    if (manager->m_bContinuous) {
        if (SecretTree) {
            if (!p->WriteInt(section, L"UserOperation", 167)) return 0;
        } else if (GetNumber() != CDVDItemManager::TitleCounter) {
            if (!p->WriteInt(section, L"NextTitle", GetNumber() + 1)) return 0;
        }
    }
    if (!PreparedMusicFile.IsEmpty() && !p->WriteString(section, L"BGM", Quoted(PreparedMusicFile))) return 0;
    if (!p->WriteInt(section, L"PTime", SlideTime) || !p->WriteInt(section, L"Slides", static_cast<int>(m_slides.size())))
        return 0;
    for (int i = 0; i < static_cast<int>(m_slides.size()); ++i)
        if (!p->WriteString(section, Key(L"PIC", i + 1), Quoted(m_slides[static_cast<size_t>(i)]->GetPreparedStill())))
            return 0;
    return 1;
}
