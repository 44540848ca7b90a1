// The media detector's registration, creation by class and ProgID, IDispatch, the answers of
// an object without a file, the summary rules for video format blocks, byte counts and the
// debug bitmap writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/comserver/vlmediadet.h"
#include "platform/com/atl.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "testing/crafted_movies.h"
#include "testing/server_call.h"

namespace {


// Checks the detector from two sides: as a registered COM server, and by calling its functions
// directly from the test program. The server tests register the built library through its own
// export, then read the registry back or create the object through COM. The remaining tests need
// no registration and exercise the factory function, the format summary, the byte counts and the
// bitmap writer. Tests that write files need DVDSUITE_TEST_ROOT to be set, since its value is used
// without a check for null.
HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }

// Reads a string value below HKEY_CLASSES_ROOT; a null name means the key's default value. An
// absent key and an absent value both give "<missing>", which keeps them apart from a value that
// exists but is empty.
std::wstring ClassesValue(const std::wstring& path, const wchar_t* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<missing>";
    wchar_t text[1024] = {};
    // Holds back one character of the zeroed buffer, so the text stays terminated even if the
    // stored data has no null.
    DWORD type = 0, bytes = sizeof(text) - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::wstring(text) : L"<missing>";
}

// Registers the server anew before each test, because one of the tests unregisters it and the
// tests must not depend on their order.
class VlMediaDetServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // S_OK is demanded, not mere success: S_FALSE would mean that COM was already initialised
        // on this thread, for example by a test that did not uninitialise it.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(VlMediaDetServerTest, RegistrationKeysWrittenAndRemoved) {
    const std::wstring cls = L"CLSID\\{39A69812-5E41-4370-B004-50F1C1247C23}";
    const std::wstring lib = L"{4503719F-C625-4D96-9BB1-4B8CA8CBBD9F}";
    // The same rows serve twice: with their wanted values after registration, and as "<missing>"
    // after removal. The Programmable row wants an empty string, so it proves the key exists only
    // because ClassesValue tells empty from missing.
    struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring want;
    } rows[] = {
        {cls, nullptr, L"VlMediaDet Class"},
        {cls + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {cls + L"\\ProgID", nullptr, L"comserver.VlMediaDet.1"},
        {cls + L"\\VersionIndependentProgID", nullptr, L"comserver.VlMediaDet"},
        {cls + L"\\Programmable", nullptr, L""},
        {cls + L"\\TypeLib", nullptr, lib},
        {L"comserver.VlMediaDet.1\\CLSID", nullptr, L"{39A69812-5E41-4370-B004-50F1C1247C23}"},
        {L"comserver.VlMediaDet\\CurVer", nullptr, L"comserver.VlMediaDet.1"},
        {L"TypeLib\\" + lib + L"\\1.0", nullptr, L"COMSERVERLib"},
        {L"Interface\\{B5BFD96D-8798-4E9C-A7A4-F5AA015C3180}", nullptr, L"IVlMediaDet"},
    };
    for (const auto& row : rows) EXPECT_EQ(ClassesValue(row.key, row.name), row.want) << std::wstring(row.key);
    // The default value is the library's path, which depends on the build, so only its presence is
    // checked.
    EXPECT_NE(ClassesValue(cls + L"\\InprocServer32"), L"<missing>");

    ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
    for (const auto& row : rows) EXPECT_EQ(ClassesValue(row.key, row.name), L"<missing>") << std::wstring(row.key);
    // Creation must fail too, not just the registry reads: the class may not remain reachable
    // after it was unregistered.
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
}

