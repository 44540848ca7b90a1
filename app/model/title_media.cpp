// Movie titles' media for authoring: each stream of the source is split out of the program
// stream or copied when it may go onto the disc as it is, and converted through the installed
// title encoder otherwise; the outputs are named by the title's number in the work folder.
#include <condition_variable>
#include <mutex>
#include <thread>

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


// An audio encode that runs on a thread of its own while the video encodes on this one.
// Its progress is only kept here: the build's progress interface belongs to this thread and
// hears it once the video is done, when the sound's step begins as it did after the video.
class CAudioBeside : private IMediaProgress {
public:
    CAudioBeside() = default;
    CAudioBeside(const CAudioBeside&) = delete;
    CAudioBeside& operator=(const CAudioBeside&) = delete;
    ~CAudioBeside() { Abandon(); }

    void Start(ITitleEncoder::AudioJob job, const CString& output) {
        m_job = std::move(job);
        m_output = output;
        m_thread = std::thread([this] {
            const int result = m_job(this);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_result = result;
            m_done = true;
            m_changed.notify_all();
        });
    }
    bool Started() const { return m_thread.joinable(); }

    // The video failed or was cancelled: the job is stopped at its next progress report and
    // what it wrote goes, as the build had not reached the sound.
    void Abandon() {
        if (!m_thread.joinable()) return;
        Stop();
        m_thread.join();
        m_job = nullptr;
        DeleteFileW(m_output);
    }

    // Waits for the job while `progress`'s bar follows it; a cancel answered there stops it.
    // The job's own answer.
    int Finish(IMediaProgress* progress) {
        int shown = -1;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            const int percent = m_percent;
            if (percent != shown && progress) {
                shown = percent;
                lock.unlock();
                if (!progress->SetProgress(percent)) Stop();
                lock.lock();
                continue;
            }
            m_changed.wait(lock);
        }
        const int result = m_result, last = m_percent;
        lock.unlock();
        m_thread.join();
        m_job = nullptr;
        if (last != shown && progress && !m_stop) progress->SetProgress(last);
        return result;
    }

private:
    void Stop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    // The job's reports, on its thread.
    void SetStatusText(const CString&) override {}
    void SetSubStatusText(const CString&) override {}
    BOOL SetSubProgress(int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop ? FALSE : TRUE;
    }
    BOOL SetProgress(int percent) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_percent = percent;
        m_changed.notify_all();
        return m_stop ? FALSE : TRUE;
    }

    ITitleEncoder::AudioJob m_job;
    CString m_output;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_percent = 0;
    int m_result = 0;
    bool m_done = false;
    bool m_stop = false;
};

}  // namespace

int CDVDChapterMenu::BuildMedia(const CString& workFolder, IMediaProgress* progress) {
    m_strSyncFile.Empty();
    if (m_nKind == DVDITEM_MOVIE_CHAPTERS && !CDVDMenu::BuildMedia(workFolder, progress)) return 0;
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

    // The sound's step, decided before the video's so that an encode of it can run beside the
    // video's.
    enum class AudioStep { Encode, Convert, CopyAc3, DemultiplexMusic, CopyMusic, Kept, None };
    AudioStep audioStep = AudioStep::None;
    if (m_bOwnAudio && !m_music.m_strPath.IsEmpty()) {
        if (m_music.NeedsEncode || reencodeAll) audioStep = AudioStep::Encode;
        else if (m_music.Format == MUSICFORMAT_AC3) audioStep = AudioStep::CopyAc3;
        else if (m_music.Format == MUSICFORMAT_PROGRAM_STREAM)
            audioStep = mpeg && m_music.GetDuration() <= m_edit.duration ? AudioStep::DemultiplexMusic
                                                                         : AudioStep::Encode;
        else if (mpeg) audioStep = AudioStep::CopyMusic;
        else audioStep = AudioStep::Encode;
    } else if (s.audioCount != 0) {
        if (s.audioNeedsConversion || reencodeAll) audioStep = AudioStep::Encode;
        else if ((mpeg && s.audio.kind == MEDIA_STREAM_LPCM) || (!mpeg && s.audio.kind == MEDIA_STREAM_MPEG_AUDIO))
            audioStep = AudioStep::Convert;
        else audioStep = AudioStep::Kept;
    }

    // Video: kept, or converted when the stream may not go onto the disc, the edit changes it
    // or every movie is to be re-encoded. A sound that is encoded too runs meanwhile on a
    // thread of its own, when the encoder can run it so.
    Status(progress, IDS_MODEL_CONVERTING_VIDEO, L"ビデオを変換しています");
    const int fieldOrder = m_edit.fieldOrder == 0 ? 1 : 0;
    bool videoKept = false;
    CAudioBeside beside;
    if (ReencodesVideo() && s_pTitleEncoder &&
        (audioStep == AudioStep::Encode || audioStep == AudioStep::Convert)) {
        ITitleEncoder::AudioJob job =
            audioStep == AudioStep::Encode ? s_pTitleEncoder->PrepareTimelineAudio(this, m_strAudioOutput, mpeg)
                                           : s_pTitleEncoder->PrepareAudioFile(m_strMoviePath, m_strAudioOutput, mpeg);
        if (job) beside.Start(std::move(job), m_strAudioOutput);
    }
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

    // Audio: the own music or the movie's sound, kept, copied, split or converted. A copy or
    // split of the own music that fails fails the build even when the video is split after it
    // (passing it over would author the title without its sound and report success).
    Status(progress, IDS_MODEL_CONVERTING_AUDIO, L"オーディオを変換しています");
    bool audioKept = false;
    switch (audioStep) {
        case AudioStep::Encode:
        case AudioStep::Convert: {
            int done = 0;
            if (beside.Started()) done = beside.Finish(progress);
            else if (s_pTitleEncoder && audioStep == AudioStep::Encode)
                done = s_pTitleEncoder->EncodeTimelineAudio(this, m_strAudioOutput, mpeg, progress);
            else if (s_pTitleEncoder)
                done = s_pTitleEncoder->ConvertAudioFile(m_strMoviePath, m_strAudioOutput, mpeg, progress);
            if (!done) return 0;
            break;
        }
        case AudioStep::CopyAc3:
            m_strAudioOutput = audioBase + L".ac3";
            if (!::CopyFileW(m_music.m_strPath, m_strAudioOutput, FALSE)) return 0;
            if (progress) progress->SetProgress(100);  // a copy reports no progress of its own
            break;
        case AudioStep::DemultiplexMusic:
            Status(progress, IDS_MODEL_DEMULTIPLEXING, L"MPEG2ファイルを分離しています");
            if (!Demultiplex(m_music.m_strPath, CString(), m_strAudioOutput, CString(), progress)) return 0;
            break;
        case AudioStep::CopyMusic:
            if (!::CopyFileW(m_music.m_strPath, m_strAudioOutput, FALSE)) return 0;
            break;
        case AudioStep::Kept:
            audioKept = true;
            // A kept AC-3 soundtrack stays AC-3 whatever the option.
            if (sourceAc3) m_strAudioOutput = audioBase + L".ac3";
            break;
        case AudioStep::None:
            m_strAudioOutput.Empty();
            break;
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
            if (!::CopyFileW(m_strMoviePath, m_strVideoOutput, FALSE)) return 0;
            if (progress) progress->SetProgress(100);
            return 1;
        }
        m_nHasAudio = 1;
        return Demultiplex(m_strMoviePath, m_strVideoOutput, CString(), m_strSyncFile, progress);
    }
    m_strSyncFile.Empty();
    return Demultiplex(m_strMoviePath, CString(), m_strAudioOutput, CString(), progress);
}
