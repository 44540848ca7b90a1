// Shared folders, paths, the program table and the running-instance lock of setupcontrol,
// called through its exports by name from a copy beside which the tests put Radevid.txt.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/settings.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"
#include "platform/kernel/sync.h"
#include "platform/registry/privprofile.h"
#include "setup/tests/setup_support.h"

using namespace setuptest;

namespace {

// Calls a copy of the set-up control library through its exports, with drive letters mapped to
// test folders, cleared registry keys and redirected document and settings folders. The fixture's
// tests seed registry values, Radevid.txt entries and folders, call an export, and check both the
// returned path and what appeared on disk; a result "E:\x" is the real folder e + "/x". The lock
// tests at the end do without the fixture. They start this test program again as a child, because
// the lock has to be refused across processes.
constexpr const char* kMachineKey = "SOFTWARE\\HALVERN\\Vell's Common";
constexpr const char* kUserKey = "SOFTWARE\\HALVERN\\Vell'sKETH9";
// Has no drive letter, since the drive is the part that varies; the tests put "E:", "F:" or "W:"
// in front.
constexpr const char* kShared = "\\Program files\\HALVERN\\Vell's Shared Lib";

// Owns the loaded copy and frees it on destruction, so the function pointers are valid only as
// long as the object lives. A missing export leaves a null pointer, which the tests assert on
// before use.
struct SetupControl {
    HMODULE module = nullptr;
    char* (*getFolder)(int) = nullptr;
    int (*init)() = nullptr;
    int (*setRoot)(const char*) = nullptr;
    int (*getAppPath)(const char*, char*) = nullptr;
    // The output buffer comes first here, whereas getAppPath takes it last.
    int (*getSharedPath)(char*, const char*) = nullptr;
    int (*getCommonPath)(char*) = nullptr;
    int (*append)(const char*, const char*, const char*, int) = nullptr;
    void (*setShared)(const char*) = nullptr;
    void (*setCommon)(const char*) = nullptr;
    int (*cleanup)() = nullptr;
    int (*isLaunch)(const char*) = nullptr;
    HANDLE (*getMutex)(const char*, int) = nullptr;
    BOOL (*freeMutex)(HANDLE) = nullptr;

    // The folder matters: the library reads the Radevid.txt that lies beside its own copy.
    explicit SetupControl(const std::string& folder) {
        module = LoadCopy(SETUPCONTROL_LIBRARY, folder);
        getFolder = Export<decltype(getFolder)>(module, "QKCtrl_GetFolder");
        init = Export<decltype(init)>(module, "QKCtrl_Init");
        setRoot = Export<decltype(setRoot)>(module, "QKCtrl_SetMyRootFolder");
        getAppPath = Export<decltype(getAppPath)>(module, "QKCtrl_GetAppPath");
        getSharedPath = Export<decltype(getSharedPath)>(module, "QKCtrl_GetSharedPath");
        getCommonPath = Export<decltype(getCommonPath)>(module, "QKCtrl_GetCommonPath");
        append = Export<decltype(append)>(module, "QKCtrl_AppendRadevid");
        setShared = Export<decltype(setShared)>(module, "QKCtrl_SetSharedPath");
        setCommon = Export<decltype(setCommon)>(module, "QKCtrl_SetCommonPath");
        cleanup = Export<decltype(cleanup)>(module, "QKCtrl_CleanupRegistry");
        isLaunch = Export<decltype(isLaunch)>(module, "QKCtrl_IsLaunch");
        getMutex = Export<decltype(getMutex)>(module, "QKCtrl_GetMutex");
        freeMutex = Export<decltype(freeMutex)>(module, "QKCtrl_FreeMutex");
    }
    ~SetupControl() { FreeLibrary(module); }
};

// Drive E is a folder of the test root; documents and application data live there too, so
// nothing touches the real home folder. The library copy sits in E:\lib. Drive W is the
// settings root, so the Windows folder and the shared folders made on its drive lie there,
// not in the root of the file system.
class SetupControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = TestRoot() + "/setupcontrol";
        // Removes folders, program tables and the library copy of an earlier test, whose entries
        // would otherwise change the look-ups.
        fs::remove_all(root);
        e = root + "/e";
        fs::create_directories(e + "/docs");
        fs::create_directories(e + "/appdata");
        setenv("XDG_DOCUMENTS_DIR", (e + "/docs").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (e + "/appdata").c_str(), 1);
        // Kept before the table is overwritten, so that TearDown can put it back.
        drives = plat::ReadDriveTable();
        ASSERT_TRUE(plat::WriteDriveTable({{L'E', true, e, "", ""}, {L'W', true, plat::SettingsRoot(), "", ""}}));
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HALVERN");
        RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\HALVERN");
        // The install folder and the common application data folder are looked up below this key;
        // clearing it makes them absent unless a test sets them.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft");
        lib = std::make_unique<SetupControl>(e + "/lib");
        ASSERT_TRUE(lib->module && lib->getFolder && lib->freeMutex);
    }
    void TearDown() override {
        // Unloads the library while its drives are still mapped, before the old table returns.
        lib.reset();
        plat::WriteDriveTable(drives);  // the other set-up tests see the drive table they had
    }

    // Copies the returned text at once, so a later call cannot change a result already held.
    std::string Folder(int type) { return lib->getFolder(type); }
    void Mkdir(const char* sub) { fs::create_directories(e + "/" + sub); }
    // The table's path as the library sees it; the file itself is e + "/lib/Radevid.txt".
    std::string Radevid() { return "E:\\lib\\Radevid.txt"; }

    std::string root, e;
    std::vector<plat::DriveMapping> drives;
    std::unique_ptr<SetupControl> lib;
};

