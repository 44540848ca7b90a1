/*
 * Turns menu pages, slide shows and loose audio files into disc media by handing them to the
 * CUtils encoding wrappers. Page and slide show jobs first build an editing timeline in a local
 * CPreviewObj and encode from that, while stills and loose audio go straight from file to file.
 * Each job passes Progress with the caller's IMediaProgress as its user pointer and answers 1 for
 * success, 0 for failure. InstallMenuEncoder has to run first, since it gives the model its
 * encoder and the wrappers their options callback.
 */
#include "app/movie/timeline/menu_encoder.h"

#include "app/model/titles.h"
#include "app/movie/timeline/previewobj.h"

namespace {

// The encoders' progress on the writer dialog's upper bar; a zero answer stops the run.
int Progress(int percent, void* user) {
    auto* progress = static_cast<IMediaProgress*>(user);
    // The conditional binds last, so a null progress object gives 1 and the run goes on.
    return !progress || progress->SetProgress(percent) ? 1 : 0;
}

}  // namespace

EncodeOptions CMenuEncoder::ProjectOptions() {
    EncodeOptions o;
    o.tvStandard = ProjectTVStandard();
    // Without an item manager only the TV standard is filled in; the other options keep the
    // defaults of EncodeOptions.
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) {
        o.qualityLevel = manager->m_nVideoQuality;
        o.antiFlicker = manager->m_bFlickerFilter ? 1 : 0;
        o.mpegAudio = manager->m_bMpegAudio;
    }
    return o;
}

int CMenuEncoder::EncodeStill(const CString& bitmapPath, const CString& videoPath, IMediaProgress* progress) {
    return CUtils::EncodeMpegVideo(bitmapPath, videoPath, &Progress, progress) ? 1 : 0;
}

int CMenuEncoder::EncodeMenuVideo(CDVDMenu* page, const CString& videoPath, IMediaProgress* progress) {
    if (!page) return 0;
    CPreviewObj preview;
    // The timeline is a plain pointer obtained from preview, which therefore stays in scope until
    // the encoder returns.
    IAMTimeline* timeline = preview.SetObject(page);
    if (!timeline) return 0;
    return CUtils::EncodeTimelineVideo(timeline, videoPath, &Progress, progress) ? 1 : 0;
}

int CMenuEncoder::EncodeAudio(CDVDMenu* page, const CString& audioPath, int mpegAudio, IMediaProgress* progress) {
    if (!page) return 0;
    // A chapter menu's music comes through the preview's chapter-menu mode.
    CPreviewObj preview(page->GetKind() == DVDITEM_MOVIE_CHAPTERS);
    IAMTimeline* timeline = preview.SetObject(page);
    if (!timeline) return 0;
    const BOOL done = mpegAudio ? CUtils::EncodeMpegAudio(timeline, audioPath, &Progress, progress)
                                : CUtils::EncodePcmAudio(timeline, audioPath, &Progress, progress);
    return done ? 1 : 0;
}

int CMenuEncoder::EncodeSlideShowAudio(CDVDSlide* show, const CString& audioPath, int mpegAudio,
                                       IMediaProgress* progress) {
    if (!show) return 0;
    // The show's timeline fits its music to the slides.
    CPreviewObj preview;
    IAMTimeline* timeline = preview.SetObject(show);
    if (!timeline) return 0;
    const BOOL done = mpegAudio ? CUtils::EncodeMpegAudio(timeline, audioPath, &Progress, progress)
                                : CUtils::EncodePcmAudio(timeline, audioPath, &Progress, progress);
    return done ? 1 : 0;
}

int CMenuEncoder::ConvertAudioFile(const CString& source, const CString& audioPath, int mpegAudio,
                                   IMediaProgress* progress) {
    const BOOL done = mpegAudio ? CUtils::EncodeMpegAudioFile(source, audioPath, &Progress, progress)
                                : CUtils::EncodePcmAudioFile(source, audioPath, &Progress, progress);
    return done ? 1 : 0;
}

void InstallMenuEncoder() {
    // A function-local static, so the pointer stored in the model stays valid after this function
    // returns.
    static CMenuEncoder encoder;
    CDVDMenu::s_pEncoder = &encoder;
    CUtils::SetOptionsSource(&CMenuEncoder::ProjectOptions);
}
