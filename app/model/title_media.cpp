// Movie titles' media for authoring: each stream of the source is split out of the program
// stream or copied when it may go onto the disc as it is, and converted through the installed
// title encoder otherwise; the outputs are named by the title's number in the work folder.
#include "app/base/multi_util.h"
#include "app/model/titles.h"
#include "app/resources/model_ids.h"
#include "platform/kernel/fileapi.h"

namespace {

CString LoadText(UINT id, LPCWSTR fallback) {
    CString text;
    if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
    return text;
}

void Status(IMediaProgress* progress, UINT id, LPCWSTR fallback) {
    if (progress) progress->SetStatusText(LoadText(id, fallback));
}

// The demultiplexer's progress goes to the dialog's upper bar; its cancel stops the split.
int DemultiplexProgress(int percent, void* user) {
    auto* progress = static_cast<IMediaProgress*>(user);
    return !progress || progress->SetProgress(percent) ? 1 : 0;
}

int Demultiplex(const CString& source, const CString& video, const CString& audio, const CString& sync,
                IMediaProgress* progress) {
    return DemultiplexFile(source, video.IsEmpty() ? nullptr : video.GetString(),
                           audio.IsEmpty() ? nullptr : audio.GetString(), 0, 0,
                           sync.IsEmpty() ? nullptr : sync.GetString(), DemultiplexProgress, progress);
}

}  // namespace

int CDVDChapterMenu::BuildMenuMedia(const CString& workFolder, IMediaProgress* progress) {
    m_strSyncFile.Empty();
    if (m_nKind == DVDITEM_MOVIE_CHAPTERS && !CDVDMenu::BuildMenuMedia(workFolder, progress)) return 0;
    if (progress) {
        progress->SetSubStatusText(LoadText(IDS_MODEL_OVERALL_PROGRESS, L"全体の進捗状況"));
        ++CDVDItemManager::MediaProgressCounter;
        const int items = CDVDItemManager::ItemNumberCounter;
        progress->SetSubProgress(items > 0 ? CDVDItemManager::MediaProgressCounter * 50 / items : 0);
    }
    if (GetFirstPageOfChain() != this) return 1;
    const int result = BuildTitleMedia(workFolder, progress);
    if (s_pTitleEncoder) s_pTitleEncoder->ReleaseTitle(this);
    return result;
}

