// Modules: loading by Windows name, exports by ordinal and name, reference counts, file
// names, handles from addresses, and clean failures for missing or foreign files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/module.h"

namespace {

typedef int (*IntFn)();
typedef int (*AddFn)(int, int);

std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

std::string ProgramFolder() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

bool IsLoaded(const char* nativeName) {
    std::string path = ProgramFolder() + "/" + nativeName;
    void* dl = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (dl) dlclose(dl);
    return dl != nullptr;
}

TEST(Modules, NamesMapToSharedObjects) {
    struct Case {
        const char* windows;
        const char* native;
    } cases[] = {
        {"burnengine.dll", "libburnengine.so"},
        {"BurnEngine.DLL", "libBurnEngine.so"},
        {"burnengine", "libburnengine.so"},
        {"mmcdrive3.drv", "mmcdrive3.drv"},
        {"authorstudio.exe", "authorstudio"},
        {"libfoo.so", "libfoo.so"},
        {"/opt/x/cddbclient.dll", "/opt/x/libcddbclient.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::ModuleNameToNative(c.windows), c.native) << c.windows;
}

TEST(Modules, ExportsByOrdinalAndByName) {
    HMODULE module = LoadLibraryA("modtest.drv");
    ASSERT_NE(module, nullptr) << GetLastError();

    auto init = reinterpret_cast<IntFn>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
    auto add = reinterpret_cast<AddFn>(GetProcAddress(module, MAKEINTRESOURCEA(3)));
    auto hidden = reinterpret_cast<IntFn>(GetProcAddress(module, MAKEINTRESOURCEA(24)));
    ASSERT_TRUE(init && add && hidden);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(hidden(), 24);
    // The same entry by name; a C++ function is found through the ordinal table.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "ModTestAdd")),
              reinterpret_cast<void*>(add));
    EXPECT_NE(GetProcAddress(module, "ModTestCounter"), nullptr);
    // A plain C symbol of the module itself.
    auto plain = reinterpret_cast<IntFn>(GetProcAddress(module, "modtest_plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain(), 7);

    struct Missing {
        LPCSTR name;
    } missing[] = {{MAKEINTRESOURCEA(99)}, {MAKEINTRESOURCEA(0)}, {"NoSuchExport"}, {""},
                   {"ModTestHidden"},  // exported by ordinal only
                   {"SetLastError"},   // a dependency's symbol, not this module's
                   {nullptr}};
    for (const auto& m : missing) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, m.name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, SharedLibraryByDllName) {
    HMODULE module = LoadLibraryW(L"modtestlib.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    auto twice = reinterpret_cast<int (*)(int)>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);
    EXPECT_EQ(GetModuleHandleA("modtestlib.dll"), module);
    EXPECT_EQ(GetModuleHandleW(L"MODTESTLIB"), module);  // no extension means .dll
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, ReferenceCounts) {
    ASSERT_FALSE(IsLoaded("modtest.drv"));
    HMODULE first = LoadLibraryA("modtest.drv");
    HMODULE second = LoadLibraryExA("MODTEST.DRV", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    auto init = reinterpret_cast<IntFn>(GetProcAddress(first, "ModTestInit"));
    auto counter = reinterpret_cast<IntFn>(GetProcAddress(first, "ModTestCounter"));
    init();
    EXPECT_EQ(counter(), 1);

    // GetModuleHandleEx without UNCHANGED_REFCOUNT takes one more reference.
    HMODULE third = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(0, "modtest.drv", &third));
    EXPECT_EQ(third, first);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(IsLoaded("modtest.drv"));
    EXPECT_EQ(GetModuleHandleA("modtest.drv"), first);
    EXPECT_EQ(counter(), 1);  // module state survives while referenced
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_FALSE(IsLoaded("modtest.drv"));

    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("modtest.drv"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(FreeLibrary(first));  // a stale handle fails cleanly
    EXPECT_EQ(GetProcAddress(first, "ModTestInit"), nullptr);

    // Loaded again, the module starts afresh.
    HMODULE again = LoadLibraryA("modtest.drv");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(reinterpret_cast<IntFn>(GetProcAddress(again, "ModTestCounter"))(), 0);
    EXPECT_TRUE(FreeLibrary(again));
}

TEST(Modules, FileNames) {
    HMODULE module = LoadLibraryA("modtest.drv");
    ASSERT_NE(module, nullptr);
    char path[1024];
    DWORD length = GetModuleFileNameA(module, path, sizeof(path));
    std::string expected = "C:" + ProgramFolder() + "/modtest.drv";
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(path), expected);
    EXPECT_EQ(length, expected.size());

    wchar_t wide[1024];
    EXPECT_EQ(GetModuleFileNameW(module, wide, 1024), expected.size());
    EXPECT_EQ(wide[expected.size() - 1], L'v');

    // Truncation: the buffer is filled and terminated, nSize comes back with the error.
    char small[8];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(module, small, sizeof(small)), 8u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), expected.substr(0, 7));
    wchar_t exact[256];
    DWORD size = static_cast<DWORD>(expected.size());
    EXPECT_EQ(GetModuleFileNameW(module, exact, size), size);  // no room for the terminator
    EXPECT_EQ(exact[size - 1], 0);
    EXPECT_EQ(GetModuleFileNameW(module, exact, size + 1), size);

    // The program for NULL.
    length = GetModuleFileNameA(nullptr, path, sizeof(path));
    ASSERT_GT(length, 0u);
    EXPECT_NE(std::string(path).find("plat_kernel_tests"), std::string::npos);
    EXPECT_EQ(path[0], 'C');
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, HandlesFromAddresses) {
    HMODULE module = LoadLibraryA("modtest.drv");
    ASSERT_NE(module, nullptr);
    auto add = GetProcAddress(module, "ModTestAdd");
    EXPECT_EQ(plat::ModuleOfAddress(reinterpret_cast<const void*>(add)), module);

    HMODULE found = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(add), &found));
    EXPECT_EQ(found, module);

    // An address in the program gives the program's handle.
    static int local = 0;
    EXPECT_EQ(plat::ModuleOfAddress(&local), GetModuleHandleA(nullptr));
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);

