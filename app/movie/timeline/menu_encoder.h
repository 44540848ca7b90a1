// CMenuEncoder: the program's encoder of menu media for the disc model. Still pages go
// through the MPEG-2 video encoder's fixed menu settings, moving pages through their editing
// timeline (the rendered page with the buttons' moving thumbnails), and a page's music, a slide
// show's music and a music title's songs as LPCM or MPEG-1 Layer II. Encoder progress moves
// the writer dialog's upper bar.
#pragma once

#include "app/model/dvd_menu.h"
#include "app/movie/timeline/utils.h"

class CMenuEncoder : public IMenuEncoder {
public:
    int EncodeStill(const CString& bitmapPath, const CString& videoPath, IMediaProgress* progress) override;
    int EncodeAudio(CDVDMenu* page, const CString& audioPath, int mpegAudio, IMediaProgress* progress) override;
    int EncodeMenuVideo(CDVDMenu* page, const CString& videoPath, IMediaProgress* progress) override;
    int EncodeSlideShowAudio(CDVDSlide* show, const CString& audioPath, int mpegAudio,
                             IMediaProgress* progress) override;
    int ConvertAudioFile(const CString& source, const CString& audioPath, int mpegAudio,
                         IMediaProgress* progress) override;

    // The encoders' options as the project has them: the item manager's TV standard, quality
    // level, flicker filter and MPEG-audio switch.
    static EncodeOptions ProjectOptions();
};

// Called once at start-up: the model's pages encode their media through a CMenuEncoder and
// the encoding wrappers read the project's options.
void InstallMenuEncoder();
