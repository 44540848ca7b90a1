// The overlay blend, the movie frame keeper, the decoder policy against fake filters
// registered in the test's settings root, and the filter merit reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pixel/filtermerit.h"
#include "app/movie/timeline/grabcb.h"
#include "app/movie/timeline/previewobj.h"
#include "app/pictures/dib/dib.h"
#include "platform/com/com.h"
#include "platform/com/oleauto.h"
#include "platform/registry/registry.h"

namespace {

// The constructor of the global object runs before main, so COM is initialised before any test
// creates an object.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

// ---- overlay blend ----

BITMAPINFOHEADER Header(LONG w, LONG h, WORD bits) {
    BITMAPINFOHEADER b{};
    b.biSize = sizeof b;
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = bits;
    // Rows are counted without padding, which agrees with the four-byte row alignment of bitmaps
    // only while width times pixel size is a multiple of four, as with 8 * 3 = 24. The positive
    // height makes the image bottom-up.
    b.biSizeImage = DWORD(w * h * (bits / 8));
    return b;
}

// One row of the blend table. Mask, colour and frame are each uniform and the colours are greys,
// so a single number is the expected value for blue, green and red alike.
struct Blend {
    int bits;
    int x, y;
    uint8_t mask;  // every mask byte
    COLORREF colour;
    int frameByte;    // every frame byte before
    int inside;       // expected B, G, R inside the mask
    int fourthByte;   // expected fourth byte of 32-bit pixels inside
};

// Each row gets a new callback object and a uniform frame, blends once and then checks every
// pixel, inside the mask's rectangle and outside it. This catches a wrong position as well as
// wrong arithmetic.
TEST(GrabCB, BlendTable) {
    const Blend cases[] = {
        {32, -1, 0, 255, RGB(255, 255, 255), 100, 100, 100},  // not placed: unchanged
        {32, 0, 0, 0, RGB(255, 255, 255), 255, 255, 255},     // black mask keeps the frame
        {32, 0, 0, 0, RGB(0, 0, 0), 0x80, 0x80, 0x80},        // exactly, at any value
        {32, 2, 1, 255, RGB(255, 255, 255), 10, 255, 10},     // white mask paints the colour
        {32, 2, 1, 255, RGB(0x80, 0x80, 0x80), 10, 0x80, 10}, // exactly, at any value
        {24, 2, 1, 255, RGB(255, 255, 255), 10, 255, -1},     // 3 bytes a pixel
        {24, 1, 2, 0, RGB(0, 0, 0), 255, 255, -1},
        {24, 1, 2, 128, RGB(255, 255, 255), 0, 128, -1},      // half a mask: 255 * 128 / 255
    };
    // The mask is smaller than the frame, so each placed case has pixels on both sides of its
    // edge. At 2, 1 it covers columns 2 to 4 and rows 1 and 2 from the top.
    const LONG fw = 8, fh = 6, mw = 3, mh = 2;
    for (const Blend& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " x " << c.x);
        CGrabCB cb(Header(fw, fh, WORD(c.bits)));
        const BITMAPINFOHEADER mh32 = Header(mw, mh, 32);
        std::vector<BYTE> mask(mw * mh * 4, c.mask);
        cb.SetOverlayMask(&mh32, mask.data());
        cb.SetOverlayColor(c.colour);
        cb.SetOverlayPosition(c.x, c.y);
        const int b = c.bits / 8;
        std::vector<BYTE> frame(fw * fh * b, BYTE(c.frameByte));
        // The blend works in place: the buffer handed in is also the one examined afterwards.
        ASSERT_EQ(cb.BufferCB(0, frame.data(), long(frame.size())), S_OK);
        for (LONG row = 0; row < fh; ++row)
            for (LONG col = 0; col < fw; ++col) {
                // The overlay position counts from the top, so stored row 5 is top row 0, and a
                // mask at y = 1 lands in stored rows 4 and 3.
                const LONG top = fh - 1 - row;  // rows are stored bottom-up
                // A negative x stands for an overlay that has not been placed, for which no pixel
                // counts as inside.
                const bool in = c.x >= 0 && col >= c.x && col < c.x + mw && top >= c.y && top < c.y + mh;
                const BYTE* p = &frame[(row * fw + col) * b];
                for (int k = 0; k < 3; ++k) ASSERT_EQ(p[k], in ? c.inside : c.frameByte) << row << "," << col;
                if (b == 4) {
                    // In each 32-bit row the expected fourth byte equals the frame's own, so the
                    // blend has to leave it alone.
                    ASSERT_EQ(p[3], in ? c.fourthByte : c.frameByte);
                }
            }
    }
}