TEST_F(SetupControlTest, FirstFolderQueryBuildsAndRecordsTheDefaultTree) {
    // Shows that loading the library records nothing by itself; the query two lines below has to
    // do it.
    std::string docs = GetString(HKEY_CURRENT_USER, kUserKey, "My KETH");
    EXPECT_EQ(docs, "<absent>");
    std::string picture = Folder(2);
    std::string recorded = GetString(HKEY_CURRENT_USER, kUserKey, "My KETH");
    ASSERT_NE(recorded, "<absent>");
    // Eight characters, the backslash included. The part before them depends on how the documents
    // folder is mapped, so it is not compared here.
    EXPECT_EQ(recorded.substr(recorded.size() - 8), "\\My KETH");
    EXPECT_EQ(picture, recorded + "\\My Picture");
    EXPECT_EQ(Folder(1), recorded);
    for (const char* sub : {"My Picture", "My Music", "My Movie", "My Download", "My Project", "My Image",
                            "My PlayList", "My Capture"})
        EXPECT_TRUE(fs::is_directory(e + "/docs/My KETH/" + sub)) << sub;
    EXPECT_EQ(lib->init(), 1);
}

TEST_F(SetupControlTest, FolderTypesFromRegistryAndProgramTable) {
    // The trailing backslash is deliberate: type 0 returns the root exactly as set, while the
    // subfolders are joined without a doubled one.
    ASSERT_EQ(lib->setRoot("E:\\work\\Mine\\"), 1);
    EXPECT_TRUE(fs::is_directory(e + "/work/Mine/My Capture"));
    SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VAVEVE9.exe", "Path",
              "E:\\inst");
    SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\",
              "Common AppData", "E:\\cad");
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath", "E:\\common");
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib", "E:\\sl");
    Mkdir("pics");
    Mkdir("shared");
    WritePrivateProfileStringA("App", "SamplePictureFolder", "E:\\pics\\", Radevid().c_str());
    // This folder is never created, so type 10 is expected to skip the entry and use Sample\Music
    // below the install folder.
    WritePrivateProfileStringA("App", "SampleMusicFolder", "E:\\gone", Radevid().c_str());
    WritePrivateProfileStringA("App", "SharedFolder", "E:\\shared", Radevid().c_str());
    // Asked for separately because only the ending of this path is compared, not the whole text.
    std::string appData = Folder(15);

    // Types 21 and -1 lie just outside the known range and must give an empty path. Type 9 shows
    // that the trailing backslash of a table entry is dropped.
    struct Case {
        int type;
        std::string path;
    } cases[] = {
        {0, "E:\\work\\Mine\\"},
        {2, "E:\\work\\Mine\\My Picture"},
        {3, "E:\\work\\Mine\\My Music"},
        {4, "E:\\work\\Mine\\My Movie"},
        {5, "E:\\work\\Mine\\My Download"},
        {6, "E:\\work\\Mine\\My Project"},
        {7, "E:\\work\\Mine\\My Image"},
        {8, "E:\\work\\Mine\\My PlayList"},
        {9, "E:\\pics"},
        {10, "E:\\inst\\Sample\\Music"},
        {11, "E:\\inst\\Sample\\Label"},
        {12, "E:\\inst\\Sample\\Movie"},
        {13, "E:\\inst\\Doc"},
        {14, "E:\\inst"},
        {16, "E:\\cad\\HALVERN\\KETH"},
        {17, "E:\\shared"},
        {18, "E:\\common"},
        {19, "E:\\common\\KETH9"},
        {20, "E:\\work\\Mine\\My Capture"},
        {21, ""},
        {-1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Folder(c.type), c.path) << "type " << c.type;
    // The test never made this folder; asking for type 16 created it.
    EXPECT_TRUE(fs::is_directory(e + "/cad/HALVERN/KETH"));
    // "\HALVERN\KETH" has 13 characters; the size check keeps substr from starting before the
    // text.
    EXPECT_TRUE(appData.size() > 13 && appData.substr(appData.size() - 13) == "\\HALVERN\\KETH") << appData;
    EXPECT_TRUE(fs::is_directory(e + "/appdata/HALVERN/KETH"));

    // Without the program table's folder, type 17 falls back to the shared-library folder.
    fs::remove_all(e + "/shared");
    // The entry is still in the table, but its folder is gone. The fallback takes only the drive
    // of the recorded "E:\sl" and adds the fixed shared folder.
    EXPECT_EQ(Folder(17), std::string("E:") + kShared);
    // Without an install folder the sample folders are empty.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft");
    EXPECT_EQ(Folder(10), "");
    EXPECT_EQ(Folder(14), "");
}

