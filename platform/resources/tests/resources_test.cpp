// Resources read from other modules and from the program: strings by language with the
// Windows buffer rules, resources by type, name and language, bitmaps, and version blocks.
#include "testing/locale_guard.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/resources/resources.h"

namespace {

// Sets the locale the layer sees for the life of the object.
using Locale = testsupport::ScopedLocale;

const char kJapanese[] = "ja_JP.UTF-8";
const char kEnglish[] = "en_US.UTF-8";

std::string ProgramFolder() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        plugin_ = LoadLibraryA("modtest.drv");
        ASSERT_NE(plugin_, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (plugin_) FreeLibrary(plugin_);
    }
    std::wstring Load(UINT id) {
        wchar_t buffer[256];
        int n = LoadStringW(plugin_, id, buffer, 256);
        return std::wstring(buffer, n);
    }
    HMODULE plugin_ = nullptr;
};

TEST_F(Resources, StringsFollowTheUserLanguage) {
    struct Case {
        const char* locale;
        LANGID lang;
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {kEnglish, 1033, 100, L"English text"},
        {kJapanese, 1041, 100, L"日本語のテキスト"},
        {kEnglish, 1033, 101, L"日本語だけ"},  // present in one language only
        {kJapanese, 1041, 102, L"English only"},
        {kEnglish, 1033, 1, L"DVDSUITE-DRV-GEN1"},
        {kJapanese, 1041, 5000, L"ATAPI I/Oｴﾗｰが発生しました。"},
        {kJapanese, 1041, 15000, L"An ATAPI I/O error occurred."},
    };
    for (const auto& c : cases) {
        Locale locale(c.locale);
        EXPECT_EQ(GetUserDefaultLangID(), c.lang);
        EXPECT_EQ(Load(c.id), c.text) << c.id << " " << c.locale;
    }
    Locale japanese(kJapanese);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetThreadLocale(), 0x0411u);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0411u);
}

// A program whose texts speak one language names it for the process: strings and dialogs
// then come in that language whatever the locale, while the user's locale (and with it the
// code page) stays as it is. An empty list goes back to the user's language.
TEST_F(Resources, TheProcessUserInterfaceLanguagePicksTheTexts) {
    struct Case {
        const char* locale;
        DWORD flags;
        const wchar_t* languages;  // one name; null: no list
        BOOL accepted;
        LANGID ui;
        const wchar_t* text100;
        const char* dialog300;
    } cases[] = {
        {kEnglish, MUI_LANGUAGE_ID, L"0411", TRUE, 0x0411, L"日本語のテキスト", "設定"},
        {kEnglish, MUI_LANGUAGE_NAME, L"ja-JP", TRUE, 0x0411, L"日本語のテキスト", "設定"},
        {kJapanese, MUI_LANGUAGE_NAME, L"en-US", TRUE, 0x0409, L"English text", "Setup"},
        {kJapanese, MUI_LANGUAGE_ID, L"409", TRUE, 0x0409, L"English text", "Setup"},
        {kEnglish, MUI_LANGUAGE_ID, nullptr, TRUE, 0x0409, L"English text", "Setup"},
        {kJapanese, MUI_LANGUAGE_ID, L"", TRUE, 0x0411, L"日本語のテキスト", "設定"},
        // Refused: the earlier choice (none) stays.
        {kEnglish, MUI_LANGUAGE_NAME, L"xx-YY", FALSE, 0x0409, L"English text", "Setup"},
        {kEnglish, MUI_LANGUAGE_ID, L"zz", FALSE, 0x0409, L"English text", "Setup"},
        {kEnglish, 0x10, L"0411", FALSE, 0x0409, L"English text", "Setup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.flags));
        Locale locale(c.locale);
        std::wstring list;
        if (c.languages) list = std::wstring(c.languages) + L'\0';
        ULONG count = 99;
        SetLastError(0);
        EXPECT_EQ(SetProcessPreferredUILanguages(c.flags, c.languages ? list.c_str() : nullptr, &count), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        } else {
            EXPECT_EQ(count, c.languages && *c.languages ? 1u : 0u);
        }
        EXPECT_EQ(GetThreadUILanguage(), c.ui);
        EXPECT_EQ(plat::res::UiIsJapanese(), c.ui == 0x0411);
        EXPECT_EQ(Load(100), c.text100);
        EXPECT_STREQ(plat::res::FindDialog(plugin_, 300)->caption, c.dialog300);
        // The user's own language and code page do not move.
        EXPECT_EQ(GetUserDefaultLangID(), std::string(c.locale) == kJapanese ? 0x0411 : 0x0409);
        SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, nullptr, nullptr);
    }
}