TEST_F(VlMediaDetServerTest, CreatedByClassAndProgIdAndAnswersItsInterfaces) {
    // The name without a version and the one with it must both resolve to the same class.
    for (const wchar_t* progId : {L"comserver.VlMediaDet", L"comserver.VlMediaDet.1"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_VlMediaDet);
    }
    CComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    for (const IID* iid : {&IID_IDispatch, &IID_IVlMediaDet}) {
        CComPtr<IUnknown> other;
        EXPECT_EQ(object->QueryInterface(*iid, reinterpret_cast<void**>(&other)), S_OK);
    }
    CComPtr<IUnknown> none;
    // The object has methods of the same names as the system's detector, but must not claim to be
    // that interface.
    EXPECT_EQ(object->QueryInterface(IID_IMediaDet, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

TEST_F(VlMediaDetServerTest, InvokeByDispatchId) {
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(dispatch.CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // Late-bound callers may keep these numbers, so renumbering a method breaks them even when its
    // name stays.
    struct {
        const wchar_t* name;
        DISPID id;
    } names[] = {{L"FrameRate", 1}, {L"GetBitmapBits", 4}, {L"Filename", 6}, {L"SetKeyFrameSeeking", 12}};
    for (const auto& n : names) {
        LPOLESTR list[] = {const_cast<LPOLESTR>(n.name)};
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, list, 1, 0, &id), S_OK);
        EXPECT_EQ(id, n.id);
    }
    // The method exists on the interface but is not offered by name to scripting callers.
    LPOLESTR grabber[] = {const_cast<LPOLESTR>(L"GetSampleGrabber")};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, grabber, 1, 0, &id), DISP_E_UNKNOWNNAME);

    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    CComVariant result;
    // Without a file the stream queries fail.
    EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), E_FAIL);
    // One integer argument fits both calls below, which succeed without a file because they only
    // change settings.
    CComVariant one(1);
    DISPPARAMS oneArg = {&one, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(10, IID_NULL, 0, DISPATCH_METHOD, &oneArg, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(dispatch->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &oneArg, nullptr, nullptr, nullptr), S_OK);
    // An empty variant gets through argument conversion, so the answer is the method's own E_FAIL
    // and not DISP_E_TYPEMISMATCH.
    CComVariant nothing;
    DISPPARAMS nullPointer = {&nothing, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &nullPointer, nullptr, nullptr, nullptr), E_FAIL);
    CComVariant name(L"/nonexistent/movie.mpg");
    // A property put must label its value with DISPID_PROPERTYPUT as a named argument, hence the
    // two counts of 1 in putName.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putName = {&name, &put, 1, 1};
    EXPECT_EQ(dispatch->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putName, nullptr, nullptr, nullptr), E_FAIL);
    // Text that is no number cannot become a stream index, so the call fails in conversion before
    // the method is reached.
    CComVariant word(L"many");
    DISPPARAMS badStream = {&word, &put, 1, 1};
    UINT argErr = 9;
    EXPECT_EQ(dispatch->Invoke(5, IID_NULL, 0, DISPATCH_PROPERTYPUT, &badStream, nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    // 12 is the highest identifier in the table above; the next one must be unknown.
    EXPECT_EQ(dispatch->Invoke(13, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // The same property get reached the method without arguments. One argument too many must be
    // refused by the dispatcher first.
    EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &oneArg, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
}

// Crafted movies through the detector's own graphs: a sample table no file of its size holds
// is refused when the file is named; a grab far past a movie's one key frame stops at the
// bound on what one picture may decode, gives the nearest picture and answers VFW_S_ESTIMATED
// (every frame up to the time was decoded, 36 s for a chapter picture of a 194 KB file); a
// grab near a key frame is exact.
TEST_F(VlMediaDetServerTest, MoviesBeyondWhatAGrabMayDecode) {
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    // Writes the bytes below the test root and returns the path for put_Filename. The temporary
    // stream closes at the end of its statement, so the file is complete before the detector opens
    // it. The path is widened byte by byte, which suits ASCII names only.
    const auto write = [&](const char* name, const crafted::Bytes& bytes) {
        const std::string path = root + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return CComBSTR(std::wstring(path.begin(), path.end()).c_str());
    };
    const CComBSTR bomb = write("bomb.mp4", crafted::IndexBomb(80000000));
    const CComBSTR oneKey = write("onekey.mp4", crafted::Movie(320, 240, 400));
    const CComBSTR keys = write("keys.mp4", crafted::Movie(320, 240, 400, 10));
    CComPtr<IVlMediaDet> det;
    ASSERT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                               reinterpret_cast<void**>(&det)),
              S_OK);
    EXPECT_EQ(det->put_Filename(bomb), E_FAIL);
    // At 12.0 s the first movie gives an estimate and the second an exact picture, though the
    // calls that build them differ only in the last argument. At 0.4 s the first is exact as well,
    // so the distance to decode decides and not the file.
    const struct {
        const CComBSTR* file;
        double time;
        HRESULT want;
    } cases[] = {{&oneKey, 12.0, VFW_S_ESTIMATED}, {&oneKey, 0.4, S_OK}, {&oneKey, 8.0, VFW_S_ESTIMATED},
                 {&keys, 12.0, S_OK},              {&keys, 12.3, S_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.time));
        // One detector takes all the files in turn, so each naming must replace the file before
        // it.
        ASSERT_EQ(det->put_Filename(*c.file), S_OK);
        // Rows of 80 × 3 = 240 bytes need no padding, so header and picture take 40 + 14400 =
        // 14440 bytes.
        std::vector<uint8_t> picture(sizeof(BITMAPINFOHEADER) + 80 * 60 * 3);
        long size = static_cast<long>(picture.size());
        EXPECT_EQ(det->GetBitmapBits(c.time, &size, picture.data(), 80, 60), c.want);
        // Reads the first byte of the pixel at column 40 in row 30, the middle of the picture: 40
        // + 7200 + 120 = offset 7360. The tolerance of 8 leaves room for lossy coding and scaling.
        EXPECT_NEAR(picture[sizeof(BITMAPINFOHEADER) + 80 * 3 * 30 + 40 * 3], 130, 8);  // the key frame's grey
    }
}