    // The platform library itself was loaded with the program.
    HMODULE kernel = plat::ModuleOfAddress(reinterpret_cast<const void*>(&LoadLibraryA));
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetModuleHandleA("plat_kernel.dll"), kernel);
    EXPECT_TRUE(FreeLibrary(kernel));  // never unloaded, but valid
    EXPECT_EQ(GetModuleHandleA("plat_kernel.dll"), kernel);

    SetLastError(0);
    found = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                    reinterpret_cast<LPCSTR>(8), &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN |
                                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    nullptr, &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetModuleHandleExA(0, nullptr, nullptr));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, FailuresAreClean) {
    std::string root = TestRoot();
    {
        std::ofstream(root + "/junk.drv") << "this is not a module";
        std::ofstream(root + "/empty.drv");
        std::ofstream text(root + "/libfake.so");
        text << "\x7f" "ELF but only just";
        std::ifstream in(ProgramFolder() + "/modtest.drv", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes[4] = 1;  // ELFCLASS32
        std::ofstream(root + "/wrongclass.drv", std::ios::binary) << bytes;
    }
    struct Case {
        std::string name;
        DWORD error;
    } cases[] = {
        {root + "/junk.drv", ERROR_BAD_FORMAT},
        {root + "/empty.drv", ERROR_BAD_FORMAT},
        {root + "\\fake.dll", ERROR_BAD_FORMAT},  // Windows separators and .dll naming
        {root + "/absent.drv", ERROR_MOD_NOT_FOUND},
        {"nosuchmodule.dll", ERROR_MOD_NOT_FOUND},
        {root + "/wrongclass.drv", ERROR_BAD_FORMAT},  // an ELF file of another class
        {root, ERROR_MOD_NOT_FOUND},           // a folder
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.name.c_str()), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);

    // The program's own file (no ".exe" here) gives the program's handle.
    std::string self = ProgramFolder() + "/plat_kernel_tests";
    EXPECT_EQ(LoadLibraryA(self.c_str()), GetModuleHandleA(nullptr));
    EXPECT_EQ(LoadLibraryA((self + ".exe").c_str()), GetModuleHandleA(nullptr));
    EXPECT_EQ(GetModuleHandleA("plat_kernel_tests.exe"), GetModuleHandleA(nullptr));
    EXPECT_TRUE(FreeLibrary(GetModuleHandleA(nullptr)));
    EXPECT_TRUE(FreeLibrary(GetModuleHandleA(nullptr)));
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1000), "x"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(FreeLibrary(nullptr));
    char path[64];
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1000), path, sizeof(path)), 0u);
}