TEST_F(Resources, DriverStringTableForm) {
    // The recording library's acceptance test: entry 1 is the marker, entry 2 is empty.
    char buffer[256];
    EXPECT_EQ(LoadStringA(plugin_, 1, buffer, sizeof(buffer)), 17);
    EXPECT_STREQ(buffer, "DVDSUITE-DRV-GEN1");
    strcpy(buffer, "junk");
    SetLastError(0);
    EXPECT_EQ(LoadStringA(plugin_, 2, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadStringA(plugin_, 120, buffer, sizeof(buffer)), 0);  // present but empty
    EXPECT_EQ(LoadStringA(plugin_, 5, buffer, sizeof(buffer)), 1);
    EXPECT_EQ(atoi(buffer), 1);
    EXPECT_EQ(LoadStringA(plugin_, 11, buffer, sizeof(buffer)), 11);
    EXPECT_STREQ(buffer, "WRITER 9000");
}

TEST_F(Resources, BufferRules) {
    Locale english(kEnglish);
    wchar_t wide[5];
    EXPECT_EQ(LoadStringW(plugin_, 100, wide, 5), 4);
    EXPECT_EQ(std::wstring(wide), L"Engl");
    EXPECT_EQ(LoadStringW(plugin_, 100, wide, 1), 0);
    EXPECT_EQ(wide[0], 0);

    // The read-only pointer form.
    const wchar_t* text = nullptr;
    EXPECT_EQ(LoadStringW(plugin_, 100, reinterpret_cast<LPWSTR>(&text), 0), 12);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text, 12), L"English text");
    EXPECT_EQ(LoadStringW(plugin_, 999, reinterpret_cast<LPWSTR>(&text), 0), 0);

    char narrow[8];
    EXPECT_EQ(LoadStringA(plugin_, 100, narrow, 8), 7);
    EXPECT_STREQ(narrow, "English");
    EXPECT_EQ(LoadStringA(plugin_, 100, narrow, 0), 0);
    EXPECT_EQ(LoadStringA(plugin_, 100, nullptr, 8), 0);
    EXPECT_EQ(LoadStringW(plugin_, 100, nullptr, 8), 0);

    // Under a Japanese locale the A form counts CP932 bytes and never splits a character.
    Locale japanese(kJapanese);
    char cp932[32];
    EXPECT_EQ(LoadStringA(plugin_, 101, cp932, sizeof(cp932)), 10);  // five double-byte characters
    EXPECT_EQ(static_cast<unsigned char>(cp932[0]), 0x93);          // 日 = 93 FA
    EXPECT_EQ(static_cast<unsigned char>(cp932[1]), 0xFA);
    EXPECT_EQ(LoadStringA(plugin_, 101, cp932, 6), 4);  // 5 bytes of room: two characters
    EXPECT_EQ(strlen(cp932), 4u);
    // Half-width katakana are single bytes in CP932.
    EXPECT_EQ(LoadStringA(plugin_, 5000, cp932, sizeof(cp932)), 28);
}

TEST_F(Resources, ProgramResourcesAndCString) {
    Locale english(kEnglish);
    HMODULE program = GetModuleHandleA(nullptr);
    wchar_t buffer[64];
    EXPECT_EQ(LoadStringW(program, 1, buffer, 64), 7);
    EXPECT_EQ(std::wstring(buffer), L"Program");
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 64), 7);  // NULL = the program
    EXPECT_EQ(AfxGetInstanceHandle(), program);

    const plat::res::Dialog* dialog = plat::res::FindDialog(program, 129);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->caption, "プログラム");
    ASSERT_EQ(dialog->controls.size(), 1u);
    EXPECT_EQ(dialog->controls.rows[0].id, 2);
    EXPECT_STREQ(dialog->controls.rows[0].className, "Button");

    CString text;
    EXPECT_TRUE(text.LoadString(61446));
    EXPECT_EQ(std::wstring(text.GetString()), L"Cannot open %1.");
    {
        Locale japanese(kJapanese);
        EXPECT_TRUE(text.LoadString(1));
        EXPECT_EQ(std::wstring(text.GetString()), L"プログラム");
    }
    // A resource library in place of the program.
    AfxSetResourceHandle(plugin_);
    EXPECT_EQ(AfxGetResourceHandle(), plugin_);
    EXPECT_TRUE(text.LoadString(100));
    EXPECT_EQ(std::wstring(text.GetString()), L"English text");
    EXPECT_FALSE(text.LoadString(61446));
    AfxSetResourceHandle(nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), program);
    EXPECT_TRUE(text.LoadString(plugin_, 102));
}