TEST_F(SetupControlTest, OverlongValuesGiveEmptyPaths) {
    // 303 characters, more than MAX_PATH allows. Such a value must give an empty path, not one cut
    // short.
    std::string longPath = "E:\\" + std::string(300, 'x');
    SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VAVEVE9.exe", "Path",
              longPath);
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath", longPath);
    WritePrivateProfileStringA("App", "Tool", longPath.c_str(), Radevid().c_str());
    EXPECT_EQ(Folder(14), "");
    EXPECT_EQ(Folder(12), "");
    // Filled beforehand, so a function that leaves the buffer untouched is noticed.
    char out[300] = "junk";
    EXPECT_EQ(lib->getCommonPath(out), 0);
    // The call reports failure and still fills in the default folder. Skipping two characters
    // leaves the drive out of the comparison.
    EXPECT_EQ(std::string(out).substr(2), "\\Program files\\HALVERN\\Vell's Common");
    EXPECT_EQ(lib->getAppPath("Tool", out), 0);
    EXPECT_EQ(std::string(out), "");
}

TEST_F(SetupControlTest, SharedPathTakesOnlyTheDrive) {
    char out[300] = {};
    // Of this value only "E:" is used; the rest of the path must not appear in the result.
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib", "E:\\elsewhere\\lib");
    EXPECT_EQ(lib->getSharedPath(out, nullptr), 1);
    EXPECT_EQ(std::string(out), std::string("E:") + kShared);
    EXPECT_TRUE(fs::is_directory(e + "/Program files/HALVERN/Vell's Shared Lib"));
    // An explicit path decides the drive and nothing is created.
    EXPECT_EQ(lib->getSharedPath(out, "F:\\x\\y"), 1);
    // Drive F is not in the drive table, so the answer cannot depend on the folder existing.
    EXPECT_EQ(std::string(out), std::string("F:") + kShared);
    // Without any source the Windows directory's drive is used.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HALVERN");
    char windows[300] = {};
    GetWindowsDirectoryA(windows, sizeof(windows));
    EXPECT_EQ(lib->getSharedPath(out, nullptr), 1);
    EXPECT_EQ(std::string(out), std::string(windows, 2) + kShared);
    // Confirms that the fallback stays in the settings root mapped as W, which is also where the
    // next check looks for the folder.
    EXPECT_EQ(std::string(windows, 2), "W:");
    EXPECT_TRUE(fs::is_directory(plat::SettingsRoot() + "/Program files/HALVERN/Vell's Shared Lib"));
}

