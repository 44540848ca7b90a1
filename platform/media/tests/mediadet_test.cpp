// The media detector over generated files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "platform/media/media_internal.h"
#include "platform/media/field_order.h"
#include "platform/media/pixel_aspect.h"

using namespace plat::media;

namespace {
// COM is used from the test thread.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;
}  // namespace

TEST(MediaDet, ReportsStreamsLengthsAndRates) {
    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/det.avi";
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i "
                      "sine=frequency=440:sample_rate=48000:duration=3 -c:v mpeg4 -c:a pcm_s16le '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EnsureRegistered();
    IMediaDet* det = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, reinterpret_cast<void**>(&det)), S_OK);
    std::wstring wide(path.begin(), path.end());
    BSTR name = SysAllocString(wide.c_str());
    ASSERT_EQ(det->put_Filename(name), S_OK);
    SysFreeString(name);
    long streams = 0;
    ASSERT_EQ(det->get_OutputStreams(&streams), S_OK);
    ASSERT_EQ(streams, 2);
    bool sawVideo = false, sawAudio = false;
    for (long i = 0; i < streams; ++i) {
        ASSERT_EQ(det->put_CurrentStream(i), S_OK);
        GUID type;
        det->get_StreamType(&type);
        double length = 0;
        det->get_StreamLength(&length);
        EXPECT_NEAR(length, 3.0, 0.001);
        if (type == MEDIATYPE_Video) {
            sawVideo = true;
            double rate = 0;
            det->get_FrameRate(&rate);
            EXPECT_DOUBLE_EQ(rate, 25.0);
            AM_MEDIA_TYPE mt{};
            ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
            const BITMAPINFOHEADER* bih = VideoHeader(mt);
            ASSERT_NE(bih, nullptr);
            EXPECT_EQ(bih->biWidth, 160);
            EXPECT_EQ(bih->biHeight, 120);
            FreeMediaType(mt);
        } else if (type == MEDIATYPE_Audio) {
            sawAudio = true;
        }
    }
    EXPECT_TRUE(sawVideo && sawAudio);
    det->Release();
}

TEST(MediaDet, MpegAudioKeepsItsFormatTag) {
    struct Case {
        const char* name;
        const char* codec;
        WORD tag;
    } cases[] = {{"det.mp2", "mp2", 0x50}, {"det.mp3", "libmp3lame", 0x55}, {"det.wav", "pcm_s16le", 1}};
    EnsureRegistered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + c.name;
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                                "-ac 2 -c:a " + std::string(c.codec) + " '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        IMediaDet* det = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                   reinterpret_cast<void**>(&det)),
                  S_OK);
        std::wstring wide(path.begin(), path.end());
        BSTR name = SysAllocString(wide.c_str());
        ASSERT_EQ(det->put_Filename(name), S_OK);
        SysFreeString(name);
        ASSERT_EQ(det->put_CurrentStream(0), S_OK);
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(mt.subtype.Data1, c.tag);
        ASSERT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag, c.tag);
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 48000u);
        FreeMediaType(mt);
        det->Release();
    }
}