TEST(VlMediaDetTest, ObjectWithoutFile) {
    CComPtr<IVlMediaDet> det;
    // Uses the factory function directly, so this test needs neither COM initialisation nor a
    // registered server.
    ASSERT_EQ(CreateVlMediaDet(IID_IVlMediaDet, reinterpret_cast<void**>(&det)), S_OK);
    long streams = 0;
    double value = 0;
    GUID type{};
    EXPECT_EQ(det->get_OutputStreams(&streams), E_FAIL);
    EXPECT_EQ(det->get_FrameRate(&value), E_FAIL);
    EXPECT_EQ(det->get_StreamLength(&value), E_FAIL);
    EXPECT_EQ(det->put_CurrentStream(0), E_FAIL);
    EXPECT_EQ(det->get_StreamType(reinterpret_cast<unsigned char*>(&type)), E_FAIL);
    EXPECT_EQ(det->SetSubtype(nullptr), E_FAIL);
    // The null pointer is reported before the absent file: with a valid pointer the next call
    // gives E_FAIL instead.
    EXPECT_EQ(det->GetSampleGrabber(nullptr), E_POINTER);
    CComPtr<ISampleGrabber> grabber;
    EXPECT_EQ(det->GetSampleGrabber(&grabber), E_FAIL);
    long size = 0;
    EXPECT_EQ(det->GetBitmapBits(0.0, &size, nullptr, 56, 42), E_FAIL);
    EXPECT_EQ(det->put_Filename(nullptr), E_FAIL);
    // Another subtype than RGB24 and YUY2 is taken but refused by every grab.
    GUID rgb32 = MEDIASUBTYPE_RGB32;
    // The choice of subtype is accepted before any file is named.
    EXPECT_EQ(det->SetSubtype(reinterpret_cast<unsigned char*>(&rgb32)), S_OK);
    EXPECT_EQ(det->GetBitmapBits(0.0, &size, nullptr, 56, 42), E_FAIL);
}

// A renderer's connection type as the probe sees it.
AM_MEDIA_TYPE VideoType(const GUID& format, ULONG bytes, LONG width, LONG height, REFERENCE_TIME frameTime) {
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB24;
    mt.formattype = format;
    mt.cbFormat = bytes;
    // The block comes from CoTaskMemAlloc because FreeMediaType releases it that way. At least one
    // byte is allocated, while cbFormat keeps the length asked for.
    mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(std::max<ULONG>(bytes, 1)));
    std::memset(mt.pbFormat, 0, std::max<ULONG>(bytes, 1));
    if (format == FORMAT_VideoInfo2 && bytes >= sizeof(VIDEOINFOHEADER2)) {
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat);
        v->AvgTimePerFrame = frameTime;
        v->bmiHeader.biWidth = width;
        v->bmiHeader.biHeight = height;
    } else if (bytes >= sizeof(VIDEOINFOHEADER)) {
        // Any other block with room for it gets this layout, including a FORMAT_VideoInfo2 block
        // of 111 bytes and the MPEG-2 one. They hold plausible numbers that the summary must leave
        // alone.
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
        v->AvgTimePerFrame = frameTime;
        v->bmiHeader.biWidth = width;
        v->bmiHeader.biHeight = height;
    }
    return mt;
}

