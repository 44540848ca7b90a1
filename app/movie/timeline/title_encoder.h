// CTitleEncoder: the program's encoder of movie titles for the disc model. A title's edited
// movie (trim range, picture fit, field order, image filters, fades, own music) becomes an
// editing timeline through the title's CMovieDat, and the timeline goes through the encoding
// wrappers: MPEG-2 video at the project's quality preset, and the sound as LPCM or MPEG-1
// Layer II. Encoder progress moves the writer dialog's upper bar.
#pragma once

#include <map>

#include "app/model/chapter_menu.h"

class CMovieDat;
struct SourcePicture;

class CTitleEncoder : public ITitleEncoder {
public:
    ~CTitleEncoder() override;

    int EncodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode, const CString& videoPath,
                            IMediaProgress* progress) override;
    int ReencodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode, int width, int height,
                              const CString& videoPath, IMediaProgress* progress) override;
    int EncodeTimelineAudio(CDVDChapterMenu* title, const CString& audioPath, int mpegAudio,
                            IMediaProgress* progress) override;
    int ConvertAudioFile(const CString& mediaPath, const CString& audioPath, int mpegAudio,
                         IMediaProgress* progress) override;
    // Drops the edit object this encoder made for the title; one the editing windows made
    // stays with them.
    void ReleaseTitle(CDVDChapterMenu* title) override;
    // The sound's encodes as jobs for another thread: the title's edit object and the
    // timeline the job reads are made here, on the calling thread.
    AudioJob PrepareTimelineAudio(CDVDChapterMenu* title, const CString& audioPath, int mpegAudio) override;
    AudioJob PrepareAudioFile(const CString& mediaPath, const CString& audioPath, int mpegAudio) override;

    // The title's movie edit object with the project's values in force: the one the editing
    // windows made (its fades and transition kept), or a new one owned by this encoder until
    // ReleaseTitle. Null when the title has no readable movie.
    CMovieDat* PrepareMovieDat(CDVDChapterMenu* title);
    // The size and pixel shape of the title's movie pictures, which its timeline delivers as
    // they are; false when the movie cannot be read (the encode then takes square pixels).
    static bool MoviePicture(CDVDChapterMenu* title, SourcePicture* picture);

private:
    std::map<CDVDChapterMenu*, CMovieDat*> m_made;
    // The title whose sound job reads its edit object until ReleaseTitle: the video's encode
    // meanwhile takes that object as the job's preparation left it.
    CDVDChapterMenu* m_audioJobTitle = nullptr;
};

// The previews of the movie editing windows as the model sets them up again: a title's edit
// data that shows a preview builds it anew.
class CTitlePreview : public ITitlePreview {
public:
    int ResetPreview(CDVDChapterMenu* title) override;
};

// Called once at start-up: the model's movie titles encode through a CTitleEncoder and set
// their previews up again through a CTitlePreview.
void InstallTitleEncoder();