TEST_F(SetupControlTest, MachineValuesAreWrittenOnlyOnce) {
    lib->setShared("E:\\first");
    // The second call must have no effect; the first recorded value wins, for the shared and the
    // common path alike.
    lib->setShared("E:\\second");
    lib->setCommon("E:\\c1");
    lib->setCommon("E:\\c2");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib"), "E:\\first");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath"), "E:\\c1");
    char out[300] = {};
    EXPECT_EQ(lib->getCommonPath(out), 1);
    // The folder was never created: a recorded common path is returned without having to exist.
    EXPECT_EQ(std::string(out), "E:\\c1");
}

TEST_F(SetupControlTest, ProgramTableAppendAndLookUp) {
    // No folder and no recorded common folder: nothing to write to.
    EXPECT_EQ(lib->append(nullptr, "Prog", "E:\\prog", 1), 0);
    // A null key is refused even though the folder is given.
    EXPECT_EQ(lib->append("E:\\lib", nullptr, "E:\\prog", 1), 0);
    Mkdir("prog");
    Mkdir("common/KETH9");
    Mkdir("other");
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath", "E:\\common");

    // The rows build on each other, so their order matters: "Tool" goes from an empty entry to
    // E:\other and, with overwrite, to E:\prog.
    struct Step {
        const char* folder;
        const char* key;
        const char* path;
        int overwrite;
        const char* file;  // which copy, below E:
        const char* stored;
    } steps[] = {
        {"E:\\lib", "Prog", "E:\\prog\\\\", 0, "lib", "E:\\prog"},  // trailing backslashes go
        {"E:\\lib", "Prog", "E:\\other", 0, "lib", "E:\\prog"},     // kept without overwrite
        {nullptr, "Tool", "E:\\missing", 0, "common\\KETH9", ""},    // missing folder: empty
        {nullptr, "Tool", "E:\\other", 0, "common\\KETH9", "E:\\other"},  // empty counts as absent
        {nullptr, "Tool", "E:\\prog", 1, "common\\KETH9", "E:\\prog"},    // overwrite
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " <- " + s.path);
        EXPECT_EQ(lib->append(s.folder, s.key, s.path, s.overwrite), 1);
        char value[300] = {};
        std::string file = std::string("E:\\") + s.file + "\\Radevid.txt";
        // The default "<absent>" tells a missing key from one stored empty, which the third row
        // relies on.
        GetPrivateProfileStringA("App", s.key, "<absent>", value, sizeof(value), file.c_str());
        EXPECT_EQ(std::string(value), s.stored);
    }
    // A key keeps its folder with overwrite 0 even when that folder is gone.
    fs::remove_all(e + "/prog");
    EXPECT_EQ(lib->append("E:\\lib", "Prog", "E:\\other", 0), 1);
    char out[300] = {};
    // The return value says whether the folder exists, while the buffer receives the listed path
    // either way.
    EXPECT_EQ(lib->getAppPath("Prog", out), 0) << "listed, but its folder is gone";
    EXPECT_EQ(std::string(out), "E:\\prog");
    // The first copy lacks "Tool": the copy under the common folder answers.
    Mkdir("prog");
    // Works because "Tool" was stored as E:\prog, and that folder has just been made again.
    EXPECT_EQ(lib->getAppPath("Tool", out), 1);
    EXPECT_EQ(std::string(out), "E:\\prog");
    EXPECT_EQ(lib->getAppPath("Nothing", out), 0);
}

TEST_F(SetupControlTest, CleanupRemovesValuesOfMissingFoldersAndTheEmptyKey) {
    Mkdir("sl");
    Mkdir("cp");
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib", "E:\\sl");
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "CommonPath", "E:\\cp");
    EXPECT_EQ(lib->cleanup(), 1) << "both folders exist: nothing deleted, CommonPath readable";
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib"), "E:\\sl");

    fs::remove_all(e + "/sl");
    fs::remove_all(e + "/cp");
    // With both folders gone, both values are deleted and then the key they leave empty; the key
    // above it stays.
    EXPECT_EQ(lib->cleanup(), 1);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\HALVERN"));
    EXPECT_EQ(lib->cleanup(), 0) << "key gone";

    // A subkey keeps the key.
    SetString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib", "E:\\sl");
    SetString(HKEY_LOCAL_MACHINE, (std::string(kMachineKey) + "\\Sub").c_str(), "x", "y");
    // The value of the missing folder still goes, but the key has to remain because of its subkey.
    EXPECT_EQ(lib->cleanup(), 1);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kMachineKey));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kMachineKey, "SharedLib"), "<absent>");
}

// ---- Running-instance lock across processes ----------------------------------------------