TEST(VlMediaDetTest, SummaryFromVideoFormatBlocks) {
    struct Case {
        // Lengths of 88 and 112 are exactly the sizes of VIDEOINFOHEADER and VIDEOINFOHEADER2; 87
        // and 111 are one byte short. The rate is 10000000 divided by the frame time, so 400000
        // gives 25, and a time of zero or less gives 0. A negative height is kept with its sign.
        GUID format;
        ULONG bytes;
        REFERENCE_TIME frameTime;
        int32_t width, height;
        double rate;
    } cases[] = {
        {FORMAT_VideoInfo, 88, 400000, 720, 480, 25.0},
        {FORMAT_VideoInfo, 88, 333667, 720, -480, 10000000.0 / 333667},
        {FORMAT_VideoInfo2, 112, 417083, 1920, 1080, 10000000.0 / 417083},
        {FORMAT_VideoInfo, 87, 400000, 0, 0, 0.0},   // too short: video without facts
        {FORMAT_VideoInfo2, 111, 400000, 0, 0, 0.0},
        {FORMAT_VideoInfo, 88, 0, 320, 240, 0.0},    // no frame time
        {FORMAT_VideoInfo, 88, -5, 320, 240, 0.0},
        {FORMAT_MPEG2Video, 200, 400000, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        MediaDetSummary summary{};
        // Where a size of 0 is expected, the block is given 640 by 360 if it has room, so a
        // summary that read it by mistake would show.
        const LONG w = c.width ? c.width : 640, h = c.height ? c.height : 360;
        AM_MEDIA_TYPE type = VideoType(c.format, c.bytes, w, h, c.frameTime);
        EXPECT_TRUE(TakeRendererType(summary, type));
        EXPECT_TRUE(summary.hasVideo);
        EXPECT_FALSE(summary.hasAudio);
        EXPECT_EQ(summary.width, c.width);
        EXPECT_EQ(summary.height, c.height);
        EXPECT_DOUBLE_EQ(summary.frameRate, c.rate);
        // The type is kept with its full length even when its block was too short to give a size
        // or a rate.
        EXPECT_EQ(summary.videoType.cbFormat, c.bytes);
        // Only the first video type counts; the first audio type is taken as well.
        AM_MEDIA_TYPE second = VideoType(FORMAT_VideoInfo, 88, 8, 8, 800);
        EXPECT_FALSE(TakeRendererType(summary, second));
        EXPECT_EQ(summary.width, c.width);
        AM_MEDIA_TYPE audio{};
        audio.majortype = MEDIATYPE_Audio;
        EXPECT_TRUE(TakeRendererType(summary, audio));
        EXPECT_FALSE(TakeRendererType(summary, audio));
        EXPECT_TRUE(summary.hasAudio);
        // The summary must own its format blocks: the types passed in and the ones it holds are
        // freed separately, and a shared pointer would be freed twice.
        FreeMediaType(type);
        FreeMediaType(second);
        FreeMediaType(summary.videoType);
        FreeMediaType(summary.audioType);
    }
}

TEST(VlMediaDetTest, ImageByteCounts) {
    // Format 0 rounds rows of three bytes a pixel up to a multiple of four: 57 pixels are 171
    // bytes, padded to 172, and 42 rows make 7224. Format 2 adds the width's remainder by four
    // instead of rounding up, so 7 pixels count as 10 and not 8. A negative height counts by its
    // magnitude, and no header is included.
    struct Case {
        int format;
        int32_t width, height;
        uint32_t bytes;
    } cases[] = {
        {0, 56, 42, 7056},   // rows of 168 bytes
        {0, 57, 42, 7224},   // rows of 172 bytes
        {0, 1, 1, 4},
        {0, 720, -480, 1036800},
        {2, 7, 3, 60},       // rows of (7 + 3) × 2 = 20 bytes
        {2, 720, 480, 691200},
        {2, 6, 2, 32},       // (6 + 2) × 2 × 2
    };
    for (const Case& c : cases) EXPECT_EQ(ImageBytes(c.format, c.width, c.height), c.bytes) << c.width;
}

class DebugBitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a folder named after itself, so files left by one cannot satisfy another.
        dir_ = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "debugbmp" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
        // WriteDebugBitmap refuses folders that others may write into, so the mode is set
        // explicitly and does not depend on the process's umask.
        chmod(dir_.c_str(), 0700);
    }
    // A file that cannot be opened reads as empty, so the comparisons fail on it instead of
    // crashing.
    std::vector<uint8_t> Read(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    std::filesystem::path dir_;
};

