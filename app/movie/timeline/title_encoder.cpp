/*
 * Encodes the video and sound of a movie title from an editing timeline, and converts the sound of
 * plain media files. A title first gets its edit object from PrepareMovieDat, then CPreviewObj
 * builds the timeline and CUtils encodes it. Sound can also be prepared as a job to run later on
 * another thread; m_audioJobTitle marks that title so its edit object is not changed meanwhile.
 * Edit objects made here are recorded in m_made, which decides what this class may delete.
 * InstallTitleEncoder connects it all to CDVDChapterMenu.
 */
#include "app/movie/timeline/title_encoder.h"

#include <memory>

#include "app/model/titles.h"
#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/moviedat.h"
#include "app/movie/timeline/previewobj.h"
#include "app/movie/timeline/utils.h"
#include "platform/com/com.h"
#include "platform/media/pixel_aspect.h"

namespace {

// The encoders' progress on the writer dialog's upper bar; a zero answer stops the run.
int Progress(int percent, void* user) {
    // The encode calls here pass an IMediaProgress pointer as `user`, which makes this cast valid.
    // A null one lets the run go on without reports.
    auto* progress = static_cast<IMediaProgress*>(user);
    return !progress || progress->SetProgress(percent) ? 1 : 0;
}

// Runs `encode` on the editing timeline of the title; 0 when the title has no movie or its
// timeline cannot be built.
template <class Encode>
int WithTimeline(CTitleEncoder& encoder, CDVDChapterMenu* title, Encode encode) {
    if (!title) return 0;
    CDVDChapterMenu* first = title->GetFirstPage();
    // Has to come before SetObject, which makes no edit object itself.
    if (!encoder.PrepareMovieDat(first)) return 0;
    // Each encode reads the timeline from its start, so each gets a timeline of its own.
    CPreviewObj preview;
    IAMTimeline* timeline = preview.SetObject(first);
    if (!timeline) return 0;
    // `encode` must finish with the timeline before it returns, because `preview` and the timeline
    // object it owns are destroyed on leaving this function.
    return encode(timeline) ? 1 : 0;
}

}  // namespace

CTitleEncoder::~CTitleEncoder() {
    for (auto& [title, dat] : m_made) delete dat;
}

CMovieDat* CTitleEncoder::PrepareMovieDat(CDVDChapterMenu* title) {
    if (!title) return nullptr;
    CDVDChapterMenu* first = title->GetFirstPage();
    // The edit object hangs on the first page, so whichever page of a title is passed in leads to
    // the same one.
    CMovieDat* dat = first->m_pMovieDat;
    if (!dat) {
        // A new edit object takes everything the project kept (fades too); one the editing
        // windows made keeps its own fades.
        std::unique_ptr<CMovieDat> made = MakeTitleMovieDat(first);
        if (!made) return nullptr;
        dat = made.release();
        first->m_pMovieDat = dat;
        // The entry marks the object as owned here; those from the editing windows are never
        // entered, so ReleaseTitle and the destructor leave them alone.
        m_made[first] = dat;
    }
    // The values went in when the sound's job was prepared for this title, just before; the
    // job reads the object on its thread now, so it is left as it is.
    if (first != m_audioJobTitle) dat->ApplyEditValues(first->m_edit);
    return dat;
}

// Must not run while the title's sound job is still working, since that job reads the edit object
// deleted here.
void CTitleEncoder::ReleaseTitle(CDVDChapterMenu* title) {
    if (!title) return;
    CDVDChapterMenu* first = title->GetFirstPage();
    // Lifts the mark, so the next PrepareMovieDat applies the title's edit values again.
    if (first == m_audioJobTitle) m_audioJobTitle = nullptr;
    auto it = m_made.find(first);
    if (it == m_made.end()) return;
    // Clears the pointer only while it still refers to the object made here; one put in its place
    // since then stays.
    if (first->m_pMovieDat == it->second) first->m_pMovieDat = nullptr;
    delete it->second;
    m_made.erase(it);
}

int CTitleEncoder::EncodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode,
                                       const CString& videoPath, IMediaProgress* progress) {
    return WithTimeline(*this, title, [&](IAMTimeline* timeline) {
        SourcePicture picture;
        // When the movie's picture cannot be read, the encoder gets null instead of a half-filled
        // structure, and the encode still goes ahead.
        const bool known = MoviePicture(title, &picture);
        return CUtils::EncodeTimelineVideoEx(timeline, fieldOrder, displayMode, videoPath, &Progress, progress,
                                             known ? &picture : nullptr);
    });
}

int CTitleEncoder::ReencodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode, int width,
                                         int height, const CString& videoPath, IMediaProgress* progress) {
    return WithTimeline(*this, title, [&](IAMTimeline* timeline) {
        SourcePicture picture;
        const bool known = MoviePicture(title, &picture);
        // Differs from EncodeTimelineVideo in that the caller sets the width and height of the
        // result.
        return CUtils::EncodeTimelineVideoSized(timeline, fieldOrder, displayMode, width, height, videoPath,
                                                &Progress, progress, known ? &picture : nullptr);
    });
}

