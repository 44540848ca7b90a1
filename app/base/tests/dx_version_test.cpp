// DirectX detection: the diagnostics provider's answer packed, and the file-version table fed
// by a scripted version source.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/base/dx_version.h"
#include "platform/com/com.h"
#include "platform/com/dxdiag.h"
#include "platform/kernel/system.h"

namespace {

// Packs the four 16-bit parts of a file version with the first part highest, so that comparing two
// packed numbers compares the versions: V(4, 2, 0, 95) is 0x000400020000005F and is greater than
// V(4, 2, 0, 94). The parameters are 64 bits wide because a shift by 48 would be undefined on a
// 32-bit value. Parts are not masked, so each must stay below 65536.
constexpr ULONGLONG V(ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG d) { return (a << 48) | (b << 32) | (c << 16) | d; }

// The files that exist for ScriptedVersion, by bare name without folder. The lookup is
// case-sensitive, so keys must be spelt as the detection asks for them.
std::map<std::wstring, ULONGLONG> g_files;
// Folder of the latest query, with its closing backslash; it is recorded even when the file is not
// found.
std::wstring g_folderSeen;

// Stands in for reading versions from disk. The path is cut after its last backslash; without one,
// npos + 1 wraps to 0, so the folder is empty and the whole path is the name. For an unknown file
// it returns FALSE and leaves *version untouched.
BOOL ScriptedVersion(LPCWSTR path, ULONGLONG* version) {
    std::wstring p(path);
    const size_t slash = p.find_last_of(L'\\');
    g_folderSeen = p.substr(0, slash + 1);
    auto it = g_files.find(p.substr(slash + 1));
    if (it == g_files.end()) return FALSE;
    *version = it->second;
    return TRUE;
}

// Runs against the provider already registered on the system. The packed form is major << 16,
// minor << 8 and the letter's place in the alphabet, so 9.0c gives 0x00090003. A null output
// pointer makes the query fail.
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

// A diagnostics provider in place of the system's: its "DxDiag_SystemInfo" holds the
// properties the test sets, and its creation can fail.
struct ScriptedDiag {
    // A property left as VT_EMPTY counts as missing: GetProp refuses it.
    VARIANT major, minor, letter;
    bool created = true;
    bool initialised = false;
};
// Global because the scripted COM objects are made by a factory function that has no parameter for
// test data.
ScriptedDiag g_diag;

// Serves as both levels of the container tree: the root has one child and the child has none, with
// root_ telling them apart.
class ScriptedContainer : public plat::ComObject<IDxDiagContainer> {
public:
    explicit ScriptedContainer(bool root) : root_(root) {}
    HRESULT GetNumberOfChildContainers(DWORD* n) override { return *n = root_ ? 1 : 0, S_OK; }
    HRESULT EnumChildContainerNames(DWORD, LPWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override {
        // Only the root has a child, and only under this exact name, so a wrong name or a query
        // one level too deep fails.
        if (!root_ || std::wstring(name) != L"DxDiag_SystemInfo") return E_INVALIDARG;
        *child = new ScriptedContainer(false);
        return S_OK;
    }
    HRESULT GetNumberOfProps(DWORD* n) override { return *n = 3, S_OK; }
    HRESULT EnumPropNames(DWORD, LPWSTR, DWORD) override { return E_NOTIMPL; }
    // Hands out a copy, so the caller can clear its VARIANT without freeing the string that g_diag
    // still refers to.
    HRESULT GetProp(LPCWSTR name, VARIANT* value) override {
        const std::wstring n(name);
        const VARIANT* v = n == L"dwDirectXVersionMajor"   ? &g_diag.major
                           : n == L"dwDirectXVersionMinor" ? &g_diag.minor
                           : n == L"szDirectXVersionLetter" ? &g_diag.letter
                                                            : nullptr;
        if (!v || v->vt == VT_EMPTY) return E_INVALIDARG;
        return VariantCopy(value, v);
    }

private:
    bool root_;
};

class ScriptedProvider : public plat::ComObject<IDxDiagProvider> {
public:
    HRESULT Initialize(DXDIAG_INIT_PARAMS* params) override {
        // Records whether the caller filled in the parameters as expected but succeeds either way;
        // the test looks at the flag after its loop. Each call overwrites it, so it tells about
        // the latest initialisation only.
        g_diag.initialised = params->dwSize == 16 && params->dwDxDiagHeaderVersion == 111 &&
                             !params->bAllowWHQLChecks && !params->pReserved;
        return S_OK;
    }
    HRESULT GetRootContainer(IDxDiagContainer** root) override {
        *root = new ScriptedContainer(true);
        return S_OK;
    }
};

// Failing before any object is made imitates a system without the diagnostics, which sends
// GetDirectXVersion to the file versions.
HRESULT CreateScriptedProvider(REFIID riid, void** ppv) {
    if (!g_diag.created) return E_FAIL;
    return plat::CreateComObject<ScriptedProvider>(riid, ppv);
}

// Makes the unsigned type that the detection accepts for major and minor; the test's wrongType
// holds the same 9 as VT_I4 and is turned down.
VARIANT Dword(DWORD v) {
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_UI4;
    out.ulVal = v;
    return out;
}
// The returned VARIANT owns its string and needs VariantClear. Null text gives a VT_BSTR with a
// null pointer: the right type, but no letter to read.
VARIANT Text(const wchar_t* text) {
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BSTR;
    out.bstrVal = text ? SysAllocString(text) : nullptr;
    return out;
}

// Registers the scripted provider under the system provider's class id, so the detection creates
// it unknowingly. COM must be initialised before that, and the class is revoked before COM is shut
// down.
TEST(DirectXVersion, LettersAndPropertyTypesThroughDiagnostics) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const DWORD cookie = plat::RegisterComClass(CLSID_DxDiagProvider, CreateScriptedProvider);
    ASSERT_NE(cookie, 0u);
    // Without the diagnostics the file versions answer: no file here gives 0.0.
    g_files.clear();
    DxFileVersionSource old = SetDxFileVersionSource(ScriptedVersion);
    VARIANT wrongType;
    VariantInit(&wrongType);
    wrongType.vt = VT_I4;
    wrongType.lVal = 9;
    // Letters count from a = 1 in either case and a space counts as 0, so "b" and "B" both end in
    // 02, "z" ends in 1A (26), and 8.1 with a space gives 0x00080100. The last three rows make the
    // diagnostics unusable through a wrong type, a null string and a failed creation; as g_files
    // is empty, the fallback then gives 0.
    struct Case {
        bool created;
        VARIANT major, minor, letter;
        DWORD packed;
    } cases[] = {
        {true, Dword(9), Dword(0), Text(L"b"), 0x00090002},
        {true, Dword(9), Dword(0), Text(L"B"), 0x00090002},
        {true, Dword(8), Dword(1), Text(L" "), 0x00080100},
        {true, Dword(7), Dword(0), Text(L"z"), 0x0007001A},
        {true, wrongType, Dword(0), Text(L"c"), 0},
        {true, Dword(9), Dword(0), Text(nullptr), 0},
        {false, Dword(9), Dword(0), Text(L"c"), 0},
    };
    for (Case& c : cases) {
        g_diag.created = c.created;
        g_diag.major = c.major;
        g_diag.minor = c.minor;
        g_diag.letter = c.letter;
        EXPECT_EQ(GetDirectXVersion(), c.packed) << &c - cases;
        // The assignments above copied the VARIANT bit by bit, so g_diag.letter and c.letter share
        // one string. It is freed once, through c, and only after the version has been read;
        // g_diag.letter must not be read again until the next pass sets it.
        VariantClear(&c.letter);
    }
    EXPECT_TRUE(g_diag.initialised);
    // The last case left created at false, so the provider still fails and only this file can give
    // the answer.
    g_files = {{L"d3d9.dll", V(5, 3, 0, 900)}};
    EXPECT_EQ(GetDirectXVersion(), 0x00090000u);  // the file way after the diagnostics failed
    SetDxFileVersionSource(old);
    CoRevokeClassObject(cookie);
    CoUninitialize();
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
        // No row expects these start values, so an output that the function fails to write shows
        // up. An empty file list must also overwrite them, with 0, 0 and a space.
        DWORD major = 99, minor = 99;
        WCHAR letter = L'?';
        EXPECT_TRUE(GetDirectXVersionViaFileVersions(&major, &minor, &letter));
        EXPECT_EQ(major, c.major) << &c - cases;
        EXPECT_EQ(minor, c.minor) << &c - cases;
        EXPECT_EQ(letter, c.letter) << &c - cases;
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The files must be looked for in the system folder. GetSystemDirectoryW returns it without a
    // closing backslash, while g_folderSeen has one.
    EXPECT_EQ(g_folderSeen, std::wstring(system) + L"\\");
    // The version source is shared by the whole program, so the former one is put back for later
    // tests.
    SetDxFileVersionSource(old);
}

}  // namespace