// The shape of a file's pixels, as its stream or container says: 16:9 and 4:3 pictures of
// 720 x 480 (MPEG-2, DV, a lossless picture whose container gives the shape), a square-pixel
// picture, and files without video.
TEST(MediaDet, PixelAspectOfAFilesPictures) {
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const struct {
        const char* name;
        const char* make;  // ffmpeg arguments after the input
        long x, y, width, height;
    } cases[] = {
        {"wide.mpg", "-target ntsc-dvd -aspect 16:9", 32, 27, 720, 480},
        {"narrow.mpg", "-target ntsc-dvd -aspect 4:3", 8, 9, 720, 480},
        {"wide-dv.avi", "-vf scale=720:480 -aspect 16:9 -c:v dvvideo -pix_fmt yuv411p", 32, 27, 720, 480},
        {"wide.mkv", "-vf scale=720:480,setsar=32/27 -c:v ffv1", 32, 27, 720, 480},
        {"square.avi", "-vf scale=1280:720,setsar=1 -c:v mpeg4", 1, 1, 1280, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root + "/" + c.name;
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 " +
                                std::string(c.make) + " '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::wstring wide(path.begin(), path.end());
        long x = 0, y = 0, width = 0, height = 0;
        ASSERT_EQ(GetVideoPixelAspect(wide.c_str(), &x, &y, &width, &height), S_OK);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    const std::string sound = root + "/sound.wav";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=1 '" + sound + "'").c_str()), 0);
    long x = 0, y = 0;
    for (const std::string& path : {sound, root + "/none.avi"}) {
        const std::wstring wide(path.begin(), path.end());
        EXPECT_EQ(GetVideoPixelAspect(wide.c_str(), &x, &y), VFW_E_INVALID_FILE_FORMAT) << path;
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 1);
    }
    EXPECT_EQ(GetVideoPixelAspect(nullptr, &x, &y), E_POINTER);
    EXPECT_EQ(GetVideoPixelAspect(L"x", nullptr, &y), E_POINTER);
}

namespace {

// A run-length coded 8-bit bitmap of the given size whose few runs cover its first rows: a
// few hundred bytes, whatever size it declares (the rest of the picture is left black).
std::string WriteRleBitmap(const std::string& path, int32_t width, int32_t height) {
    std::string runs;
    for (int row = 0; row < 16; ++row) runs += std::string{'\x10', static_cast<char>(row % 4), '\0', '\0'};
    runs += std::string{'\0', '\x01'};  // end of the picture
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t palette = 4 * 4, offset = 14 + 40 + palette;
    std::string file = "BM";
    le(file, offset + static_cast<uint32_t>(runs.size()), 4);
    le(file, 0, 4);
    le(file, offset, 4);
    le(file, 40, 4);
    le(file, static_cast<uint32_t>(width), 4);
    le(file, static_cast<uint32_t>(height), 4);
    le(file, 1, 2);
    le(file, 8, 2);
    le(file, 1, 4);  // run-length coded, 8 bits a pixel
    le(file, static_cast<uint32_t>(runs.size()), 4);
    le(file, 2835, 4);
    le(file, 2835, 4);
    le(file, 4, 4);
    le(file, 0, 4);
    for (uint32_t c = 0; c < 4; ++c) le(file, 0x402010u * (c + 1), 4);
    file += runs;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace

// A picture file of a few hundred bytes may declare any size. Pictures within the bounds
// open with the size they declare; a side beyond 32768, or more pixels than a file of that
// size may hold (8 Mi pixels for a small file: a 4K UHD frame fits), is refused when the
// file is opened, before its picture is decoded or scaled (a 312-byte bitmap declaring
// 16 x 262156 pixels took seconds to scale to a video frame).
TEST(MediaDet, PicturesDeclaringSizesBeyondTheBoundsAreRefused) {
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    EnsureRegistered();
    const struct {
        int32_t width, height;
        bool opens;
    } cases[] = {
        {16, 256, true},     {2896, 2896, true}, {16, 32768, true},  {3840, 2160, true},
        {16, 262156, false}, {40000, 1, false},  {4096, 4096, false}, {32768, 8191, false},
    };
    for (const auto& c : cases) {
        const std::string name = "rle-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".bmp";
        SCOPED_TRACE(name);
        const std::string path = WriteRleBitmap(root + "/" + name, c.width, c.height);
        IMediaDet* det = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                   reinterpret_cast<void**>(&det)),
                  S_OK);
        const std::wstring wide(path.begin(), path.end());
        BSTR file = SysAllocString(wide.c_str());
        const HRESULT hr = det->put_Filename(file);
        SysFreeString(file);
        if (c.opens) {
            ASSERT_EQ(hr, S_OK);
            AM_MEDIA_TYPE mt{};
            ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
            const BITMAPINFOHEADER* bih = VideoHeader(mt);
            ASSERT_NE(bih, nullptr);
            EXPECT_EQ(bih->biWidth, c.width);
            EXPECT_EQ(std::abs(bih->biHeight), c.height);
            FreeMediaType(mt);
        } else {
            EXPECT_EQ(hr, VFW_E_INVALID_FILE_FORMAT);
        }
        det->Release();
    }
}

// The field order a file states without a picture decoded: the container's word (Matroska
// keeps it for either order), an H.264 stream of frames only as progressive; an interlaced
// H.264 stream in MP4, whose order only its decoded pictures tell, and a stream that says
// nothing stay unknown.
TEST(MediaDet, StatedFieldOrderOfAFile) {
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const bool h264 = std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
    const struct {
        const char* name;
        const char* make;  // ffmpeg arguments after the input
        StatedFieldOrder order;
        bool needsH264;
    } cases[] = {
        {"top.mkv", "-c:v mpeg2video -flags +ildct+ilme -top 1", StatedFieldOrder::TopFirst, false},
        {"bottom.mkv", "-c:v mpeg2video -flags +ildct+ilme -top 0", StatedFieldOrder::BottomFirst, false},
        {"plain.avi", "-c:v mpeg4", StatedFieldOrder::Unknown, false},
        {"frames.mp4", "-c:v libx264 -preset veryfast -pix_fmt yuv420p", StatedFieldOrder::Progressive, true},
        {"bottom.mp4", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -flags +ildct+ilme -top 0",
         StatedFieldOrder::Unknown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsH264 && !h264) {
            ASSERT_EQ(std::getenv("CI"), nullptr) << "ffmpeg without libx264";
            continue;
        }
        const std::string path = root + "/" + c.name;
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 " +
                                std::string(c.make) + " '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::wstring wide(path.begin(), path.end());
        EXPECT_EQ(GetStatedFieldOrder(wide.c_str()), c.order);
    }
    const std::string sound = root + "/sound.wav";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=1 '" + sound + "'").c_str()), 0);
    for (const std::string& path : {sound, root + "/none.avi"}) {
        const std::wstring wide(path.begin(), path.end());
        EXPECT_EQ(GetStatedFieldOrder(wide.c_str()), StatedFieldOrder::Unknown) << path;
    }
    EXPECT_EQ(GetStatedFieldOrder(nullptr), StatedFieldOrder::Unknown);
}