bool CTitleEncoder::MoviePicture(CDVDChapterMenu* title, SourcePicture* picture) {
    if (!title || !picture) return false;
    const CString path = title->GetFirstPage()->GetMovieFilePath();
    long x = 1, y = 1, width = 0, height = 0;
    // The sizes start at 0, so a call that succeeds without delivering them is refused too.
    // `picture` is written only after all checks pass.
    if (path.IsEmpty() || FAILED(GetVideoPixelAspect(path, &x, &y, &width, &height)) || width <= 0 || height <= 0)
        return false;
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    picture->pixelWidth = x;
    picture->pixelHeight = y;
    return true;
}

int CTitleEncoder::EncodeTimelineAudio(CDVDChapterMenu* title, const CString& audioPath, int mpegAudio,
                                       IMediaProgress* progress) {
    return WithTimeline(*this, title, [&](IAMTimeline* timeline) {
        // Nonzero `mpegAudio` gives MPEG sound, zero gives PCM; the other sound methods follow the
        // same rule.
        return mpegAudio ? CUtils::EncodeMpegAudio(timeline, audioPath, &Progress, progress)
                         : CUtils::EncodePcmAudio(timeline, audioPath, &Progress, progress);
    });
}

// The edit object and timeline are made on the calling thread, so the job has only the encoding
// left. If either cannot be made, the job returned is empty and must be tested before it is run.
ITitleEncoder::AudioJob CTitleEncoder::PrepareTimelineAudio(CDVDChapterMenu* title, const CString& audioPath,
                                                            int mpegAudio) {
    if (!title) return {};
    CDVDChapterMenu* first = title->GetFirstPage();
    if (!PrepareMovieDat(first)) return {};
    auto preview = std::make_shared<CPreviewObj>();
    IAMTimeline* timeline = preview->SetObject(first);
    if (!timeline) return {};
    // Set only once the timeline exists and the edit values are in; from here PrepareMovieDat
    // leaves this title's object unchanged. There is one mark, so preparing another title moves
    // it.
    m_audioJobTitle = first;
    // The captured shared pointer keeps the preview, and with it the timeline, alive as long as
    // any copy of the job exists.
    return [preview, timeline, audioPath, mpegAudio](IMediaProgress* progress) {
        // COM is initialised per thread, and the job may run on a different one from the thread
        // that prepared it.
        CoInitialize(nullptr);
        const BOOL done = mpegAudio ? CUtils::EncodeMpegAudio(timeline, audioPath, &Progress, progress)
                                    : CUtils::EncodePcmAudio(timeline, audioPath, &Progress, progress);
        CoUninitialize();
        return done ? 1 : 0;
    };
}

ITitleEncoder::AudioJob CTitleEncoder::PrepareAudioFile(const CString& mediaPath, const CString& audioPath,
                                                        int mpegAudio) {
    // The paths are copied into the job but the encoder is held by pointer, so it must outlive the
    // job.
    return [this, mediaPath, audioPath, mpegAudio](IMediaProgress* progress) {
        CoInitialize(nullptr);
        const int done = ConvertAudioFile(mediaPath, audioPath, mpegAudio, progress);
        CoUninitialize();
        return done;
    };
}

// Works on the media file directly, with no title, trim or edit values involved. It does not
// initialise COM; the job from PrepareAudioFile does that around the call.
int CTitleEncoder::ConvertAudioFile(const CString& mediaPath, const CString& audioPath, int mpegAudio,
                                    IMediaProgress* progress) {
    const BOOL done = mpegAudio ? CUtils::EncodeMpegAudioFile(mediaPath, audioPath, &Progress, progress)
                                : CUtils::EncodePcmAudioFile(mediaPath, audioPath, &Progress, progress);
    return done ? 1 : 0;
}

int CTitlePreview::ResetPreview(CDVDChapterMenu* title) {
    CMovieDat* dat = title ? title->GetFirstPage()->m_pMovieDat : nullptr;
    // A title without an edit object or a built preview has nothing to rebuild and counts as
    // success; 0 means that a rebuild failed.
    if (!dat || !dat->HasPreview()) return 1;
    return dat->RebuildPreview(title->GetFirstPage()) ? 1 : 0;
}

void InstallTitleEncoder() {
    // Being static, both objects live until the program ends, so the raw pointers stored below
    // stay valid. A second call stores the same pointers again.
    static CTitleEncoder encoder;
    static CTitlePreview preview;
    CDVDChapterMenu::s_pTitleEncoder = &encoder;
    CDVDChapterMenu::s_pTitlePreview = &preview;
    // The wrappers read the quality preset, TV system and audio option of the project.
    CUtils::SetOptionsSource(&CMenuEncoder::ProjectOptions);
}
