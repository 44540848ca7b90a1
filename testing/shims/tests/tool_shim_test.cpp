// The ffmpeg and ffprobe shims' cache, run against the real tools: a synthetic fixture is
// kept and copied out byte for byte, a probe's answer is kept under the probed bytes, and
// commands whose output could depend on more than that always reach the tool and leave the
// cache alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t Entries(const fs::path& folder)
{
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

class ToolShim : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
            if (std::getenv("CI")) FAIL() << "ffmpeg is not installed";
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        root_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cache_ = root_ / "cache";
        fs::create_directories(cache_);
    }

    // Runs the ffmpeg shim with the cache folder `cache` (empty: none) and `args`; its exit code.
    int Run(const std::string& args, const fs::path& cache) const
    {
        const std::string command = "cd '" + root_.string() + "' && DVDSUITE_FIXTURE_CACHE='" + cache.string() + "' '" +
                                    FFMPEG_SHIM + "' " + args + " 2>/dev/null";
        const int rc = std::system(command.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // What the ffprobe shim prints (stdout and stderr) for `args`, with the cache folder.
    std::string Probe(const std::string& args) const
    {
        const std::string command = "cd '" + root_.string() + "' && DVDSUITE_FIXTURE_CACHE='" + cache_.string() + "' '" +
                                    FFPROBE_SHIM + "' " + args + " 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    fs::path root_, cache_;
};

constexpr const char* kTone = "-v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -c:a pcm_s16le ";

TEST_F(ToolShim, KeepsASyntheticFixtureAndGivesItBackWhole)
{
    ASSERT_EQ(Run(std::string(kTone) + "first.wav", cache_), 0);
    ASSERT_EQ(Entries(cache_), 1u);
    // The same command to another file (the folder and name are not part of the key) is
    // answered from the cache: the kept file is the one ffmpeg wrote.
    fs::create_directories(root_ / "elsewhere");
    ASSERT_EQ(Run(std::string(kTone) + "elsewhere/second.wav", cache_), 0);
    EXPECT_EQ(Entries(cache_), 1u);
    const std::string first = ReadAll(root_ / "first.wav");
    EXPECT_GT(first.size(), 40000u);
    EXPECT_EQ(ReadAll(root_ / "elsewhere/second.wav"), first);
    // Another extension is another format, so another fixture.
    ASSERT_EQ(Run("-v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -c:a pcm_s16le -f s16le third.raw", cache_), 0);
    EXPECT_EQ(Entries(cache_), 2u);
}

TEST_F(ToolShim, PassesEveryOtherCommandThroughAndKeepsNothing)
{
    ASSERT_EQ(Run(std::string(kTone) + "source.wav", fs::path()), 0) << "without a cache folder it is plain ffmpeg";
    ASSERT_TRUE(fs::exists(root_ / "source.wav"));
    struct Case {
        const char* what;
        std::string args;
    } cases[] = {
        {"a file input", "-v error -y -i source.wav -c:a pcm_s16le from_file.wav"},
        {"a lavfi source reading a file", "-v error -y -f lavfi -i amovie=source.wav -c:a pcm_s16le from_movie.wav"},
        {"no -y", "-v error -f lavfi -i sine=frequency=440 -t 0.2 no_yes.wav"},
        {"output not quiet", "-y -f lavfi -i sine=frequency=440 -t 0.2 loud.wav"},
        {"two outputs", "-v error -y -f lavfi -i sine=frequency=440 -t 0.2 one.wav -t 0.1 two.wav"},
        {"to a pipe", "-v error -y -f lavfi -i sine=frequency=440 -t 0.2 -f wav pipe:1 >/dev/null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args, cache_), 0) << c.what;
        EXPECT_EQ(Entries(cache_), 0u) << c.what;
    }
    EXPECT_TRUE(fs::exists(root_ / "two.wav")) << "both outputs are written";
    // A failing command fails as ffmpeg does and leaves nothing behind.
    EXPECT_NE(Run("-v error -y -f lavfi -i nosuchsource=1 -t 0.2 bad.wav", cache_), 0);
    EXPECT_EQ(Entries(cache_), 0u);
}

TEST_F(ToolShim, KeepsAProbesAnswerUnderTheProbedBytes)
{
    ASSERT_EQ(Run("-v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 a.wav", fs::path()), 0);
    ASSERT_EQ(Run("-v error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.5 b.wav", fs::path()), 0);
    fs::create_directories(root_ / "copy");
    fs::copy_file(root_ / "a.wav", root_ / "copy/a.wav");
    const std::string rate = "-v error -show_entries stream=sample_rate -of csv=p=0 ";
    EXPECT_EQ(Probe(rate + "a.wav"), "48000\n");
    EXPECT_EQ(Entries(cache_), 0u);
    size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(cache_)) kept += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(kept, 1u);
    // The same bytes elsewhere get the kept answer; other bytes under the kept file's name get
    // their own.
    EXPECT_EQ(Probe(rate + "copy/a.wav"), "48000\n");
    fs::copy_file(root_ / "b.wav", root_ / "copy/a.wav", fs::copy_options::overwrite_existing);
    EXPECT_EQ(Probe(rate + "copy/a.wav"), "44100\n");
    // An answer that names the file, and a failing probe, are never kept.
    EXPECT_NE(Probe("-v error -show_entries format=filename -of csv=p=0 copy/a.wav").find("copy/a.wav"), std::string::npos);
    EXPECT_NE(Probe("-v error -show_entries format=filename -of csv=p=0 a.wav").find("a.wav"), std::string::npos);
    EXPECT_NE(Probe(rate + "missing.wav"), "");
    kept = 0;
    for (const auto& entry : fs::directory_iterator(cache_)) kept += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(kept, 2u);
}

}  // namespace
