// Named objects, pipes and shared memory between two processes (a helper program).
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/shm.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/tests/sync_echo_server.h"

namespace {

std::string HelperPath() {
    char self[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "sync_helper";
}

// A helper process; it inherits the environment (and so the settings root).
struct Helper {
    pid_t pid = -1;
    int toChild = -1;
    FILE* fromChild = nullptr;
    std::string detail;

    bool Start(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
        std::string path = HelperPath();
        std::vector<char*> argv{path.data()};
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = ::fdopen(out[0], "r");
        char line[256] = {};
        // The helper answers at once; a missing answer fails the test rather than hanging
        // (the helper ends with an error status and closes its end).
        if (!std::fgets(line, sizeof line, fromChild)) return false;
        std::string text(line);
        if (text.rfind("ready ", 0) != 0) return false;
        detail = text.substr(6, text.find('\n') - 6);
        return true;
    }
    void Kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    int Finish() {
        if (toChild >= 0) ::close(toChild);
        toChild = -1;
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Helper() {
        if (toChild >= 0) ::close(toChild);
        if (fromChild) std::fclose(fromChild);
        Kill();
    }
};

TEST(SyncIpc, NamedMutexAcrossProcessesAndAfterSigkill) {
    HANDLE mine = CreateMutexW(nullptr, FALSE, L"Global\\VlMenwr");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    {
        Helper second;
        ASSERT_TRUE(second.Start({"mutex", "Global\\VlMenwr"}));
        EXPECT_EQ(second.detail, "exists");
    }
    CloseHandle(mine);

    // A process that owns the name dies without closing it: the name becomes free and
    // a wait on the mutex reports the abandonment.
    Helper owner;
    ASSERT_TRUE(owner.Start({"mutex", "VlKETH"}));
    EXPECT_EQ(owner.detail, "created");
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\VlKETH");  // same namespace
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 30), WAIT_TIMEOUT);
    owner.Kill();
    EXPECT_EQ(WaitForSingleObject(opened, 2000), WAIT_ABANDONED);
    ReleaseMutex(opened);
    CloseHandle(opened);
    HANDLE again = CreateMutexW(nullptr, TRUE, L"VlKETH");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(again);

    Helper killed;
    ASSERT_TRUE(killed.Start({"mutex", "VlSnipr"}));
    killed.Kill();
    HANDLE fresh = CreateMutexW(nullptr, FALSE, L"VlSnipr");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a dead holder must not keep the name";
    CloseHandle(fresh);
}

TEST(SyncIpc, NamedObjectsOpenAndNamespaceRules) {
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"NoSuchMutex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"NoSuchEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, L"Global\\QNT_DEVSERVICE_EVENT");
    ASSERT_NE(ev, nullptr);
    HANDLE ev2 = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\QNT_DEVSERVICE_EVENT");
    ASSERT_NE(ev2, nullptr);
    SetEvent(ev2);
    EXPECT_EQ(WaitForSingleObject(ev, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);  // auto-reset across handles
    // Names are case-sensitive; a name held by another kind of object is refused.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\qnt_devservice_event"), nullptr);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\QNT_DEVSERVICE_EVENT"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Names with path characters stay in the namespace.
    HANDLE odd = CreateSemaphoreW(nullptr, 1, 1, L"../../x/y\\z");
    ASSERT_NE(odd, nullptr);
    HANDLE odd2 = CreateSemaphoreW(nullptr, 1, 1, L"../../x/y\\z");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(odd, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(odd2, 0), WAIT_TIMEOUT);  // one shared count
    CloseHandle(odd);
    CloseHandle(odd2);
    CloseHandle(ev2);
    CloseHandle(ev);
    // All handles closed: the name is free again.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\QNT_DEVSERVICE_EVENT"), nullptr);
}

TEST(SyncIpc, PipeServedByOtherProcess) {
    Helper server;
    ASSERT_TRUE(server.Start({"echo", "qnt_devservice90"}));
    std::vector<HANDLE> clients;
    for (int i = 0; i < 4; ++i) {  // three waiting instances, a fourth made on the first accept
        HANDLE h = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 3 && h == INVALID_HANDLE_VALUE; ++attempt) {
            h = CreateFileW(L"\\\\.\\pipe\\qnt_devservice90", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) Sleep(100);
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        clients.push_back(h);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        std::string request = "request " + std::to_string(i), reply;
        ASSERT_TRUE(echo::Exchange(clients[i], request, reply));
        EXPECT_EQ(reply, std::string(request.rbegin(), request.rend()));
    }
    // A client that stops mid-request does not disturb the others.
    DWORD n;
    WriteFile(clients[0], "\x10\x00\x00\x00half", 8, &n, nullptr);
    CloseHandle(clients[0]);
    std::string reply;
    EXPECT_TRUE(echo::Exchange(clients[1], "still here", reply));
    EXPECT_EQ(reply, "ereh llits");
    // The server going away breaks the clients' pipes.
    server.Kill();
    char buf[4];
    EXPECT_FALSE(ReadFile(clients[2], buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    for (size_t i = 1; i < clients.size(); ++i) CloseHandle(clients[i]);
}

TEST(SyncIpc, SharedSectionSeenByBothProcesses) {
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                        L"Global\\QNT_DEVSERVICE_MEMORY_00000000");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* words = static_cast<volatile uint32_t*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(words, nullptr);
    words[0] = 41;
    {
        Helper peer;
        ASSERT_TRUE(peer.Start({"shm", "Global\\QNT_DEVSERVICE_MEMORY_00000000"}));
        EXPECT_EQ(peer.detail, "42");
        EXPECT_EQ(words[0], 42u);
        EXPECT_EQ(peer.Finish(), 0);
    }
    HANDLE same = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                     L"Global\\QNT_DEVSERVICE_MEMORY_00000000");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Views are checked against the section's size and the 64 KiB granularity.
    EXPECT_EQ(MapViewOfFile(same, FILE_MAP_READ, 0, 0, 8192), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MapViewOfFile(same, FILE_MAP_READ, 0, 100, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    CloseHandle(same);
    // The view keeps the section (and its name) alive after the handle closes.
    CloseHandle(section);
    HANDLE reopened = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\QNT_DEVSERVICE_MEMORY_00000000");
    ASSERT_NE(reopened, nullptr);
    CloseHandle(reopened);
    EXPECT_TRUE(UnmapViewOfFile(const_cast<uint32_t*>(words)));
    EXPECT_FALSE(UnmapViewOfFile(const_cast<uint32_t*>(words)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\QNT_DEVSERVICE_MEMORY_00000000"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE unnamed = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
    ASSERT_NE(unnamed, nullptr);
    void* view = MapViewOfFile(unnamed, FILE_MAP_WRITE, 0, 0, 100);
    ASSERT_NE(view, nullptr);
    std::memset(view, 1, 100);
    UnmapViewOfFile(view);
    CloseHandle(unnamed);
}

// ---- Named objects and other users --------------------------------------------------------

// Where another user would put objects to have this user's processes adopt them: in the
// world-writable /dev/shm, under the names and folder this user's objects take (the user
// id and a hash of the settings root, both easy to know).
std::vector<std::string> PlacesOthersMightTry(const std::string& kind, const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : std::string(std::getenv("DVDSUITE_SETTINGS_ROOT"))) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "/dev/shm/dvdsuite.%u.%016llx", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(h));
    return {std::string(prefix) + "." + kind + "." + name, std::string(prefix) + "/" + kind + "." + name};
}

// Runs `attack` in a child process as another user (uid and gid 61948) and keeps that
// process, and what it made and holds, alive until Release.
struct Outsider {
    pid_t pid = -1;
    int release = -1;
    template <typename F>
    bool Start(F attack) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const gid_t gid = 61948;
            if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(61948, 61948, 61948) != 0)
                ::_exit(2);
            attack();
            (void)!::write(ready[1], "x", 1);
            char done;
            (void)!::read(hold[0], &done, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        release = hold[1];
        char x;
        const bool ok = ::read(ready[0], &x, 1) == 1;
        ::close(ready[0]);
        return ok;
    }
    void Release() {
        if (release >= 0) ::close(release);
        release = -1;
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Outsider() { Release(); }
};

// Another user who makes objects under this user's names, before this user's processes
// make them, has them used by nobody: opening finds nothing, creating makes a new object
// that the outsider cannot reach. Both while this user's folder exists and before it does.
TEST(SyncIpc, ObjectsMadeByAnotherUserAreNeverAdopted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::wstring event = L"Global\\QNT_DEVSERVICE_EVENT";
    const std::wstring section = L"Global\\QNT_DEVSERVICE_MEMORY_00000000";
    // A genuine event's bytes, for the outsider to copy: an object that passes every check
    // of its contents.
    std::string eventBytes(4096, '\0');
    {
        HANDLE model = CreateEventW(nullptr, FALSE, TRUE, L"Model");
        ASSERT_NE(model, nullptr);
        for (const auto& place : PlacesOthersMightTry("obj", "Model")) {
            const int fd = ::open(place.c_str(), O_RDONLY);
            if (fd < 0) continue;
            const ssize_t n = ::read(fd, eventBytes.data(), eventBytes.size());
            eventBytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
            ::close(fd);
        }
        CloseHandle(model);
    }
    for (const bool folderExists : {true, false}) {
        SCOPED_TRACE(folderExists ? "this user's folder exists" : "before this user's folder exists");
        HANDLE keeper = folderExists ? CreateMutexW(nullptr, FALSE, L"Keeper") : nullptr;
        Outsider outsider;
        const auto eventPlaces = PlacesOthersMightTry("obj", "QNT_DEVSERVICE_EVENT");
        if (!folderExists) {
            // The folder goes with its last object; a helper process of an earlier test may
            // still be letting go of its own on a loaded machine, and an object whose last
            // holder died without closing it stays behind unheld (the next opening takes it
            // over, as the layer does): such leftovers are cleared here, held ones waited for.
            const std::string folder = eventPlaces[1].substr(0, eventPlaces[1].rfind('/'));
            auto clearUnheld = [&folder] {
                DIR* d = ::opendir(folder.c_str());
                if (!d) return;
                while (const dirent* e = ::readdir(d)) {
                    if (e->d_name[0] == '.') continue;
                    const std::string path = folder + "/" + e->d_name;
                    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
                    if (fd < 0) continue;
                    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
                    ::close(fd);
                }
                ::closedir(d);
                ::rmdir(folder.c_str());
            };
            struct stat st {};
            for (int i = 0; i < 500 && ::lstat(folder.c_str(), &st) == 0; ++i) {
                clearUnheld();
                if (::lstat(folder.c_str(), &st) != 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::string left;
            if (DIR* d = ::opendir(folder.c_str())) {
                while (const dirent* e = ::readdir(d)) left += std::string(" ") + e->d_name;
                ::closedir(d);
            }
            ASSERT_NE(::lstat(folder.c_str(), &st), 0) << folder << " still holds:" << left;
        }
        const auto sectionPlaces = PlacesOthersMightTry("sec", "QNT_DEVSERVICE_MEMORY_00000000");
        ASSERT_TRUE(outsider.Start([&] {
            auto plant = [](const std::string& path, const std::string& bytes, size_t size) {
                ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0777);
                const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
                if (fd < 0) return;
                ::fchmod(fd, 0666);
                if (::write(fd, bytes.data(), bytes.size()) < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                }
                ::flock(fd, LOCK_SH);  // held, as a live holder does; the descriptor stays open
            };
            for (const auto& p : eventPlaces) plant(p, eventBytes, eventBytes.size());
            for (const auto& p : sectionPlaces) plant(p, "outsider", 4096);
        }));
        if (!folderExists) {
            // The outsider got the name of this user's folder: the objects go elsewhere.
            struct stat st {};
            const std::string folder = eventPlaces[1].substr(0, eventPlaces[1].rfind('/'));
            EXPECT_TRUE(::lstat(folder.c_str(), &st) == 0 && st.st_uid == 61948) << folder;
        }
        EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, event.c_str()), nullptr);
        EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, section.c_str()), nullptr);
        HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, event.c_str());
        EXPECT_NE(ev, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new event";
        HANDLE sec = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, section.c_str());
        ASSERT_NE(sec, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new section";
        char head[8] = {};
        EXPECT_TRUE(plat::ReadFileMapping(sec, 0, head, sizeof head));
        EXPECT_NE(std::string(head, 8), "outsider");
        uid_t owner = 1;
        ASSERT_TRUE(plat::GetFileMappingOwner(sec, &owner, nullptr));
        EXPECT_EQ(owner, ::geteuid());
        CloseHandle(sec);
        CloseHandle(ev);
        if (keeper) CloseHandle(keeper);
        outsider.Release();
        for (const auto* places : {&eventPlaces, &sectionPlaces})
            for (const auto& p : *places) {
                struct stat st {};
                if (::lstat(p.c_str(), &st) == 0 && st.st_uid == 61948) ::unlink(p.c_str());
                const std::string folder = p.substr(0, p.rfind('/'));
                if (::lstat(folder.c_str(), &st) == 0 && st.st_uid == 61948) ::rmdir(folder.c_str());
            }
    }
}

