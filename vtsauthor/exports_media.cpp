// The media-query and demultiplexer exports.
#include <cstring>

#include "vtsauthor/media/demultiplex.h"
#include "vtsauthor/media/media_tool.h"
#include "vtsauthor/vtsauthor.h"

int GetDVDFileType(LPCWSTR file) {
    if (!file) return DVD_FILE_UNOPENED;
    return vts::DetectDVDFileType(file);
}

void GetDVDFileStreamCount(LPCWSTR file, int* videoCount, int* audioCount) {
    if (videoCount) *videoCount = 0;
    if (audioCount) *audioCount = 0;
    vts::CDVDMediaTool tool;
    if (!tool.Open(file)) return;
    if (videoCount) *videoCount = tool.VideoCount();
    if (audioCount) *audioCount = tool.AudioCount();
}

int GetDVDFileStreamInfo(LPCWSTR file, int video, int index, MEDIA_STREAM_INFO* info) {
    if (!info) return 0;
    vts::CDVDMediaTool tool;
    const int probed = tool.Open(file);
    std::memset(info, 0, sizeof *info);
    if (!probed) return 0;
    const vts::CDVDStreamInfo* stream = video ? tool.Video(index) : tool.Audio(index);
    if (!stream) return 0;
    stream->GetInfo(info);
    return 1;
}

int CheckDVDFileStreamInfo(const MEDIA_STREAM_INFO* info, int pal, int target) {
    return vts::CheckStreamInfo(info, pal, target);
}

int DemultiplexFile(LPCWSTR source, LPCWSTR videoOut, LPCWSTR audioOut, int videoIndex,
                    int audioIndex, LPCWSTR timingFile, DemultiplexProgressProc progress,
                    void* user) {
    if (!source || (!videoOut && !audioOut)) return 0;
    vts::CDemultiplex demux;
    if (!demux.Open(source)) return 0;
    vts::StreamKey videoKey, audioKey;
    if (videoOut && !demux.GetVideoKey(videoIndex, &videoKey)) return 0;
    if (audioOut && !demux.GetAudioKey(audioIndex, &audioKey)) return 0;
    return demux.ExtractStreams(videoOut, videoKey, audioOut, audioKey, timingFile, progress, user);
}