TEST(Modules, BareNameFoundInCurrentFolder) {
    // A copy of the plug-in under another name in the current folder.
    std::string root = TestRoot();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    {
        std::ifstream in(ProgramFolder() + "/modtest.drv", std::ios::binary);
        std::ofstream out(root + "/Copied.drv", std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chdir(root.c_str()), 0);
    HMODULE module = LoadLibraryA("copied.DRV");  // case differs from the file
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_NE(module, nullptr) << GetLastError();
    HMODULE original = LoadLibraryA("modtest.drv");
    EXPECT_NE(module, original);
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr);
    EXPECT_TRUE(FreeLibrary(original));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, BareNameFoundBesideTheCallingModule) {
    // A copy of the plug-in in a folder of its own, with a sibling found nowhere else.
    std::string folder = TestRoot() + "/plugins";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const char* name : {"/caller.drv", "/sibling.drv"}) {
        std::ifstream in(ProgramFolder() + "/modtest.drv", std::ios::binary);
        std::ofstream out(folder + name, std::ios::binary);
        out << in.rdbuf();
    }
    HMODULE caller = LoadLibraryA((folder + "/caller.drv").c_str());
    ASSERT_NE(caller, nullptr);
    auto load = reinterpret_cast<HMODULE (*)(const char*)>(GetProcAddress(caller, "ModTestLoad"));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(LoadLibraryA("sibling.drv"), nullptr);  // not beside the program
    HMODULE sibling = load("sibling.drv");
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(sibling, GetModuleHandleA((folder + "\\sibling.drv").c_str()));
    EXPECT_TRUE(FreeLibrary(sibling));
    EXPECT_TRUE(FreeLibrary(caller));
}

TEST(Modules, ProgramDescriptorIsExported) {
    plat::ModuleInfo info;
    ASSERT_TRUE(plat::GetModuleInfo(nullptr, &info));
    ASSERT_NE(info.descriptor, nullptr);
    EXPECT_NE(info.descriptor->resources, nullptr);
    EXPECT_EQ(info.descriptor->exports, nullptr);  // the test program defines no exports
    HMODULE lib = LoadLibraryA("modtestlib.dll");
    ASSERT_TRUE(plat::GetModuleInfo(lib, &info));
    ASSERT_NE(info.descriptor, nullptr);
    EXPECT_NE(info.descriptor->exports, nullptr);
    EXPECT_EQ(info.folder, ProgramFolder());
    FreeLibrary(lib);
}

TEST(Modules, PinnedModuleStaysLoaded) {
    // A copy, so pinning does not keep modtest.drv itself loaded for the other tests.
    std::string root = TestRoot();
    {
        std::ifstream in(ProgramFolder() + "/modtest.drv", std::ios::binary);
        std::ofstream out(root + "/pinned.drv", std::ios::binary);
        out << in.rdbuf();
    }
    std::string path = root + "/pinned.drv";
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    HMODULE pinned = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned));
    EXPECT_EQ(pinned, module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA("pinned.drv"), module);
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
}

TEST(Modules, ConcurrentLoadsAndFrees) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                HMODULE module = LoadLibraryA("modtest.drv");
                auto add = reinterpret_cast<AddFn>(GetProcAddress(module, MAKEINTRESOURCEA(3)));
                if (!module || !add || add(i, 1) != i + 1) ++failures;
                if (GetModuleHandleA("modtest.drv") != module) ++failures;
                if (!FreeLibrary(module)) ++failures;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(IsLoaded("modtest.drv"));
}

}  // namespace
