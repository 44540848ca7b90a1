#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/base/handles.h"
#include "platform/base/settings.h"
#include "platform/base/text.h"

namespace {

struct Counted : plat::KernelObject {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

TEST(HandleTable, LookupCloseAndStaleHandles) {
    HANDLE h = plat::InsertHandle(std::make_shared<Counted>());
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_NE(plat::LookupHandleAs<Counted>(h), nullptr);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(Counted::alive, 0);
    // A closed, null, invalid or misaligned handle fails cleanly.
    for (HANDLE bad : {h, (HANDLE) nullptr, INVALID_HANDLE_VALUE, (HANDLE)(uintptr_t)5}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
        EXPECT_EQ(plat::LookupHandle(bad), nullptr);
    }
}

TEST(HandleTable, ObjectOutlivesHandleWhileInUse) {
    HANDLE h = plat::InsertHandle(std::make_shared<Counted>());
    auto held = plat::LookupHandle(h);
    CloseHandle(h);
    EXPECT_EQ(Counted::alive, 1);
    held.reset();
    EXPECT_EQ(Counted::alive, 0);
}

// A process that opens and closes handles without end (a service accepting connections)
// keeps its table at a bounded size: freed slots are taken again after a while, and a
// handle whose slot has been taken again names nothing.
TEST(HandleTable, OpeningAndClosingWithoutEndStaysBounded) {
    HANDLE first = plat::InsertHandle(std::make_shared<Counted>());
    ASSERT_TRUE(CloseHandle(first));
    const size_t slots = plat::HandleTableSlots();
    for (int i = 0; i < 100000; ++i) {
        HANDLE h = plat::InsertHandle(std::make_shared<Counted>());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(h) & 3, 0u);
        ASSERT_LT(reinterpret_cast<uintptr_t>(h), uintptr_t{1} << 31) << "handles stay 32-bit values";
        ASSERT_EQ(plat::LookupHandle(first), nullptr) << "a stale handle named object " << i;
        ASSERT_TRUE(CloseHandle(h));
    }
    EXPECT_LT(plat::HandleTableSlots(), slots + 8192) << "the table grew with every handle";
    EXPECT_EQ(Counted::alive, 0);
}

TEST(LastError, IsPerThread) {
    SetLastError(5);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(7);
    }).join();
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(LastError, SystemMessageTexts) {
    wchar_t text[128];
    ASSERT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, text, 128, nullptr),
              44u);
    EXPECT_STREQ(text, L"The system cannot find the file specified.\r\n");
    // Unknown codes, a buffer too small and an allocated buffer fail with their errors.
    struct Case {
        DWORD flags, code, size, error;
    } cases[] = {
        {FORMAT_MESSAGE_FROM_SYSTEM, 0x7FFF, 128, ERROR_MR_MID_NOT_FOUND},
        {FORMAT_MESSAGE_FROM_SYSTEM, ERROR_ACCESS_DENIED, 10, ERROR_INSUFFICIENT_BUFFER},
        {FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_ACCESS_DENIED, 128, ERROR_INVALID_PARAMETER},
        {FORMAT_MESSAGE_FROM_STRING, ERROR_ACCESS_DENIED, 128, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.code, 0, text, c.size, nullptr), 0u) << c.code;
        EXPECT_EQ(GetLastError(), c.error) << c.code;
    }
}

TEST(Text, Utf8AndUtf16RoundTrips) {
    const std::wstring samples[] = {L"", L"abc", L"\u65e5\u672c\u8a9e\u30d5\u30a9\u30eb\u30c0",
                                    L"\U0001F600 emoji", L"\u00e9t\u00e9"};
    for (const auto& s : samples) {
        EXPECT_EQ(plat::Utf8ToWide(plat::WideToUtf8(s)), s);
        EXPECT_EQ(plat::Utf16ToWide(plat::WideToUtf16(s)), s);
    }
    EXPECT_EQ(plat::WideToUtf16(L"\U0001F600").size(), 2u);
}

TEST(Text, InvalidInputBecomesReplacementCharacter) {
    EXPECT_EQ(plat::Utf8ToWide("a\xff" "b"), L"a\uFFFDb");
    EXPECT_EQ(plat::Utf8ToWide("\xe6\x97"), L"\uFFFD\uFFFD");      // truncated sequence
    EXPECT_EQ(plat::Utf8ToWide("\xc0\xaf"), L"\uFFFD\uFFFD");      // overlong form
    EXPECT_EQ(plat::Utf16ToWide(std::u16string(1, u'\xD800')), L"\uFFFD");
}

TEST(Settings, RootComesFromEnvironment) {
    const char* env = std::getenv("DVDSUITE_SETTINGS_ROOT");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(plat::SettingsRoot(), std::string(env));
    EXPECT_EQ(plat::SettingsPath("registry"), std::string(env) + "/registry");
}

}  // namespace