template <class T>
const T* Data(HMODULE module, HRSRC found, DWORD* size) {
    *size = SizeofResource(module, found);
    return static_cast<const T*>(LockResource(LoadResource(module, found)));
}

TEST_F(Resources, FindByTypeNameAndLanguage) {
    DWORD size = 0;
    {
        Locale japanese(kJapanese);
        HRSRC found = FindResourceA(plugin_, MAKEINTRESOURCEA(300), MAKEINTRESOURCEA(5));
        ASSERT_NE(found, nullptr);
        const auto* dialog = Data<plat::res::Dialog>(plugin_, found, &size);
        EXPECT_EQ(size, sizeof(plat::res::Dialog));
        EXPECT_STREQ(dialog->caption, "設定");
        EXPECT_STREQ(dialog->fontName, "MS UI Gothic");
        EXPECT_EQ(dialog->fontSize, 9);
        EXPECT_EQ(dialog->controls.size(), 2u);
        EXPECT_EQ(dialog->controls.rows[1].exStyle, 0x200u);
        EXPECT_EQ(dialog->controls.rows[1].rect.cx, 140);
        // An explicit language.
        found = FindResourceExA(plugin_, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(300), 0x0409);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(Data<plat::res::Dialog>(plugin_, found, &size)->caption, "Setup");
    }
    {
        Locale english(kEnglish);
        EXPECT_STREQ(plat::res::FindDialog(plugin_, 300)->caption, "Setup");
        // Named resources, by any case, and "#id".
        EXPECT_NE(FindResourceW(plugin_, L"nameddlg", MAKEINTRESOURCEW(5)), nullptr);
        EXPECT_STREQ(plat::res::FindDialog(plugin_, "NamedDlg")->caption, "Named");
        EXPECT_NE(FindResourceA(plugin_, "#300", MAKEINTRESOURCEA(5)), nullptr);
    }

    // Menus, accelerators, raw data, custom types.
    const auto* menu = Data<plat::res::Menu>(
        plugin_, FindResourceA(plugin_, MAKEINTRESOURCEA(400), MAKEINTRESOURCEA(4)), &size);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->items.rows[0].popup.rows[2].id, 40002u);
    const auto* accel = Data<plat::res::Accel>(
        plugin_, FindResourceA(plugin_, MAKEINTRESOURCEA(500), MAKEINTRESOURCEA(9)), &size);
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(size, 2 * sizeof(plat::res::Accel));
    EXPECT_EQ(accel[0].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(accel[1].cmd, 40002);
    const auto* raw = Data<BYTE>(
        plugin_, FindResourceA(plugin_, MAKEINTRESOURCEA(600), MAKEINTRESOURCEA(10)), &size);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(raw[4], 5);
    EXPECT_NE(FindResourceA(plugin_, "skin", "SkinFile"), nullptr);
    EXPECT_EQ(SizeofResource(plugin_, FindResourceA(plugin_, "SKIN", "SKINFILE")), 3u);

    // The Windows string block: block 7 holds ids 96..111, id 100 at index 4.
    Locale english(kEnglish);
    const auto* block = Data<BYTE>(
        plugin_, FindResourceA(plugin_, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(6)), &size);
    ASSERT_NE(block, nullptr);
    size_t at = 0;
    for (int i = 0; i < 4; ++i) at += 2 + 2 * (block[at] | block[at + 1] << 8);
    ASSERT_EQ(block[at] | block[at + 1] << 8, 12);
    EXPECT_EQ(block[at + 2], 'E');
    EXPECT_EQ(FindResourceA(plugin_, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(6)), nullptr);

    struct Missing {
        HMODULE module;
        LPCSTR name;
        LPCSTR type;
        WORD lang;
        DWORD error;
    } missing[] = {
        {plugin_, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(3), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {plugin_, MAKEINTRESOURCEA(301), MAKEINTRESOURCEA(5), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {plugin_, MAKEINTRESOURCEA(300), MAKEINTRESOURCEA(5), 0x0407, ERROR_RESOURCE_LANG_NOT_FOUND},
        {plugin_, "NOPE", MAKEINTRESOURCEA(10), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {plugin_, "#x1", MAKEINTRESOURCEA(5), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {plugin_, nullptr, MAKEINTRESOURCEA(5), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {plat::ModuleOfAddress(reinterpret_cast<const void*>(&LoadLibraryA)), MAKEINTRESOURCEA(1),
         MAKEINTRESOURCEA(6), 0, ERROR_RESOURCE_DATA_NOT_FOUND},  // a module without resources
        {reinterpret_cast<HMODULE>(0x1000), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(6), 0,
         ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const auto& m : missing) {
        SetLastError(0);
        EXPECT_EQ(FindResourceExA(m.module, m.type, m.name, m.lang), nullptr);
        EXPECT_EQ(GetLastError(), m.error);
    }
    HRSRC bogus = reinterpret_cast<HRSRC>(&size);
    EXPECT_EQ(LoadResource(plugin_, bogus), nullptr);
    EXPECT_EQ(SizeofResource(plugin_, bogus), 0u);
    EXPECT_EQ(LoadResource(plugin_, nullptr), nullptr);
}

TEST_F(Resources, Bitmaps) {
    std::ifstream in(std::string(MODULES_TEST_DATA_DIR) + "/dot.bmp", std::ios::binary);
    std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 62u);
    for (int id : {200, 201}) {  // embedded bytes and a file
        const BYTE* data = nullptr;
        DWORD size = 0;
        ASSERT_TRUE(plat::res::GetBitmapFile(plugin_, id, &data, &size)) << id;
        EXPECT_EQ(std::vector<BYTE>(data, data + size), file) << id;
        // RT_BITMAP is the bitmap without its file header.
        HRSRC found = FindResourceA(plugin_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(SizeofResource(plugin_, found), 48u);
        EXPECT_EQ(static_cast<const BYTE*>(LoadResource(plugin_, found))[0], 40);
    }
    const BYTE* data = nullptr;
    DWORD size = 0;
    SetLastError(0);
    EXPECT_FALSE(plat::res::GetBitmapFile(plugin_, 202, &data, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(plat::res::GetBitmapFile(plugin_, 203, &data, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceA(plugin_, MAKEINTRESOURCEA(202), MAKEINTRESOURCEA(2)), nullptr);
}

std::vector<BYTE> VersionOf(const char* file) {
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    EXPECT_EQ(handle, 0u);
    if (!size) return {};
    std::vector<BYTE> block(size);
    EXPECT_TRUE(GetFileVersionInfoA(file, handle, size, block.data()));
    return block;
}

TEST_F(Resources, VersionInformation) {
    Locale english(kEnglish);
    std::vector<BYTE> block = VersionOf("modtest.drv");
    ASSERT_FALSE(block.empty());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00090005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000007u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00090005u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // Laid out as Windows does: the key at 6, the fixed information at 40.
    EXPECT_EQ(block[6], 'V');
    EXPECT_EQ(reinterpret_cast<BYTE*>(fixed) - block.data(), 40);
    EXPECT_LE(static_cast<size_t>(block[0] | block[1] << 8), block.size());

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &length));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 932);

    struct Value {
        const wchar_t* key;
        const wchar_t* text;
    } values[] = {
        {L"\\StringFileInfo\\041103a4\\CompanyName", L"Test Company"},
        {L"\\StringFileInfo\\041103a4\\FileDescription", L"MMC Driver"},
        {L"\\StringFileInfo\\041103a4\\FileVersion", L"9, 5, 0, 7"},
        {L"\\StringFileInfo\\041103a4\\InternalName", L"modtest"},
        {L"\\StringFileInfo\\041103a4\\OriginalFilename", L"modtest.drv"},
        {L"\\StringFileInfo\\041103A4\\productname", L"テスト製品"},  // keys in any case
        {L"\\StringFileInfo\\041103a4\\ProductVersion", L"9, 5, 1, 2"},
        {L"\\StringFileInfo\\041103a4\\LegalCopyright", L"Copyright (C) Test"},
        {L"\\StringFileInfo\\041103a4\\PrivateBuild", L"test build"},
    };
    // The block still answers after being copied elsewhere.
    std::vector<BYTE> copy = block;
    block.assign(block.size(), 0);
    for (const auto& v : values) {
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(copy.data(), v.key, reinterpret_cast<LPVOID*>(&text), &length))
            << v.key;
        EXPECT_EQ(std::wstring(text), v.text);
        EXPECT_EQ(length, wcslen(v.text) + 1);
    }
    char* narrow = nullptr;
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\StringFileInfo\\041103a4\\ProductName",
                               reinterpret_cast<LPVOID*>(&narrow), &length));
    EXPECT_STREQ(narrow, "テスト製品");  // UTF-8 is the ANSI code page outside Japanese locales
    EXPECT_EQ(length, strlen(narrow) + 1);

    LPVOID out = nullptr;
    for (const wchar_t* key : {L"\\StringFileInfo\\041103a4\\Comments",
                               L"\\StringFileInfo\\040904b0\\CompanyName", L"\\Nothing"}) {
        EXPECT_FALSE(VerQueryValueW(copy.data(), key, &out, &length)) << key;
    }
    EXPECT_FALSE(VerQueryValueW(nullptr, L"\\", &out, &length));
    EXPECT_FALSE(VerQueryValueW(copy.data(), nullptr, &out, &length));

    // A Japanese locale gives CP932 text to the A form.
    std::vector<BYTE> japaneseBlock;
    {
        Locale japanese(kJapanese);
        japaneseBlock = VersionOf("modtest.drv");
    }
    ASSERT_TRUE(VerQueryValueA(japaneseBlock.data(), "\\StringFileInfo\\041103a4\\ProductName",
                               reinterpret_cast<LPVOID*>(&narrow), &length));
    EXPECT_EQ(length, 11u);  // five double-byte characters and the terminator
}

TEST_F(Resources, VersionOfFilesByPath) {
    Locale english(kEnglish);
    // By Windows path and .dll name; a module that was not loaded is loaded for the call.
    std::string path = "C:" + ProgramFolder() + "\\modtestlib.dll";
    std::vector<BYTE> block = VersionOf(path.c_str());
    ASSERT_FALSE(block.empty());
    wchar_t* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904e4\\FileDescription",
                               reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_EQ(std::wstring(text), L"Test Library");
    EXPECT_EQ(GetModuleHandleA("modtestlib.dll"), nullptr);  // unloaded again

    // The program's own version through its file name.
    char self[1024];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof(self)), 0u);
    block = VersionOf(self);  // the program is already loaded, so it is not reloaded
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    std::ofstream(root + "/junk.drv") << "not a module";
    struct Case {
        std::string file;
        DWORD error;
    } cases[] = {
        {root + "/absent.drv", ERROR_FILE_NOT_FOUND},
        {root + "/junk.drv", ERROR_BAD_FORMAT},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeA(c.file.c_str(), nullptr), 0u) << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
    }
    // Too small a buffer fails instead of leaving a block VerQueryValue would misread.
    DWORD size = GetFileVersionInfoSizeA("modtest.drv", nullptr);
    std::vector<BYTE> small(size - 1);
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoA("modtest.drv", 0, size - 1, small.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ResourcesUnload, CacheGoesWithTheModule) {
    HMODULE module = LoadLibraryA("modtest.drv");
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(600), MAKEINTRESOURCEA(10));
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    // Handles of an unloaded module fail cleanly.
    EXPECT_EQ(SizeofResource(module, found), 0u);
    wchar_t buffer[16] = L"x";
    EXPECT_EQ(LoadStringW(module, 100, buffer, 16), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(600), MAKEINTRESOURCEA(10)), nullptr);
    // A fresh load works again.
    module = LoadLibraryA("modtest.drv");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadStringW(module, 1, buffer, 16), 15);
    FreeLibrary(module);
}

}  // namespace
