// DirectX detection: the diagnostics provider's answer packed, and the file-version table fed
// by a scripted version source.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/base/dx_version.h"
#include "platform/kernel/system.h"

namespace {

constexpr ULONGLONG V(ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG d) { return (a << 48) | (b << 32) | (c << 16) | d; }

std::map<std::wstring, ULONGLONG> g_files;
std::wstring g_folderSeen;

BOOL ScriptedVersion(LPCWSTR path, ULONGLONG* version) {
    std::wstring p(path);
    const size_t slash = p.find_last_of(L'\\');
    g_folderSeen = p.substr(0, slash + 1);
    auto it = g_files.find(p.substr(slash + 1));
    if (it == g_files.end()) return FALSE;
    *version = it->second;
    return TRUE;
}

TEST(DirectXVersion, DiagnosticsAnswerIsPacked) {
    DWORD major = 0, minor = 0;
    WCHAR letter = 0;
    ASSERT_TRUE(GetDirectXVersionViaDxDiag(&major, &minor, &letter));
    EXPECT_EQ(major, 9u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(letter, L'c');
    EXPECT_EQ(GetDirectXVersion(), 0x00090003u);
    EXPECT_FALSE(GetDirectXVersionViaDxDiag(nullptr, &minor, &letter));
}

TEST(DirectXVersion, FileVersionTable) {
    struct Case {
        std::map<std::wstring, ULONGLONG> files;
        DWORD major, minor;
        WCHAR letter;
    } cases[] = {
        {{}, 0, 0, L' '},
        {{{L"ddraw.dll", V(4, 2, 0, 95)}}, 1, 0, L' '},
        {{{L"ddraw.dll", V(4, 2, 0, 94)}}, 0, 0, L' '},
        {{{L"ddraw.dll", V(4, 4, 0, 68)}, {L"d3drg8x.dll", V(4, 4, 0, 70)}}, 3, 0, L'a'},
        {{{L"ddraw.dll", V(4, 7, 0, 700)}, {L"dinput.dll", V(4, 7, 0, 716)}}, 7, 0, L'a'},
        {{{L"ddraw.dll", V(4, 6, 0, 436)}, {L"dplayx.dll", V(4, 6, 3, 518)}}, 6, 1, L'a'},
        // The major-5 threshold applies to a major-5 file.
        {{{L"ddraw.dll", V(5, 1, 2258, 400)}}, 8, 0, L' '},
        {{{L"ddraw.dll", V(5, 1, 2258, 399)}}, 7, 0, L' '},
        {{{L"ddraw.dll", V(4, 8, 0, 400)}, {L"d3d8.dll", V(5, 1, 2600, 901)}}, 8, 1, L'a'},
        {{{L"ddraw.dll", V(4, 8, 0, 400)}, {L"d3d8.dll", V(6, 0, 0, 0)}}, 8, 0, L' '},
        {{{L"d3d8.dll", V(4, 8, 1, 881)}, {L"mpg2splt.ax", V(6, 3, 1, 885)}}, 8, 1, L'b'},
        {{{L"mpg2splt.ax", V(6, 3, 1, 885)}, {L"dpnet.dll", V(5, 2, 3677, 134)}}, 8, 2, L' '},
        // d3d9.dll of any version wins whatever the other files say.
        {{{L"d3d9.dll", V(0, 0, 0, 1)}, {L"dpnet.dll", V(5, 2, 3677, 134)}}, 9, 0, L' '},
    };
    DxFileVersionSource old = SetDxFileVersionSource(ScriptedVersion);
    for (const Case& c : cases) {
        g_files = c.files;
        DWORD major = 99, minor = 99;
        WCHAR letter = L'?';
        EXPECT_TRUE(GetDirectXVersionViaFileVersions(&major, &minor, &letter));
        EXPECT_EQ(major, c.major) << &c - cases;
        EXPECT_EQ(minor, c.minor) << &c - cases;
        EXPECT_EQ(letter, c.letter) << &c - cases;
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(g_folderSeen, std::wstring(system) + L"\\");
    SetDxFileVersionSource(old);
}

}  // namespace