int CDVDChapterMenu::BuildTitleMedia(const CString& workFolder, IMediaProgress* progress) {
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    const int mpeg = manager && manager->GetUseMpegAudio() ? 1 : 0;
    const bool reencodeAll = manager && manager->m_bReencodeAll;
    const bool chapters = m_nKind == DVDITEM_MOVIE_CHAPTERS;
    const TitleStreamState& s = m_streams;
    CString folder = workFolder;
    folder.TrimRight(L"\\");
    folder += L"\\";
    const int number = GetNumber();
    auto name = [&](LPCWSTR format) {
        CString n;
        n.Format(format, number);
        return folder + n;
    };
    const CString audioBase = name(chapters ? L"CHAPTERMOVIE_AUDIO%02d" : L"MOVIE_AUDIO%02d");
    m_strVideoOutput = name(chapters ? L"CHAPTERMOVIE_VIDEO%02d.m2v" : L"MOVIE_VIDEO%02d.m2v");
    const bool sourceAc3 = s.audio.kind == MEDIA_STREAM_AC3;
    m_strAudioOutput = audioBase + (mpeg ? L".mp2" : sourceAc3 ? L".ac3" : L".pcm");
    const CString syncName = name(chapters ? L"ChapterMovie%02d.inf" : L"Movie%02d.inf");

    // Video: kept, or converted when the stream may not go onto the disc, the edit changes it
    // or every movie is to be re-encoded.
    Status(progress, IDS_MODEL_CONVERTING_VIDEO, L"ビデオを変換しています");
    const int fieldOrder = m_edit.fieldOrder == 0 ? 1 : 0;
    bool videoKept = false;
    if (!ReencodesVideo()) {
        videoKept = true;
    } else if (!s.videoCompliant) {
        if (!s_pTitleEncoder ||
            !s_pTitleEncoder->EncodeTimelineVideo(this, fieldOrder, m_edit.displayMode, m_strVideoOutput, progress))
            return 0;
    } else if (!s_pTitleEncoder ||
               !s_pTitleEncoder->ReencodeTimelineVideo(this, fieldOrder, m_edit.displayMode, s.video.video.width,
                                                       s.video.video.height, m_strVideoOutput, progress)) {
        return 0;
    }

    // Audio: the own music or the movie's sound, kept, copied, split or converted.
    Status(progress, IDS_MODEL_CONVERTING_AUDIO, L"オーディオを変換しています");
    auto encodeTimelineAudio = [&] {
        return s_pTitleEncoder && s_pTitleEncoder->EncodeTimelineAudio(this, m_strAudioOutput, mpeg, progress);
    };
    bool audioKept = false;
    if (m_bOwnAudio && !m_music.m_strPath.IsEmpty()) {
        if (m_music.NeedsEncode || reencodeAll) {
            if (!encodeTimelineAudio()) return 0;
        } else if (m_music.Format == MUSICFORMAT_AC3) {
            m_strAudioOutput = audioBase + L".ac3";
            if (!::CopyFileW(m_music.m_strPath, m_strAudioOutput, FALSE)) return 0;
        } else if (m_music.Format == MUSICFORMAT_PROGRAM_STREAM) {
            if (mpeg && m_music.GetDuration() <= m_edit.duration) {
                Status(progress, IDS_MODEL_DEMULTIPLEXING, L"MPEG2ファイルを分離しています");
                if (!Demultiplex(m_music.m_strPath, CString(), m_strAudioOutput, CString(), progress)) return 0;
            } else if (!encodeTimelineAudio()) {
                return 0;
            }
        } else if (mpeg) {
            if (!::CopyFileW(m_music.m_strPath, m_strAudioOutput, FALSE)) return 0;
        } else if (!encodeTimelineAudio()) {
            return 0;
        }
    } else if (s.audioCount != 0) {
        if (s.audioNeedsConversion || reencodeAll) {
            if (!encodeTimelineAudio()) return 0;
        } else if ((mpeg && s.audio.kind == MEDIA_STREAM_LPCM) || (!mpeg && s.audio.kind == MEDIA_STREAM_MPEG_AUDIO)) {
            if (!s_pTitleEncoder || !s_pTitleEncoder->ConvertAudioFile(m_strMoviePath, m_strAudioOutput, mpeg, progress))
                return 0;
        } else {
            audioKept = true;
            // A kept AC-3 soundtrack stays AC-3 whatever the option.
            if (sourceAc3) m_strAudioOutput = audioBase + L".ac3";
        }
    } else {
        m_strAudioOutput.Empty();
    }

    // Splitting the kept streams out of the source.
    if (!videoKept && !audioKept) return 1;
    Status(progress, IDS_MODEL_DEMULTIPLEXING, L"MPEG2ファイルを分離しています");
    if (videoKept) {
        m_strSyncFile = syncName;
        if (audioKept) return Demultiplex(m_strMoviePath, m_strVideoOutput, m_strAudioOutput, m_strSyncFile, progress);
        if (s.audioCount == 0 && m_nHasAudio) {
            // An elementary video stream goes over as it is.
            m_strSyncFile.Empty();
            return ::CopyFileW(m_strMoviePath, m_strVideoOutput, FALSE) ? 1 : 0;
        }
        m_nHasAudio = 1;
        return Demultiplex(m_strMoviePath, m_strVideoOutput, CString(), m_strSyncFile, progress);
    }
    m_strSyncFile.Empty();
    return Demultiplex(m_strMoviePath, CString(), m_strAudioOutput, CString(), progress);
}