TEST_F(DebugBitmapTest, WritesHeadersAndImage) {
    // Five pixels are 15 bytes, padded to 16, so three rows take 48 bytes.
    std::vector<uint8_t> image(Stride24(5) * 3);
    // 7 is odd, so the 48 values stay distinct after wrapping at 256 and a shifted or swapped byte
    // shows.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    const auto path = dir_ / "00000000.bmp";
    ASSERT_EQ(WriteDebugBitmap(path.c_str(), image.data(), 5, 3, 24), 0);
    const std::vector<uint8_t> file = Read(path);
    // 54 is the 14-byte file header plus the 40-byte BITMAPINFOHEADER; the picture follows
    // directly.
    ASSERT_EQ(file.size(), 54 + image.size());
    // Assembles little-endian values from single bytes, so the check does not depend on structure
    // packing or on the machine's byte order.
    auto u32 = [&](size_t at) { return uint32_t(file[at]) | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return uint32_t(file[at]) | file[at + 1] << 8; };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The last member selects the field's width: planes at 26 and bits per pixel at 28 are 16-bit,
    // the others 32-bit.
    struct {
        size_t at;
        uint32_t value;
        bool wide;
    } fields[] = {{2, 54 + 48, true}, {6, 0, true}, {10, 54, true}, {14, 40, true}, {18, 5, true}, {22, 3, true},
                  {26, 1, false},     {28, 24, false}, {30, 0, true}, {34, 48, true}, {38, 0, true}, {50, 0, true}};
    for (const auto& f : fields) EXPECT_EQ(f.wide ? u32(f.at) : u16(f.at), f.value) << f.at;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 54));
}

TEST_F(DebugBitmapTest, RefusesSharedFoldersLinksAndMissingFolders) {
    // Two rows of 2 pixels, each 6 bytes padded to 8, fill these 16 bytes, so the picture itself
    // is valid and only the path can cause a refusal.
    const uint8_t image[16] = {};
    // A folder others may write into.
    const auto shared = dir_ / "shared";
    std::filesystem::create_directories(shared);
    // Set after creation, because the umask would normally strip the write permission for others.
    chmod(shared.c_str(), 0777);
    EXPECT_EQ(WriteDebugBitmap((shared / "a.bmp").c_str(), image, 2, 2, 24), 1);
    EXPECT_FALSE(std::filesystem::exists(shared / "a.bmp"));
    // A link in place of the file: the link's target stays untouched.
    const auto target = dir_ / "target.txt";
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, dir_ / "link.bmp");
    EXPECT_EQ(WriteDebugBitmap((dir_ / "link.bmp").c_str(), image, 2, 2, 24), 1);
    // Checks the content as well as the return value, since a writer that followed the link could
    // damage the target and still report failure.
    EXPECT_EQ(Read(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // A link in place of the folder.
    std::filesystem::create_directory_symlink(dir_, dir_ / "folderlink");
    EXPECT_EQ(WriteDebugBitmap((dir_ / "folderlink" / "b.bmp").c_str(), image, 2, 2, 24), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "b.bmp"));
    // No folder: not created.
    EXPECT_EQ(WriteDebugBitmap((dir_ / "missing" / "c.bmp").c_str(), image, 2, 2, 24), 1);
    // The writer must not leave a new folder behind either.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