TEST(GrabCB, ChannelsBlendSeparatelyWithTheColour) {
    CGrabCB cb(Header(1, 1, 32));
    const BITMAPINFOHEADER mh = Header(1, 1, 32);
    // Mask bytes follow the pixel's order, blue first, while RGB() takes red first. Blue therefore
    // has weight 0, green 128 and red 255, and a swap of channels would change the results below.
    const BYTE mask[4] = {0, 128, 255, 0};
    cb.SetOverlayMask(&mh, mask);
    cb.SetOverlayColor(RGB(200, 100, 50));  // r, g, b
    cb.SetOverlayPosition(0, 0);
    BYTE px[4] = {40, 40, 40, 7};
    cb.BlendOverlay(px);
    EXPECT_EQ(px[0], 40);                     // mask 0: the frame's byte
    EXPECT_EQ(px[1], 70);                     // (127 * 40 + 128 * 100) / 255 = 70.1
    EXPECT_EQ(px[2], 200);                    // mask 255: the colour's red
    EXPECT_EQ(px[3], 7);
}

// Places a 3 by 3 mask across and beyond the right and bottom edges of a 6 by 4 frame and counts
// the pixels painted. At 4, 0 two columns of three rows remain, at 0, 2 three columns of two rows,
// and at 5, 3 the corner pixel alone.
TEST(GrabCB, MaskOutsideTheFrameIsClipped) {
    const LONG fw = 6, fh = 4;
    struct Place {
        int x, y;
        int painted;
    } places[] = {{4, 0, 2 * 3}, {0, 2, 3 * 2}, {5, 3, 1}, {6, 0, 0}, {0, 4, 0}, {100, 100, 0}};
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        CGrabCB cb(Header(fw, fh, 32));
        const BITMAPINFOHEADER mh = Header(3, 3, 32);
        std::vector<BYTE> mask(3 * 3 * 4, 255);
        cb.SetOverlayMask(&mh, mask.data());
        cb.SetOverlayColor(RGB(255, 255, 255));
        cb.SetOverlayPosition(p.x, p.y);
        // Guard bytes on both sides catch writes outside the frame.
        std::vector<BYTE> buf(64 + fw * fh * 4 + 64, 0);
        // The frame starts 64 bytes into the buffer, so a write just before or after it lands in
        // memory the loop below also reads.
        cb.BlendOverlay(buf.data() + 64);
        int painted = 0;
        // Reads the first byte of each pixel. The guard size is a multiple of four, so the steps
        // stay in line with the pixels of the frame.
        for (size_t i = 0; i < buf.size(); i += 4)
            if (buf[i]) {
                ASSERT_GE(i, 64u);
                ASSERT_LT(i, 64u + fw * fh * 4);
                ++painted;
            }
        EXPECT_EQ(painted, p.painted);
    }
}

// The display window moves the highlight of a running menu preview through the preview
// object, which hands it to the overlay of its current timeline.
TEST(GrabCB, PreviewObjectMovesTheHighlightOfItsOverlay) {
    CPreviewObj preview;
    CDIB mask;
    mask.CreateFilled(2, 2, 0x00FFFFFF);
    // Without a current timeline the three setters have nothing to pass the value to and report
    // FALSE.
    EXPECT_FALSE(preview.SetHighlightPos(1, 1));  // no running preview
    EXPECT_FALSE(preview.SetHighlightMask(&mask));
    EXPECT_FALSE(preview.SetHighlightColor(RGB(255, 0, 0)));

    auto* timeline = new CMenuTimeline;
    timeline->m_pGrabCB = new CGrabCB(Header(6, 4, 32));
    // Sets up by hand the state of a running menu preview, in which one timeline is both the
    // menu's and the current one.
    preview.m_pMenu = timeline;
    preview.m_pCurrent = timeline;
    EXPECT_TRUE(preview.SetHighlightMask(&mask));
    EXPECT_TRUE(preview.SetHighlightColor(RGB(255, 0, 0)));
    EXPECT_TRUE(preview.SetHighlightPos(3, 1));
    EXPECT_EQ(preview.m_crOverlay, RGB(255, 0, 0));
    std::vector<BYTE> frame(6 * 4 * 4, 0);
    timeline->m_pGrabCB->BlendOverlay(frame.data());
    int red = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        const size_t pixel = i / 4;
        // No row flip is needed here: the mask covers rows 1 and 2 from the top of a frame four
        // rows high, which are stored rows 2 and 1, the same pair.
        const bool inside = pixel % 6 >= 3 && pixel % 6 < 5 && pixel / 6 >= 1 && pixel / 6 < 3;
        // Red is the third byte of a pixel, and the frame began as zeros, so 255 here can only
        // come from the overlay.
        if (frame[i + 2] == 255) {
            ++red;
            EXPECT_TRUE(inside) << pixel;
        }
    }
    // The 2 by 2 mask at 3, 1 lies wholly inside the 6 by 4 frame, so none of its pixels is
    // clipped.
    EXPECT_EQ(red, 4);
}

