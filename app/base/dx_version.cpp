/*
 * Finds the installed DirectX version in two ways that fill the same major, minor and letter
 * outputs. The DirectX Diagnostics COM provider is asked first; only if it does not deliver all
 * three parts are the versions of system files compared with a table. The winner's parts are
 * packed into one DWORD that compares in release order. File versions come through a replaceable
 * function pointer, the one piece of state shared between calls.
 */
#include "app/base/dx_version.h"

#include <cwctype>
#include <string>

#include "platform/com/com.h"
#include "platform/com/dxdiag.h"
#include "platform/kernel/system.h"
#include "platform/resources/resources.h"

namespace {

// Puts the major part in the top 16 bits, so that a plain integer comparison orders versions part
// by part. Version(4, 9, 0, 134) is 0x0004000900000086. Each part must stay below 65536 or it
// would spill into its neighbour.
constexpr ULONGLONG Version(ULONGLONG major, ULONGLONG minor, ULONGLONG build, ULONGLONG revision) {
    return (major << 48) | (minor << 32) | (build << 16) | revision;
}

BOOL ReadFileVersionResource(LPCWSTR path, ULONGLONG* version) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (!size) return FALSE;
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return FALSE;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block is the fixed version structure. Its MS half holds major and minor and its LS
    // half build and revision, the layout Version() builds. The pointer returned points into
    // block, so the numbers must be taken out before block goes.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return FALSE;
    *version = (static_cast<ULONGLONG>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
    return TRUE;
}

// Never null: it starts with the default, and the setter replaces null by the default, so it is
// called without a check.
DxFileVersionSource g_versionSource = ReadFileVersionResource;

// One row of the file-version table: the file, the least version for a major version 4 file
// and for a major version 5 file (0 where the row gives only one, which then applies to any
// file; "any" rows take every version), and the DirectX version the row stands for.
struct FileTest {
    const wchar_t* file;
    ULONGLONG major4;
    ULONGLONG major5;
    bool anyVersion;
    DWORD major, minor;
    wchar_t letter;
};

constexpr FileTest kFileTests[] = {
    {L"ddraw.dll", Version(4, 2, 0, 95), 0, false, 1, 0, L' '},
    {L"ddraw.dll", Version(4, 3, 0, 1096), 0, false, 2, 0, L' '},
    {L"ddraw.dll", Version(4, 4, 0, 68), 0, false, 3, 0, L' '},
    {L"d3drg8x.dll", Version(4, 4, 0, 70), 0, false, 3, 0, L'a'},
    {L"ddraw.dll", Version(4, 5, 0, 155), 0, false, 5, 0, L' '},
    {L"ddraw.dll", Version(4, 6, 0, 318), 0, false, 6, 0, L' '},
    {L"ddraw.dll", Version(4, 6, 0, 436), 0, false, 6, 1, L' '},
    {L"dplayx.dll", Version(4, 6, 3, 518), 0, false, 6, 1, L'a'},
    {L"ddraw.dll", Version(4, 7, 0, 700), 0, false, 7, 0, L' '},
    {L"dinput.dll", Version(4, 7, 0, 716), 0, false, 7, 0, L'a'},
    {L"ddraw.dll", Version(4, 8, 0, 400), Version(5, 1, 2258, 400), false, 8, 0, L' '},
    {L"d3d8.dll", Version(4, 8, 1, 881), Version(5, 1, 2600, 881), false, 8, 1, L' '},
    {L"d3d8.dll", Version(4, 8, 1, 901), Version(5, 1, 2600, 901), false, 8, 1, L'a'},
    {L"mpg2splt.ax", Version(6, 3, 1, 885), 0, false, 8, 1, L'b'},
    {L"dpnet.dll", Version(4, 9, 0, 134), Version(5, 2, 3677, 134), false, 8, 2, L' '},
    {L"d3d9.dll", 0, 0, true, 9, 0, L' '},
};

bool TestHolds(const FileTest& test, ULONGLONG version) {
    if (test.anyVersion) return true;
    // This must come before the tests of the major part: the mpg2splt.ax row has a threshold of
    // major version 6, which those tests would refuse.
    if (!test.major5) return version >= test.major4;
    const ULONGLONG major = version >> 48;
    if (major == 4) return version >= test.major4;
    if (major == 5) return version >= test.major5;
    return false;
}

// Skips interfaces that were never obtained and nulls the pointer, so a second call does nothing.
template <class T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

DxFileVersionSource SetDxFileVersionSource(DxFileVersionSource source) {
    DxFileVersionSource old = g_versionSource;
    g_versionSource = source ? source : ReadFileVersionResource;
    return old;
}

DWORD GetDirectXVersion() {
    DWORD major = 0, minor = 0;
    WCHAR letter = L' ';
    // The second way resets the outputs first, so parts that a failed DxDiag query had already
    // written do not leak into the result.
    if (!GetDirectXVersionViaDxDiag(&major, &minor, &letter) &&
        !GetDirectXVersionViaFileVersions(&major, &minor, &letter))
        return 0;
    const WCHAR lower = static_cast<WCHAR>(std::towlower(letter));
    // A space, or anything else outside a to z, counts as no letter. 9.0 with "c" packs to
    // 0x00090003.
    const DWORD letterValue = lower >= L'a' && lower <= L'z' ? static_cast<DWORD>(lower - L'a' + 1) : 0;
    return (major << 16) | (minor << 8) | letterValue;
}

BOOL GetDirectXVersionViaDxDiag(DWORD* major, DWORD* minor, WCHAR* letter) {
    if (!major || !minor || !letter) return FALSE;
    // A thread where COM already runs in the same mode also reports success and needs its own
    // CoUninitialize. A failure, such as a different threading mode, must not be balanced by one.
    const bool comStarted = SUCCEEDED(CoInitialize(nullptr));
    IDxDiagProvider* provider = nullptr;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* system = nullptr;
    bool gotMajor = false, gotMinor = false, gotLetter = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                   reinterpret_cast<void**>(&provider))) &&
        provider) {
        DXDIAG_INIT_PARAMS params{};
        params.dwSize = 16;
        params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
        // Driver signature checks can be slow and may go online, and the version does not depend
        // on them.
        params.bAllowWHQLChecks = FALSE;
        params.pReserved = nullptr;
        if (SUCCEEDED(provider->Initialize(&params)) && SUCCEEDED(provider->GetRootContainer(&root)) && root &&
            SUCCEEDED(root->GetChildContainer(L"DxDiag_SystemInfo", &system)) && system) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(system->GetProp(L"dwDirectXVersionMajor", &value)) && value.vt == VT_UI4) {
                *major = value.ulVal;
                gotMajor = true;
            }
            // Frees what the variant holds and leaves it empty for the next property.
            VariantClear(&value);
            if (SUCCEEDED(system->GetProp(L"dwDirectXVersionMinor", &value)) && value.vt == VT_UI4) {
                *minor = value.ulVal;
                gotMinor = true;
            }
            VariantClear(&value);
            // An empty string still counts as an answer: its first character is the terminator,
            // which later packs as no letter.
            if (SUCCEEDED(system->GetProp(L"szDirectXVersionLetter", &value)) && value.vt == VT_BSTR &&
                value.bstrVal) {
                *letter = value.bstrVal[0];
                gotLetter = true;
            }
            VariantClear(&value);
        }
    }
    // The interfaces have to go before COM is shut down for this thread.
    Release(system);
    Release(root);
    Release(provider);
    if (comStarted) CoUninitialize();
    return gotMajor && gotMinor && gotLetter;
}

BOOL GetDirectXVersionViaFileVersions(DWORD* major, DWORD* minor, WCHAR* letter) {
    if (!major || !minor || !letter) return FALSE;
    *major = 0;
    *minor = 0;
    *letter = L' ';
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a path written. The outputs then stay
    // at 0.0, which still counts as success.
    if (!length || length >= MAX_PATH) return TRUE;
    std::wstring base(folder);
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    // There is no early exit on a match, because later rows stand for newer versions; a missing
    // file merely skips its row.
    for (const FileTest& test : kFileTests) {
        ULONGLONG version = 0;
        if (!g_versionSource((base + test.file).c_str(), &version)) continue;
        if (!TestHolds(test, version)) continue;
        *major = test.major;
        *minor = test.minor;
        *letter = test.letter;
    }
    return TRUE;
}