// Run as a child only: asks for the installer's mutex in the parent's settings root and
// exits 0 when it got it, 1 when refused.
TEST(SetupControlHelper, DISABLED_AskForMutex) {
    const char* parentRoot = std::getenv("Q10_PARENT_ROOT");
    // Without the variable set by AskInChild there is no parent to ask, so a run with disabled
    // tests switched on skips this one.
    if (!parentRoot) GTEST_SKIP() << "run by SetupControlLock";
    // Read before the settings root is redirected, and kept so that the child can delete its own
    // folder at the end.
    std::string own = TestRoot();
    // Has to happen before the library is loaded and asks for the mutex, so that it looks where
    // the parent holds its names.
    setenv("DVDSUITE_SETTINGS_ROOT", parentRoot, 1);
    HMODULE module = LoadLibraryA(SETUPCONTROL_LIBRARY);
    auto getMutex = Export<HANDLE (*)(const char*, int)>(module, "QKCtrl_GetMutex");
    int code = getMutex && getMutex("MySetup", 1) ? 0 : 1;
    std::error_code ec;
    // The error code overload keeps a failed deletion from throwing and changing the exit code.
    fs::remove_all(own, ec);
    // Ends the child at once, so the parent receives this code and not the one the test framework
    // would return.
    _exit(code);
}

// Runs the helper test in a new process and returns its exit code: 0 for granted, 1 for refused.
// 101 means the program could not be started, -2 that it ended by a signal, and -3 that it was
// still running after 600 waits of 100 ms, about a minute.
int AskInChild() {
    pid_t child = fork();
    if (child == 0) {
        // Set after the fork, so the parent's environment stays as it was.
        setenv("Q10_PARENT_ROOT", TestRoot().c_str(), 1);
        execl("/proc/self/exe", "helper", "--gtest_also_run_disabled_tests",
              "--gtest_filter=SetupControlHelper.DISABLED_AskForMutex", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit keeps the forked copy from running the parent's
        // exit handlers.
        _exit(101);
    }
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    // Collects the killed child, which would otherwise remain as a zombie.
    waitpid(child, &status, 0);
    return -3;
}

// With flag 1 the names VlKETH, VlQuorraM and QNTToolsX100 block the request, while QNTToolsX101
// and VlDVD do not; with flag 0 VlDVD blocks it too. Each name is held, tried and released in
// turn.
TEST(SetupControlLock, AnotherProgramOfTheFamilyRefusesTheMutex) {
    SetupControl lib(TestRoot() + "/lock");
    ASSERT_TRUE(lib.getMutex && lib.isLaunch && lib.freeMutex);
    // Baseline: if the child were refused here, the refusals below would prove nothing.
    EXPECT_EQ(AskInChild(), 0) << "nothing of the family runs";
    struct Case {
        const char* held;  // by this process, in its Global form
        int flag;
        bool refused;
    } cases[] = {{"VlKETH", 1, true},     {"VlQuorraM", 1, true}, {"QNTToolsX100", 1, true},
                 {"QNTToolsX101", 1, false}, {"VlDVD", 1, false}, {"VlDVD", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        // The holder uses the Global form, while isLaunch is given the bare name and must still
        // find it.
        HANDLE held = CreateMutexA(nullptr, FALSE, (std::string("Global\\") + c.held).c_str());
        ASSERT_TRUE(held);
        EXPECT_EQ(lib.isLaunch(c.held), 1);
        if (c.flag == 1) {
            // The child asks with flag 1, so the flag 0 row is tried in this process instead.
            EXPECT_EQ(AskInChild(), c.refused ? 1 : 0);
        } else {
            HANDLE mine = lib.getMutex("MySetup", 0);
            EXPECT_EQ(mine == nullptr, c.refused);
            // A granted mutex is given back, so that it does not stay held into the next row.
            if (mine) lib.freeMutex(mine);
        }
        CloseHandle(held);
        // Closing the only handle ends the name, so the next row starts with nothing held.
        EXPECT_EQ(lib.isLaunch(c.held), 0);
    }
    HANDLE mine = lib.getMutex("MySetup", 1);
    ASSERT_TRUE(mine);
    // The lock just granted is itself visible as a running instance.
    EXPECT_EQ(lib.isLaunch("MySetup"), 1);
    EXPECT_TRUE(lib.freeMutex(mine));
    EXPECT_FALSE(lib.freeMutex(nullptr));
}

}  // namespace
