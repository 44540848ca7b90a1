// main() of every test program. Each test process gets its own temporary settings root,
// so registry hives, drive tables and other platform state never touch the real home
// folder, and tests running side by side do not see each other's state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dvdsuite-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) return 2;
    std::string root = made;
    // A test that forks helpers passes the same root on; only the creator removes it.
    const bool keep = std::getenv("DVDSUITE_KEEP_TEST_ROOT") != nullptr;
    setenv("DVDSUITE_SETTINGS_ROOT", root.c_str(), 1);
    setenv("DVDSUITE_TEST_ROOT", root.c_str(), 1);
    // System services' pipes too: a service installed on this machine is never reached.
    setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root + "/run").c_str(), 1);
    // The user's home, runtime and cache folders (default project folders, per-user work
    // folders) too: what a program makes there stays in the test root.
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const std::string folder = root + "/" + (name[0] == 'H' ? "home" : name[4] == 'R' ? "xdg-runtime" : "xdg-cache");
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }
    // The drives tests write to are the emulated recorder, which answers every command at once:
    // the drivers' waits for a real drive (seconds after closing a session, between polls of a
    // long operation) are capped, here and in the programs the tests start. Tests that check
    // the waits themselves see them whole through the drivers' sleep hook.
    setenv("DVDSUITE_DRIVE_WAIT_MS", "20", 0);
    // With a fixture cache for the run (scripts/test makes one), ffmpeg is called through the
    // shim that keeps the synthetic fixtures the tests make, for this test and every other.
    if (const char* cache = std::getenv("DVDSUITE_FIXTURE_CACHE"); cache && *cache) {
        const char* path = std::getenv("PATH");
        const std::string shims = DVDSUITE_TEST_SHIMS;
        setenv("PATH", (path && *path ? shims + ":" + path : shims).c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (!keep) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
