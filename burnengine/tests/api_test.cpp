// The handle, the exports by ordinal from another module, the settings and the drives'
// exclusive use.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/api/supportini.h"
#include "burnengine/drive/driverproxy.h"
#include "testing/test_support.h"
#include "platform/base/handles.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"

namespace {

// Gives each TEST_F its own freshly opened handle, so a setting changed in one test does not reach
// the next. The ASSERT in SetUp makes GoogleTest skip the test body when opening fails.
class OpenHandle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QKOpen(&handle_)); }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when the handle can still be null, and QKClose
        // refuses null.
        if (handle_) QKClose(handle_);
    }
    QKLibHandle* handle_ = nullptr;
};

// Pins the values a new handle starts with by reading its fields directly, then the refusals of
// null by QKOpen and QKClose.
TEST_F(OpenHandle, OpensWithDefaultsAndNoError) {
    EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(handle_->hiddenDriveMask, 0xFFFFFFFFu);
    EXPECT_EQ(handle_->updateFlag, 1u);
    EXPECT_EQ(handle_->forceSpeed, 2u);
    EXPECT_EQ(handle_->udfConfig[0], 255u);
    EXPECT_EQ(handle_->udfConfig[1], 0u);
    EXPECT_EQ(handle_->verifyTimeout, 60000u);
    EXPECT_EQ(handle_->writer, nullptr);
    EXPECT_EQ(handle_->callback, nullptr);
    // The Exports test expects the same number through ordinal 4, so a version change has to touch
    // both places.
    EXPECT_EQ(QKGetDLLVersion(), 589908u);

    EXPECT_FALSE(QKClose(nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKOpen(nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);
    // Opening clears the error of earlier calls.
    QKLibHandle* second = nullptr;
    // The refused QKOpen(nullptr) just above left error 2 behind, which is what makes the 0 after
    // this successful open meaningful.
    ASSERT_TRUE(QKOpen(&second));
    EXPECT_EQ(GetLibLastError(), 0u);
    EXPECT_TRUE(QKClose(second));
}

// Most settings go in through the setter and come back through the getter. Where a side effect
// matters or no getter is used, the handle's fields are read instead.
TEST_F(OpenHandle, SettingsStoreAndReadBack) {
    DWORD value = 0;
    EXPECT_TRUE(QKSetForceSpeed(handle_, 7));  // stored as given, no range check
    EXPECT_TRUE(QKGetForceSpeed(handle_, &value));
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(QKSetCancelEnable(handle_, 1));
    EXPECT_TRUE(QKGetCancelEnable(handle_, &value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(QKSetVerifyTimeout(handle_, 1234));
    EXPECT_TRUE(QKGetVerifyTimeout(handle_, &value));
    EXPECT_EQ(value, 1234u);
    // A null output pointer is refused with the same code 2 as a null handle.
    EXPECT_FALSE(QKGetVerifyTimeout(handle_, nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);

    // Planted as non-zero so that the 0 checked below can only come from QKSetNoSessionClose,
    // which resets this field along with storing its own value.
    handle_->readerLast = 1;
    EXPECT_TRUE(QKSetNoSessionClose(handle_, 5));
    // This getter returns the setting itself rather than a success flag. A result of 0 can
    // therefore be a stored 0 or a refused handle, and only the last error tells them apart.
    EXPECT_EQ(QKGetNoSessionClose(handle_), 5u);
    EXPECT_EQ(handle_->readerLast, 0u);
    EXPECT_TRUE(QKSetCueSheetScan(handle_, 3));
    EXPECT_EQ(QKGetCueSheetScan(handle_), 3u);

    EXPECT_TRUE(QKSetWriteInterval(handle_, 100, 3));
    EXPECT_EQ(handle_->writeIntervalAmount, 100u);
    EXPECT_EQ(handle_->writeIntervalSeconds, 3u);

    char folder[272];
    EXPECT_TRUE(QKSetTempFolder(handle_, "D:\\Work"));
    EXPECT_TRUE(QKGetTempFolder(handle_, folder));
    EXPECT_STREQ(folder, "D:\\Work");
    // A folder that does not fit its field is refused and the stored one kept.
    std::string tooLong(400, 'x');
    EXPECT_FALSE(QKSetTempFolder(handle_, tooLong.c_str()));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_TRUE(QKGetTempFolder(handle_, folder));
    EXPECT_STREQ(folder, "D:\\Work");
    // Null is accepted here and clears the folder: the getter then succeeds with an empty string,
    // unlike the refusal of an over-long path.
    EXPECT_TRUE(QKSetTempFolder(handle_, nullptr));
    EXPECT_TRUE(QKGetTempFolder(handle_, folder));
    EXPECT_STREQ(folder, "");
}

// Covers two settings that depend on the selected drives: the UDF pair, whose getter needs a
// writer, and the CD-ROM mode, which swaps the reader in as writer and later puts the writer back.
TEST_F(OpenHandle, UdfConfigAndCdromMode) {
    DWORD bad[2] = {1, 9};
    EXPECT_FALSE(QKSetUdfConfig(handle_, bad));
    EXPECT_EQ(GetLibLastError(), 2u);
    // Still the default 255, so the refused pair {1, 9} did not overwrite the first value. The
    // pair {3, 9} differs only in that first value and is accepted.
    EXPECT_EQ(handle_->udfConfig[0], 255u);
    DWORD good[2] = {3, 9};
    EXPECT_TRUE(QKSetUdfConfig(handle_, good));
    DWORD out[2] = {};
    EXPECT_FALSE(QKGetUdfConfig(handle_, out));  // no writer selected
    // Stack objects stand in for real drives; the test only compares their addresses and needs a
    // non-null writer.
    CDriverProxy writer, reader;
    handle_->writer = &writer;
    handle_->reader = &reader;
    EXPECT_TRUE(QKGetUdfConfig(handle_, out));
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 9u);

    EXPECT_TRUE(QKSetCDROMMode(handle_, 1));
    EXPECT_EQ(handle_->writer, &reader);
    // Switching on twice must fail: the writer field now holds the reader, and saving it again
    // would lose the original writer that mode 0 has to restore.
    EXPECT_FALSE(QKSetCDROMMode(handle_, 1));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_EQ(handle_->savedWriter, &writer);  // the first call's saved writer is kept
    EXPECT_TRUE(QKSetCDROMMode(handle_, 0));
    EXPECT_EQ(handle_->writer, &writer);
    EXPECT_FALSE(QKSetCDROMMode(handle_, 0));
    // The two proxies die when this body ends, before TearDown closes the handle. Clearing the
    // pointers keeps QKClose from meeting dangling ones. The checks above are EXPECTs, which do
    // not return early, so this line is reached even when one fails.
    handle_->writer = handle_->reader = nullptr;
}

// Runs a table of calls with a null handle and expects 0 and error 2 from each. A new export that
// takes a handle can be covered by adding a row.
TEST(Settings, NullHandleIsRefusedEverywhere) {
    DWORD value = 0;
    DWORD config[2] = {0, 0};
    char folder[272];
    const std::vector<std::pair<const char*, std::function<DWORD()>>> calls = {
        {"QKSetRamScan", [] { return QKSetRamScan(nullptr, 1); }},
        {"QKSetGeneralScan", [] { return QKSetGeneralScan(nullptr, 1); }},
        {"QKSetPacketRead", [] { return QKSetPacketRead(nullptr, 1); }},
        {"QKSetForceSpeed", [] { return QKSetForceSpeed(nullptr, 1); }},
        {"QKGetForceSpeed", [&] { return QKGetForceSpeed(nullptr, &value); }},
        {"QKSetReadCDDAMode", [] { return QKSetReadCDDAMode(nullptr, 1); }},
        {"QKSetTempFolder", [] { return QKSetTempFolder(nullptr, "C:\\"); }},
        {"QKGetTempFolder", [&] { return QKGetTempFolder(nullptr, folder); }},
        {"QKSetUpdate", [] { return QKSetUpdate(nullptr, 1); }},
        {"QKSetNoSessionClose", [] { return QKSetNoSessionClose(nullptr, 1); }},
        {"QKGetNoSessionClose", [] { return QKGetNoSessionClose(nullptr); }},
        {"QKSetCueSheetScan", [] { return QKSetCueSheetScan(nullptr, 1); }},
        {"QKGetCueSheetScan", [] { return QKGetCueSheetScan(nullptr); }},
        {"QKSetCancelEnable", [] { return QKSetCancelEnable(nullptr, 1); }},
        {"QKGetCancelEnable", [&] { return QKGetCancelEnable(nullptr, &value); }},
        {"QKSetCustomFlag", [] { return QKSetCustomFlag(nullptr, 1); }},
        {"QKSetWriteInterval", [] { return QKSetWriteInterval(nullptr, 1, 1); }},
        {"QKSetSupportFP", [] { return QKSetSupportFP(nullptr, 1); }},
        {"QKSetVerifyTimeout", [] { return QKSetVerifyTimeout(nullptr, 1); }},
        {"QKGetVerifyTimeout", [&] { return QKGetVerifyTimeout(nullptr, &value); }},
        {"QKSetIncRec", [] { return QKSetIncRec(nullptr, 1); }},
        {"QKSetDVDVideoLayerMode", [] { return QKSetDVDVideoLayerMode(nullptr, 1); }},
        {"QKSetUdfConfig", [&] { return QKSetUdfConfig(nullptr, config); }},
        {"QKGetUdfConfig", [&] { return QKGetUdfConfig(nullptr, config); }},
        {"QKSetCDROMMode", [] { return QKSetCDROMMode(nullptr, 1); }},
        {"QKGetMutex", [] { return QKGetMutex(nullptr); }},
        {"QKFreeMutex", [] { return QKFreeMutex(nullptr); }},
        {"QKSetCallBackFunc", [] { return QKSetCallBackFunc(nullptr, nullptr, 0); }},
        {"QKSetCallBackFuncStd", [] { return QKSetCallBackFuncStd(nullptr, nullptr, 0); }},
    };
    for (const auto& [name, call] : calls) {
        // Sets a different error before each call. Otherwise the 2 left by the previous row would
        // satisfy the check even if this call reported nothing.
        MapLibError(QKERR_DISC_FULL);
        EXPECT_EQ(call(), 0u) << name;
        EXPECT_EQ(GetLibLastError(), 2u) << name;
    }
}

// Walks two handles through taking and releasing the shared mutex. Code 2 marks misuse by the
// handle itself (freeing what it does not hold, taking twice), while 37 means somebody else is in
// the way.
TEST(ExclusiveUse, MutexIsHeldOncePerFamily) {
    QKLibHandle* first = nullptr;
    QKLibHandle* second = nullptr;
    ASSERT_TRUE(QKOpen(&first));
    ASSERT_TRUE(QKOpen(&second));
    EXPECT_FALSE(QKFreeMutex(first));  // nothing held yet
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_TRUE(QKGetMutex(first));
    EXPECT_FALSE(QKGetMutex(first));  // already held by this handle
    EXPECT_EQ(GetLibLastError(), 2u);
    // Both handles are used on one thread, and a Windows mutex lets its owning thread acquire it
    // again. Waiting on the mutex alone would therefore not produce this refusal.
    EXPECT_FALSE(QKGetMutex(second));  // held by another
    EXPECT_EQ(GetLibLastError(), 37u);
    EXPECT_TRUE(QKFreeMutex(first));
    EXPECT_TRUE(QKGetMutex(second));
    // Closing a handle lets its mutex go.
    EXPECT_TRUE(QKClose(second));
    EXPECT_TRUE(QKGetMutex(first));
    EXPECT_TRUE(QKFreeMutex(first));

    // A family program running refuses access.
    for (const char* name : {"Global\\QNTToolsX3", "Global\\VlQuorraE", "Global\\authorstudio", "Global\\VlDVD"}) {
        // Created without initial ownership, so the mere existence of the name has to be enough
        // for the refusal.
        HANDLE other = CreateMutexA(nullptr, FALSE, name);
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(QKGetMutex(first)) << name;
        EXPECT_EQ(GetLibLastError(), 37u) << name;
        // A named mutex disappears with its last handle. Without this, the next name would be
        // refused because of the previous one, and the QKGetMutex after the loop would fail.
        CloseHandle(other);
    }
    EXPECT_TRUE(QKGetMutex(first));
    EXPECT_TRUE(QKClose(first));
}

// The three names are 7, 16 and 20 characters long: shorter than a slot, exactly filling it, and
// cut to its size.
TEST(SupportIni, NamesKeptInSixteenByteSlots) {
    std::string native = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/Support.ini";
    {
        // The inner scope closes the stream, so the text is flushed to disk before ReadSupportIni
        // opens the file.
        std::ofstream ini(native);
        ini << "[Support]\nNum=3\nDrv0=DVR-110\nDrv1=ABCDEFGHIJKLMNOP\nDrv2=ABCDEFGHIJKLMNOPQRST\n";
    }
    QKSupportedName* list = nullptr;
    DWORD count = 0;
    ReadSupportIni(WinPath(native), &list, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(list[0].name, "DVR-110");
    // Sixteen characters fill the slot and leave no room for a terminator, so the bytes are
    // compared by length; a string comparison would run on past the slot.
    EXPECT_EQ(std::memcmp(list[1].name, "ABCDEFGHIJKLMNOP", 16), 0);
    EXPECT_TRUE(SupportedNameMatches(list[1], "ABCDEFGHIJKLMNOP"));
    EXPECT_TRUE(SupportedNameMatches(list[2], "ABCDEFGHIJKLMNOPxyz"));  // compared over 16 bytes
    EXPECT_FALSE(SupportedNameMatches(list[0], "DVR-111"));
    // The list belongs to the caller and is released with delete[].
    delete[] list;

    // The pointer still holds the freed address here, so the null expected below shows that a
    // missing file resets both outputs.
    ReadSupportIni(WinPath(native + ".missing"), &list, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
}

// ---- The exports by ordinal, from another module -------------------------------------------

typedef BOOL (*OpenFn)(QKLibHandle**);
typedef BOOL (*HandleFn)(QKLibHandle*);
typedef DWORD (*VersionFn)();
typedef DWORD (*LastErrorFn)(QKLibHandle*, DWORD*, LPSTR, LPSTR);

// Gaps in the ordinal range, for which GetProcAddress must return null. With these 12 left out,
// 198 of the ordinals 1 to 210 must resolve.
const std::set<int> kUnused = {183, 193, 194, 195, 196, 197, 198, 199, 204, 205, 206, 207};

// The ordinals that once answered "not supported" until their work landed: the about box
// (87, shown by the window tests), the hidden-drive switch, the supported-drive list and the
// Video CD exports.
const std::set<int> kOnceStubbed = {88, 112, 137, 138, 139, 140, 141, 142, 143,
                                    144, 145, 146, 147, 148, 149};

// Looks up the whole ordinal range, then drives a handle through pointers obtained by ordinal, as
// a separate module would. The casts are unchecked, so each function type must match its export.
TEST(Exports, EveryOrdinalIsReachableThroughGetProcAddress) {
    HMODULE library = LoadLibraryA("burnengine.dll");
    ASSERT_NE(library, nullptr);
    for (int ordinal = 1; ordinal <= 210; ++ordinal) {
        // MAKEINTRESOURCEA carries the number in the pointer's low word, which GetProcAddress
        // takes as an ordinal instead of a name.
        FARPROC entry = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
        if (kUnused.count(ordinal)) {
            EXPECT_EQ(entry, nullptr) << ordinal;
        } else {
            EXPECT_NE(entry, nullptr) << ordinal;
        }
    }
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(211)), nullptr);
    // Names resolve to the same entries.
    EXPECT_EQ(GetProcAddress(library, "QKOpen"), GetProcAddress(library, MAKEINTRESOURCEA(2)));
    EXPECT_EQ(GetProcAddress(library, "QKCommandCDROM"), GetProcAddress(library, MAKEINTRESOURCEA(129)));
    EXPECT_EQ(GetProcAddress(library, "QKGetVerifyTimeout"), GetProcAddress(library, MAKEINTRESOURCEA(210)));

    auto open = reinterpret_cast<OpenFn>(GetProcAddress(library, MAKEINTRESOURCEA(2)));
    auto close = reinterpret_cast<HandleFn>(GetProcAddress(library, MAKEINTRESOURCEA(3)));
    auto version = reinterpret_cast<VersionFn>(GetProcAddress(library, MAKEINTRESOURCEA(4)));
    auto lastError = reinterpret_cast<LastErrorFn>(GetProcAddress(library, MAKEINTRESOURCEA(32)));
    auto wep = reinterpret_cast<VersionFn>(GetProcAddress(library, MAKEINTRESOURCEA(1)));
    EXPECT_EQ(wep(), 1u);
    EXPECT_EQ(version(), 589908u);
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(open(&handle));
    EXPECT_EQ(lastError(handle, nullptr, nullptr, nullptr), 0u);

    // None of them answers "not supported" any more: a null handle is refused with 2, and
    // the ones that need no drive work on an open handle.
    for (int ordinal : kOnceStubbed) {
        auto call = reinterpret_cast<HandleFn>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
        EXPECT_FALSE(call(nullptr)) << ordinal;
        // The failing call received null, yet its error is read through the open handle.
        EXPECT_EQ(lastError(handle, nullptr, nullptr, nullptr), 2u) << ordinal;
    }
    typedef BOOL (*SwitchFn)(QKLibHandle*, DWORD, DWORD);
    typedef BOOL (*ProgressFn)(QKLibHandle*, DWORD*, DWORD*, DWORD*);
    auto at = [&](int ordinal) { return GetProcAddress(library, MAKEINTRESOURCEA(ordinal)); };
    EXPECT_TRUE(reinterpret_cast<HandleFn>(at(142))(handle)) << "QKVCDStart";
    DWORD percent = 0, phase = 0, pass = 0;
    EXPECT_TRUE(reinterpret_cast<ProgressFn>(at(146))(handle, &percent, &phase, &pass));
    // Phase is 255 after QKVCDStart while no write has begun.
    EXPECT_EQ(phase, 255u);
    EXPECT_TRUE(reinterpret_cast<HandleFn>(at(145))(handle)) << "QKVCDAbortWrite";
    EXPECT_TRUE(reinterpret_cast<HandleFn>(at(147))(handle)) << "QKVCDEnd";
    EXPECT_FALSE(reinterpret_cast<HandleFn>(at(138))(handle)) << "no stream write started";
    EXPECT_EQ(lastError(handle, nullptr, nullptr, nullptr), 2u);
    EXPECT_TRUE(reinterpret_cast<SwitchFn>(at(88))(handle, 255, 0)) << "QKCDROMEnable";
    DWORD mask = 0;
    EXPECT_TRUE(QKCDROMEnableStatus(handle, &mask));
    EXPECT_EQ(mask, 0xFFFFFFFFu) << "bit 31 stands for all drives";
    // A last argument of 1 clears a drive's bit: drive 3 clears 0x00000008 and 255 clears bit 31,
    // 0x80000000, so 0xFFFFFFFF becomes 0x7FFFFFF7.
    EXPECT_TRUE(reinterpret_cast<SwitchFn>(at(88))(handle, 3, 1));
    EXPECT_TRUE(reinterpret_cast<SwitchFn>(at(88))(handle, 255, 1));
    EXPECT_TRUE(QKCDROMEnableStatus(handle, &mask));
    EXPECT_EQ(mask, 0x7FFFFFF7u);
    EXPECT_FALSE(reinterpret_cast<SwitchFn>(at(88))(handle, 32, 0)) << "past the mask";
    // The handle is closed before FreeLibrary, while the code behind the pointer is certain to be
    // loaded.
    EXPECT_TRUE(close(handle));
    EXPECT_TRUE(FreeLibrary(library));
}

// LibraryModule must return the same module handle that LoadLibraryA gives for the library's file
// name.
TEST(Exports, VersionResourceAndLibraryModule) {
    HMODULE library = LoadLibraryA("burnengine.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(LibraryModule(), library);
    FreeLibrary(library);
}

}  // namespace