TEST(GrabCB, PlayCallbackKeepsItsOwnCopy) {
    CGrabCBPLAY cb(Header(2, 2, 32));
    cb.SetFrameWanted(TRUE);
    std::vector<BYTE> sample(16, 0x42);
    ASSERT_EQ(cb.BufferCB(0.5, sample.data(), long(sample.size())), S_OK);
    // One request is good for one frame: keeping the sample resets the flag, and the next frame
    // has to be asked for again.
    EXPECT_FALSE(cb.IsFrameWanted());
    std::fill(sample.begin(), sample.end(), 0);  // the graph reuses its sample
    const std::vector<BYTE> last = cb.GetLastBuffer();
    ASSERT_EQ(last.size(), 16u);
    EXPECT_EQ(last[0], 0x42);
    EXPECT_EQ(last[15], 0x42);
    void* p = nullptr;
    EXPECT_EQ(cb.QueryInterface(IID_ISampleGrabberCB, &p), S_OK);
    EXPECT_EQ(cb.QueryInterface(IID_IAMGraphBuilderCallback, &p), E_NOINTERFACE);
    // Samples are taken through BufferCB alone; the other callback method refuses.
    EXPECT_EQ(cb.SampleCB(0, nullptr), E_NOTIMPL);
}

// ---- decoder policy ----