// A section read and written through its descriptor: a part beyond the section's present
// size (another holder made it smaller) fails and moves nothing, where a view would fault.
TEST(SyncIpc, SectionReadAndWrittenThroughItsDescriptor) {
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, L"Descriptor");
    ASSERT_NE(section, nullptr);
    const char text[] = "request";
    EXPECT_TRUE(plat::WriteFileMapping(section, 8192 - sizeof text, text, sizeof text));
    char back[sizeof text] = {};
    EXPECT_TRUE(plat::ReadFileMapping(section, 8192 - sizeof text, back, sizeof back));
    EXPECT_STREQ(back, text);
    EXPECT_EQ(plat::FileMappingSize(section), 8192u);
    // The other holder shrinks it.
    HANDLE other = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Descriptor");
    ASSERT_NE(other, nullptr);
    bool shrunk = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target.find("sec.Descriptor") == std::string::npos) continue;
        const int fd = ::open(entry.path().c_str(), O_RDWR);
        shrunk = fd >= 0 && ::ftruncate(fd, 100) == 0;
        if (fd >= 0) ::close(fd);
        break;
    }
    ASSERT_TRUE(shrunk);
    struct Case {
        uint64_t offset;
        size_t bytes;
        bool ok;
    } cases[] = {{0, 100, true}, {0, 101, false}, {99, 2, false}, {100, 0, true}, {8192 - 8, 8, false},
                 {~0ull, 2, false}};
    char buffer[128] = {};
    for (const auto& c : cases) {
        EXPECT_EQ(plat::ReadFileMapping(section, c.offset, buffer, c.bytes), c.ok ? TRUE : FALSE) << c.offset;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
        }
        EXPECT_EQ(plat::WriteFileMapping(section, c.offset, buffer, c.bytes), c.ok ? TRUE : FALSE) << c.offset;
    }
    EXPECT_EQ(plat::FileMappingSize(section), 100u) << "a write does not grow the section";
    CloseHandle(other);
    CloseHandle(section);
}

