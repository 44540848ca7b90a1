// Helpers of the movie-title tests that run outside programs: ffmpeg-made sources, an
// ffprobe reader, and title and menu encoders that run ffmpeg in place of the program's.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/model/tests/recording_owner.h"
#include "app/model/tests/tool_support.h"
#include "app/model/titles.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"

namespace movietest {

namespace fs = std::filesystem;

// COM for the test program, with the frame reader that the program registers at start-up
// (titles take their pictures from their movies through it).
inline void StartCom() {
    CoInitialize(nullptr);
    plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
}

using modeltest::Capture;
using modeltest::Have;
using modeltest::Native;
using modeltest::W;

// "codec,width,height" of the first stream as ffprobe reads it (video sizes empty for audio).
inline std::string Probe(const std::string& file) {
    std::string s = Capture("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + file + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
    const size_t line = s.find('\n');
    return line == std::string::npos ? s : s.substr(0, line);
}

inline bool Ffmpeg(const std::string& arguments, const fs::path& out) {
    return std::system(("ffmpeg -loglevel error -y " + arguments + " '" + out.string() + "'").c_str()) == 0;
}

// Title and menu encoding by ffmpeg; every request is recorded.
struct FfmpegEncoders : ITitleEncoder, IMenuEncoder {
    std::vector<std::string> calls;
    int result = 1;

    static std::string Range(CDVDChapterMenu* title) {
        const MovieEditValues& e = title->GetFirstPage()->m_edit;
        char text[64];
        std::snprintf(text, sizeof text, " -ss %.3f -t %.3f", e.inPoint / 1e7, (e.outPoint - e.inPoint) / 1e7);
        return text;
    }
    // Encoded for the project's TV standard, as the program's encoders do.
    static std::string Video(CTVStandard tv = ProjectTVStandard()) {
        return tv.IsPAL() ? " -target pal-dvd -aspect 4:3 -an -f mpeg2video" : " -target ntsc-dvd -aspect 4:3 -an -f mpeg2video";
    }
    static std::string Audio(int mpeg) {
        return mpeg ? " -vn -c:a mp2 -b:a 192k -ar 48000 -ac 2 -f mp2" : " -vn -c:a pcm_s16be -ar 48000 -ac 2 -f s16be";
    }
    int Run(const std::string& arguments, const CString& out) {
        if (!result) return 0;
        return Ffmpeg(arguments, Native(out)) ? 1 : 0;
    }
    int EncodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode, const CString& video,
                            IMediaProgress*) override {
        calls.push_back("video " + std::to_string(fieldOrder) + " " + std::to_string(displayMode));
        return Run("-i '" + Native(title->GetMovieFilePath()) + "'" + Range(title) +
                       Video(),
                   video);
    }
    int ReencodeTimelineVideo(CDVDChapterMenu* title, int fieldOrder, int displayMode, int width, int height,
                              const CString& video, IMediaProgress*) override {
        calls.push_back("reencode " + std::to_string(width) + "x" + std::to_string(height));
        (void)fieldOrder;
        (void)displayMode;
        return Run("-i '" + Native(title->GetMovieFilePath()) + "'" + Range(title) +
                       Video(),
                   video);
    }
    int EncodeTimelineAudio(CDVDChapterMenu* title, const CString& audio, int mpeg, IMediaProgress*) override {
        const bool own = title->m_bOwnAudio && !title->GetMusicFilePath().IsEmpty();
        calls.push_back(std::string("audio ") + (own ? "music " : "movie ") + (mpeg ? "mp2" : "pcm"));
        return Run("-i '" + Native(own ? title->GetMusicFilePath() : title->GetMovieFilePath()) + "'" +
                       (own ? std::string() : Range(title)) + Audio(mpeg),
                   audio);
    }
    int ConvertAudioFile(const CString& media, const CString& audio, int mpeg, IMediaProgress*) override {
        calls.push_back(std::string("convert ") + fs::path(Native(media)).filename().string() + (mpeg ? " mp2" : " pcm"));
        return Run("-i '" + Native(media) + "'" + Audio(mpeg), audio);
    }
    int EncodeStill(const CString& bitmap, const CString& video, IMediaProgress*) override {
        calls.push_back("still");
        return Run("-loop 1 -i '" + Native(bitmap) + "' -frames:v 15" + Video(), video);
    }
    int EncodeAudio(CDVDMenu*, const CString&, int, IMediaProgress*) override { return 0; }
};

}  // namespace movietest
