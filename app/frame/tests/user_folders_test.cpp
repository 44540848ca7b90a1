// The per-user work folder, the checks on a work folder in a shared temporary folder, and the
// documents folder's fall-backs; and the settings taking them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/tests/frame_test_support.h"
#include "app/frame/user_folders.h"
#include "platform/base/codepage.h"
#include "platform/base/settings.h"

using namespace frametest;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts them back afterwards.
class EnvScope {
public:
    // A null value unsets the variable. The name pointer is kept until the destructor runs, so it
    // has to outlive this object; the tests pass string literals.
    void Set(const char* name, const std::string* value)
    {
        // The old value is copied into a std::string before the change, because setenv or unsetenv
        // may invalidate the pointer getenv returned.
        if (const char* v = std::getenv(name)) m_saved.push_back({name, v, true});
        else m_saved.push_back({name, "", false});
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvScope()
    {
        // Undone newest first, so a variable set more than once ends at its first saved value:
        // after missing, docs_ and missing again, the steps back are docs_, missing, then the
        // original.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->present) setenv(it->name, it->value.c_str(), 1);
            else unsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> m_saved;
};

// lstat looks at a link itself, so a link in the folder's place does not pass with its target's
// mode. A path that cannot be read gives 0, which never equals the expected 0700.
unsigned Mode(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class UserFolders : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        base_ = Root() + "/user-" + std::to_string(serial_);
        fs::create_directories(base_ + "/home");
        fs::create_directories(base_ + "/run");
        ::chmod((base_ + "/run").c_str(), 0700);
        home_ = base_ + "/home";
        run_ = base_ + "/run";
    }
    std::string base_, home_, run_;
};

// The cases share one set of folders and depend on their order: the first makes the runtime work
// folder, the fourth widens it to 0777, and the last replaces it with a link and falls back to the
// cache folder the second case made.
TEST_F(UserFolders, TheWorkFolderIsTheUsersOwnAndPrivate)
{
    // The cache folder lies beside the home, not below it, so DefaultWorkFolder reaches it only
    // through its last branch, which wants it to exist already; that is why its case makes it
    // first.
    const std::string cache = base_ + "/cache", planted = base_ + "/elsewhere";
    fs::create_directories(planted);
    struct Case {
        const char* what;
        const std::string* runtime;
        const std::string* cacheHome;
        std::function<void()> before;
        std::string expected;
    } cases[] = {
        {"the session's runtime folder", &run_, nullptr, [] {}, run_ + "/authorstudio"},
        {"no runtime folder: the cache folder in the home", nullptr, nullptr, [] {}, home_ + "/.cache/authorstudio"},
        {"no runtime folder: XDG_CACHE_HOME", nullptr, &cache, [&] { fs::create_directories(cache); },
         cache + "/authorstudio"},
        {"an existing folder open to others is narrowed", &run_, nullptr,
         [&] {
             fs::create_directories(run_ + "/authorstudio");
             ::chmod((run_ + "/authorstudio").c_str(), 0777);
         },
         run_ + "/authorstudio"},
        {"a link planted in its place is refused: the cache folder instead", &run_, nullptr,
         [&] {
             fs::remove_all(run_ + "/authorstudio");
             // mkdir fails on the link with EEXIST, which alone would be accepted; the lstat check
             // then sees a link instead of a folder and turns it down.
             fs::create_directory_symlink(planted, run_ + "/authorstudio");
         },
         home_ + "/.cache/authorstudio"},
    };
    for (const Case& c : cases) {
        EnvScope env;
        env.Set("HOME", &home_);
        env.Set("XDG_RUNTIME_DIR", c.runtime);
        env.Set("XDG_CACHE_HOME", c.cacheHome);
        c.before();
        EXPECT_EQ(DefaultWorkFolder(L"authorstudio"), Win(c.expected)) << c.what;
        EXPECT_EQ(Mode(c.expected), 0700u) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(planted)) << "nothing made through the planted link";
}

TEST_F(UserFolders, AWorkFolderInASharedTemporaryFolderMustBeTheUsersOwn)
{
    // temp_ is TMPDIR: a shared temporary folder as far as the check knows.
    const std::string own = temp_ + "/own", open = temp_ + "/open", link = temp_ + "/link";
    fs::create_directories(own);
    ::chmod(own.c_str(), 0700);
    // The mode given at creation is cut by the umask, so chmod is needed to make the folder really
    // writable by others.
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    fs::create_directory_symlink(own, link);
    // The check walks down from the temporary folder and stops at the first part that decides. For
    // own/deeper, own passes and deeper does not exist yet, so the answer is TRUE; for open/in,
    // open already fails because 0777 has the write bits in 022; a link fails as no real folder,
    // whatever it points to.
    const struct {
        std::string path;
        BOOL safe;
    } cases[] = {
        {home_ + "/work", TRUE},        {temp_, FALSE},          {own, TRUE},          {own + "/deeper", TRUE},
        {temp_ + "/not-yet", TRUE},     {open, FALSE},           {open + "/in", FALSE}, {link, FALSE},
        {link + "/in", FALSE},          {"/tmp", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeWorkFolder(Win(c.path)), c.safe) << c.path;
}

TEST_F(UserFolders, WithoutADocumentsFolderTheHomeFolderIsTheBase)
{
    const std::string missing = base_ + "/no-such-documents";
    EnvScope env;
    env.Set("HOME", &home_);
    // The variable counts only when stat finds a folder there, so a path that does not exist
    // leaves the home folder as the answer.
    env.Set("XDG_DOCUMENTS_DIR", &missing);
    EXPECT_EQ(DefaultDocumentsFolder(), Win(home_));
    env.Set("XDG_DOCUMENTS_DIR", &docs_);
    EXPECT_EQ(DefaultDocumentsFolder(), Win(docs_));
    // And the settings' default folders follow, never the root of the file system.
    env.Set("XDG_DOCUMENTS_DIR", &missing);
    CSysSettings* s = CSysSettings::GetInstance();
    EXPECT_EQ(s->m_strProjectFolder, Win(home_ + "/Menwr2/Project"));
    EXPECT_TRUE(fs::is_directory(home_ + "/Menwr2/Capture"));
}

TEST_F(UserFolders, TheDefaultFoldersNeverResolveToTheRoot)
{
    // A home or documents folder that is the root (or none at all) is passed over for the
    // settings root's own documents folder.
    const std::string root = "/", own = plat::SettingsPath("Documents");
    const struct {
        const char* what;
        const std::string* home;
        const std::string* documents;
    } cases[] = {
        {"home is the root", &root, nullptr},
        {"no home", nullptr, nullptr},
        {"home and documents are the root", &root, &root},
    };
    for (const auto& c : cases) {
        EnvScope env;
        env.Set("HOME", c.home);
        env.Set("XDG_DOCUMENTS_DIR", c.documents);
        const CString documents = DefaultDocumentsFolder();
        EXPECT_FALSE(IsFileSystemRoot(documents)) << c.what;
        EXPECT_EQ(documents, Win(own)) << c.what;
    }
    // Trailing separators are trimmed first, so a lone slash or backslash becomes the empty path,
    // which counts as the root.
    for (const CString& path : {CString(), CString(L"\\"), CString(L"/"), Win("/")})
        EXPECT_TRUE(IsFileSystemRoot(path)) << path.GetString();
    EXPECT_FALSE(IsFileSystemRoot(Win(home_)));

    // The settings' default folders and their fall-back for a project folder that cannot be
    // made follow, with a home folder that is the root.
    EnvScope env;
    env.Set("HOME", &root);
    env.Set("XDG_DOCUMENTS_DIR", nullptr);
    // Nothing can be made below a regular file, whatever rights the test runs with, so the project
    // folder stored next is sure to fail.
    std::ofstream(base_ + "/plain-file") << "not a folder";
    app_->WriteProfileString<LPCWSTR>(L"Folder", L"Project", Win(base_ + "/plain-file/Project"));
    CSysSettings* s = CSysSettings::GetInstance();
    EXPECT_EQ(s->m_strProjectFolder, Win(own + "/Menwr2/Project"));
    EXPECT_EQ(s->m_strCaptureFolder, Win(own + "/Menwr2/Capture"));
    EXPECT_TRUE(fs::is_directory(own + "/Menwr2/Capture"));
}

TEST_F(UserFolders, TheOldSharedWorkFolderOrAPlantedOneGivesWayToTheUsersOwn)
{
    EnvScope env;
    env.Set("HOME", &home_);
    env.Set("XDG_RUNTIME_DIR", &run_);
    const std::string planted = temp_ + "/planted";
    fs::create_directories(base_ + "/victim");
    fs::create_directory_symlink(base_ + "/victim", planted);
    // This test does not create the first path. IsSafeWorkFolder accepts a path that is not there
    // yet, so that check alone would not explain the expected change of folder.
    const std::string stored[] = {temp_ + "/" + plat::WideToCodePage(65001, CSysSettings::GetProgramName().GetString()),
                                  planted};
    for (const std::string& work : stored) {
        app_->WriteProfileString<LPCWSTR>(L"Folder", L"Work", Win(work));
        CSysSettings* s = CSysSettings::GetInstance();
        const CString own = Win(run_ + "/" + plat::WideToCodePage(65001, CSysSettings::GetProgramName().GetString()));
        EXPECT_EQ(s->m_strWorkFolder, own) << work;
        EXPECT_EQ(s->GetWorkFolder(), own) << work;
        // Without the release, the second pass could be answered by the first pass's instance
        // instead of the Work value just written.
        CSysSettings::ReleaseInstance();
    }
    EXPECT_TRUE(fs::is_empty(base_ + "/victim"));
}

}  // namespace