// Another user who takes the name of this user's object folder in /dev/shm, and lets it go
// once objects were made in the folder under the settings root instead, does not split
// this user's objects between two folders: they are still found by their names. An object
// whose folder is deleted can tell that its name no longer leads to it, and one made anew
// is found. A folder under a settings root that others can change is never used.
TEST(SyncIpc, ObjectFolderStaysOneWhenAnotherUserLetsItsNameGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string saved = std::getenv("DVDSUITE_SETTINGS_ROOT");
    const std::string base = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/folder-rules";
    auto useRoot = [](const std::string& root) {
        std::filesystem::create_directories(root);
        ::setenv("DVDSUITE_SETTINGS_ROOT", root.c_str(), 1);
        const std::string place = PlacesOthersMightTry("obj", "x")[1];
        return place.substr(0, place.rfind('/'));
    };
    auto asOutsider = [](auto act) {
        Outsider outsider;
        return outsider.Start(act);
    };
    auto outsiderFolderGone = [](const std::string& folder) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && st.st_uid == 61948) ::rmdir(folder.c_str());
    };

    // A settings root only this user and root can change.
    const std::string root = base + "/own";
    const std::string memory = useRoot(root);
    ASSERT_TRUE(asOutsider([&] { ::mkdir(memory.c_str(), 0777); }));
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, L"Squatted");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(std::filesystem::exists(root + "/sync/objects/obj.Squatted"));
    EXPECT_TRUE(plat::NamedObjectReachable(made));
    ASSERT_TRUE(asOutsider([&] { ::rmdir(memory.c_str()); }));
    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Squatted");
    EXPECT_NE(opened, nullptr) << "the name came free and the object was lost";
    EXPECT_TRUE(plat::NamedObjectReachable(made));
    if (opened) CloseHandle(opened);

    std::filesystem::remove_all(root + "/sync/objects");
    EXPECT_FALSE(plat::NamedObjectReachable(made));
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Squatted"), nullptr);
    HANDLE anew = CreateEventW(nullptr, TRUE, FALSE, L"Squatted");
    ASSERT_NE(anew, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(plat::NamedObjectReachable(anew));
    EXPECT_FALSE(plat::NamedObjectReachable(nullptr));
    CloseHandle(anew);
    CloseHandle(made);

    // A settings root inside a folder that others may change: no fallback there.
    const std::string open = base + "/open";
    std::filesystem::create_directories(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string exposed = useRoot(open + "/root");
    ASSERT_TRUE(asOutsider([&] { ::mkdir(exposed.c_str(), 0777); }));
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"Exposed"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(std::filesystem::exists(open + "/root/sync/objects"));

    outsiderFolderGone(memory);
    outsiderFolderGone(exposed);
    ::setenv("DVDSUITE_SETTINGS_ROOT", saved.c_str(), 1);
}

}  // namespace