// A filter object with nothing but its class id.
template <int N>
struct FakeFilter : plat::ComObject<IBaseFilter> {
    // Each template argument has a class id of its own, so the numbered variants can pose as
    // different filters with the same code. A test sets it before the variant is created.
    static GUID clsid;
    HRESULT GetClassID(CLSID* id) override {
        *id = clsid;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    // The factory drops its own reference after the query, so on success the caller holds the
    // reference QueryInterface added, and on failure none is left behind.
    static HRESULT Create(REFIID riid, void** ppv) {
        auto* f = new FakeFilter<N>();
        const HRESULT hr = f->QueryInterface(riid, ppv);
        f->Release();
        return hr;
    }
};
template <int N>
GUID FakeFilter<N>::clsid;

const GUID kMc120 = {0x2BE4D120, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
const GUID kMc130 = {0x2BE4D130, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
const GUID kMc140 = {0x2BE4D140, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
const GUID kAc3 = {0x37140341, 0x76D1, 0x4056, {0xA9, 0x6E, 0x65, 0xCB, 0xEE, 0x32, 0xAE, 0x4B}};
const GUID kRefused = {0xA753A1EC, 0x973E, 0x4718, {0xAF, 0x8E, 0xA3, 0xF5, 0x54, 0xD4, 0x5C, 0x44}};
// Used for filters that must be judged by name or input types, as no rule under test is tied to
// this class id.
const GUID kOther = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Registers a filter with input pins taking the given subtypes; returns its moniker.
IMoniker* RegisterFilter(const GUID& clsid, const wchar_t* name, DWORD merit, std::vector<GUID> inputs,
                         plat::ComCreateFunction create) {
    static std::vector<DWORD> cookies;
    // The cookies are kept but not revoked, so the fake classes stay registered until the process
    // ends.
    cookies.push_back(plat::RegisterComClass(clsid, create));
    IFilterMapper2* mapper = nullptr;
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                     reinterpret_cast<void**>(&mapper));
    static const GUID major = MEDIATYPE_Video;
    std::vector<REGPINTYPES> types;
    // REGPINTYPES holds pointers to its GUIDs, so the lists are stored beyond this call. When keep
    // grows, its inner vectors are moved and their elements stay at the same addresses.
    static std::vector<std::vector<GUID>> keep;
    keep.push_back(inputs);
    for (const GUID& g : keep.back()) types.push_back({&major, &g});
    static const GUID outType = MEDIASUBTYPE_RGB32;
    const REGPINTYPES out{&major, &outType};
    REGFILTERPINS2 pins[2] = {};
    // An empty input list gives an input pin without media types, which leaves the policy only the
    // name and class id to go by.
    pins[0].nMediaTypes = UINT(types.size());
    pins[0].lpMediaType = types.data();
    pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
    pins[1].nMediaTypes = 1;
    pins[1].lpMediaType = &out;
    REGFILTER2 rf2{};
    // Version 2 tells the mapper to read the pins through the cPins2 and rgPins2 members of the
    // union.
    rf2.dwVersion = 2;
    rf2.dwMerit = merit;
    rf2.cPins2 = 2;
    rf2.rgPins2 = pins;
    IMoniker* moniker = nullptr;
    EXPECT_EQ(mapper->RegisterFilter(clsid, name, &moniker, &CLSID_LegacyAmFilterCategory, nullptr, &rf2), S_OK);
    mapper->Release();
    // The caller owns this reference and has to release it.
    return moniker;
}

// Registering the same class id again replaces its merit. The policy test relies on this to move
// one decoder across the limit and back.
void SetMerit(const GUID& clsid, DWORD merit, plat::ComCreateFunction create) {
    IMoniker* m = RegisterFilter(clsid, L"MainConcept", merit, {MEDIASUBTYPE_MPEG2_VIDEO}, create);
    if (m) m->Release();
}

// Puts the same seven monikers to the policy in four states: before Init, with the decoders
// usable, with one of them just below the merit limit and with one missing. S_OK lets the graph
// builder use a filter, and a failure code makes it pass the filter over.
TEST(DecoderPolicy, SelectedFilterTable) {
    FakeFilter<0>::clsid = kMc120;
    FakeFilter<1>::clsid = kMc130;
    FakeFilter<2>::clsid = kMc140;
    FakeFilter<3>::clsid = kOther;
    FakeFilter<4>::clsid = kAc3;
    FakeFilter<5>::clsid = kRefused;
    const std::vector<GUID> mpeg2Video = {MEDIASUBTYPE_MPEG2_VIDEO};
    IMoniker* other = RegisterFilter(kOther, L"Another MPEG-2 Decoder", 0x600000, mpeg2Video, FakeFilter<3>::Create);
    // The name is in lower case and there are no input types, so a rejection can come only from a
    // name comparison that ignores case.
    IMoniker* ligos = RegisterFilter(kOther, L"ligos mpeg video decoder", 0x600000, {}, FakeFilter<3>::Create);
    IMoniker* plain = RegisterFilter(kOther, L"Plain", 0x600000, {MEDIASUBTYPE_RGB24}, FakeFilter<3>::Create);
    IMoniker* refused = RegisterFilter(kRefused, L"Refused", 0x600000, {}, FakeFilter<5>::Create);
    // AC-3 is the second type of the pin, so the policy has to look past the first one to find it.
    IMoniker* ac3With = RegisterFilter(kAc3, L"Audio", 0x600000, {MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3},
                                       FakeFilter<4>::Create);
    IMoniker* ac3Without = RegisterFilter(kAc3, L"Audio", 0x600000, {MEDIASUBTYPE_MPEG2_AUDIO}, FakeFilter<4>::Create);
    IMoniker* mcOwn = RegisterFilter(kMc140, L"MainConcept", 0x600000, mpeg2Video, FakeFilter<2>::Create);
    SetMerit(kMc120, 0x600000, FakeFilter<0>::Create);
    // This is the lowest merit that still counts as usable; 0x3FFFFF further down is one less and
    // does not.
    SetMerit(kMc130, 0x400000, FakeFilter<1>::Create);
    ASSERT_TRUE(FilterInfo::McDecodersUsable());

    struct Case {
        const char* what;
        IMoniker* moniker;
        // The expected answers with the decoders usable and not usable. Only the other MPEG-2
        // decoder and the AC-3 candidate without AC-3 differ between the two.
        HRESULT usable, notUsable;
    } cases[] = {
        {"name in another case", ligos, E_NOINTERFACE, E_NOINTERFACE},
        {"refused class", refused, E_NOINTERFACE, E_NOINTERFACE},
        {"other MPEG-2 decoder", other, E_NOINTERFACE, S_OK},
        {"AC-3 candidate with AC-3", ac3With, S_OK, S_OK},
        {"AC-3 candidate without AC-3", ac3Without, E_NOINTERFACE, S_OK},
        {"MainConcept decoder", mcOwn, S_OK, S_OK},
        {"no MPEG input", plain, S_OK, S_OK},
    };
    GraphBuilderCB policy;
    // The policy lives on the stack; this extra reference keeps matched AddRef and Release calls
    // from bringing its count to zero.
    policy.AddRef();
    // Before Init even the refused class is let through.
    for (const Case& c : cases) EXPECT_EQ(policy.SelectedFilter(c.moniker), S_OK) << "not initialised: " << c.what;
    ASSERT_TRUE(policy.Init());
    ASSERT_TRUE(policy.m_bMcUsable);
    for (const Case& c : cases) EXPECT_EQ(policy.SelectedFilter(c.moniker), c.usable) << c.what;
    EXPECT_EQ(policy.SelectedFilter(nullptr), S_OK);

    // One decoder at merit 0x3FFFFF, then one missing: the MPEG-2 rule is off.
    SetMerit(kMc130, 0x3FFFFF, FakeFilter<1>::Create);
    // Init has to run again after a change of registration, since it is what brings m_bMcUsable up
    // to date.
    ASSERT_TRUE(policy.Init());
    EXPECT_FALSE(policy.m_bMcUsable);
    for (const Case& c : cases) EXPECT_EQ(policy.SelectedFilter(c.moniker), c.notUsable) << "0x3FFFFF: " << c.what;
    // Merit goes back to the limit and usability is confirmed, so that the next step tests the
    // missing decoder alone.
    SetMerit(kMc130, 0x400000, FakeFilter<1>::Create);
    ASSERT_TRUE(FilterInfo::McDecodersUsable());
    IFilterMapper2* mapper = nullptr;
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                     reinterpret_cast<void**>(&mapper));
    ASSERT_EQ(mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, kMc120), S_OK);
    mapper->Release();
    ASSERT_TRUE(policy.Init());
    EXPECT_FALSE(policy.m_bMcUsable);
    for (const Case& c : cases) EXPECT_EQ(policy.SelectedFilter(c.moniker), c.notUsable) << "missing: " << c.what;

    for (IMoniker* m : {other, ligos, plain, refused, ac3With, ac3Without, mcOwn}) m->Release();
}

// Program streams share class 3 with MPEG-2 video, and LPCM shares class 4 with MPEG audio. AC-3
// has its own class 5, and a subtype outside these groups gives 0.
TEST(DecoderPolicy, SubtypeClasses) {
    const std::pair<GUID, int> cases[] = {
        {MEDIASUBTYPE_MPEG2_PROGRAM, 3}, {MEDIASUBTYPE_MPEG2_VIDEO, 3},   {MEDIASUBTYPE_MPEG2_AUDIO, 4},
        {MEDIASUBTYPE_DVD_LPCM_AUDIO, 4}, {MEDIASUBTYPE_DOLBY_AC3, 5},    {MEDIASUBTYPE_RGB24, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyMpegSubtype(c.first), c.second);
}

// ---- merit reader ----

TEST(FilterInfoTest, MeritFromBinaryFilterDataOnly) {
    const std::wstring base = L"SOFTWARE\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";
    // The merit is the little-endian DWORD at byte 4 of the value: 01 00 60 00 reads as 0x600001,
    // and the two bytes after it are ignored. A string value of ten bytes gives 0 despite its
    // length, and so do a binary value of five bytes, too short to hold the DWORD, and a key that
    // does not exist.
    struct Case {
        const wchar_t* id;
        DWORD type;
        std::vector<BYTE> data;  // empty with type 0: no key at all
        DWORD merit;
    } cases[] = {
        {L"{AAAAAAA1-0000-0000-0000-000000000000}", REG_BINARY, {2, 0, 0, 0, 0x01, 0x00, 0x60, 0x00, 9, 9}, 0x600001},
        {L"{AAAAAAA2-0000-0000-0000-000000000000}", REG_SZ, {'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0}, 0},
        {L"{AAAAAAA3-0000-0000-0000-000000000000}", REG_BINARY, {2, 0, 0, 0, 1}, 0},
        {L"{AAAAAAA4-0000-0000-0000-000000000000}", 0, {}, 0},
    };
    for (const Case& c : cases) {
        const std::wstring key = base + c.id;
        if (c.type) {
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                      nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(k, L"FilterData", 0, c.type, c.data.data(), DWORD(c.data.size()));
            RegCloseKey(k);
        }
        FilterInfo info;
        // The first nine characters of the id, such as {AAAAAAA1, are enough to tell the rows
        // apart in a failure.
        EXPECT_EQ(info.GetFilterMerit(HKEY_LOCAL_MACHINE, key.c_str()), c.merit) << std::string(c.id, c.id + 9);
    }
    FilterInfo info;
    // Relies on the key the loop created for its first row, whose data is ten bytes long.
    EXPECT_EQ(info.GetRegValueSize(L"FilterData", (base + L"{AAAAAAA1-0000-0000-0000-000000000000}").c_str(),
                                   HKEY_LOCAL_MACHINE),
              10u);
    // A missing key gives 1, not 0, so a result of 1 does not prove that the value exists.
    EXPECT_EQ(info.GetRegValueSize(L"FilterData", L"SOFTWARE\\Nowhere", HKEY_LOCAL_MACHINE), 1u);
}

}  // namespace
