// The pictures of the template pack, measured by ImageMagick's identify.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/model/tests/pack_support.h"

namespace {

namespace fs = std::filesystem;

// The shell reports a missing command with a nonzero status, so one call tells whether the tool
// can be run. Its output is thrown away.
bool HaveIdentify() { return std::system("identify -version >/dev/null 2>&1") == 0; }

// "WxH" of every BMP picture of a folder as identify reads it, by file name.
std::map<std::string, std::string> IdentifyFolder(const fs::path& dir) {
    // The folder stands in single quotes so blanks in it survive the shell, while the asterisk
    // stays outside them so that the shell still expands it.
    const std::string command = "identify -format '%f %wx%h\\n' '" + dir.string() + "'/*.bmp 2>&1";
    std::map<std::string, std::string> sizes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return sizes;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Split at the last blank, because a file name may contain blanks but the size can't: "My
        // Frame.bmp 80x60" gives "My Frame.bmp" and "80x60".
        const size_t space = line.rfind(' ');
        if (space != std::string::npos) sizes[line.substr(0, space)] = line.substr(space + 1);
    }
    pclose(pipe);
    return sizes;
}

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

TEST(TemplatePackPictures, IdentifyConfirmsTheirSizes) {
    if (!HaveIdentify()) {
        // On a build server a missing tool is a failure, as a skip could go unnoticed there;
        // elsewhere the test is merely skipped.
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "identify is missing";
        GTEST_SKIP() << "identify (imagemagick) is not installed";
    }
    for (const char* type : {"MenuTemplate", "MusicTemplate", "CalendarTemplate"}) {
        const auto folders = modeltest::PackFolders(type);
        ASSERT_FALSE(folders.empty()) << type;
        for (const fs::path& dir : folders) {
            const std::string what = dir.filename().string();
            auto sizes = IdentifyFolder(dir);
            // Looking up an unknown name yields an empty string, so a missing picture fails
            // against any real size.
            auto Identify = [&](const fs::path& p) { return sizes[p.filename().string()]; };
            EXPECT_EQ(Identify(dir / "Background.bmp"), Size(640, 480)) << what;
            EXPECT_EQ(Identify(dir / "IconMiddle.bmp"), Size(80, 60)) << what;
            // The frame, its masks and the select mask are one button's size.
            const std::string button = Identify(dir / "Frame.bmp");
            // Needed before the comparisons below: if the frame and its masks were all missing,
            // their empty sizes would match each other.
            EXPECT_NE(button.find('x'), std::string::npos) << what << ": Frame.bmp unreadable";
            for (const char* name : {"FrameMask.bmp", "ShapeMask.bmp", "SelectMask.bmp"})
                EXPECT_EQ(Identify(dir / name), button) << what << " " << name;
            // Each mark's picture, mask and highlight shape share a size.
            std::vector<std::string> marks = {"Return"};
            if (std::string(type) == "MusicTemplate") marks = {"Return", "EntryReturn", "LeftArrow", "RightArrow"};
            for (const std::string& mark : marks) {
                const std::string size = Identify(dir / (mark + ".bmp"));
                // Guards the two comparisons that follow in the same way, and prints what was read
                // instead of a size.
                EXPECT_NE(size.find('x'), std::string::npos) << what << " " << mark << ": " << size;
                EXPECT_EQ(Identify(dir / (mark + "Mask.bmp")), size) << what << " " << mark;
                EXPECT_EQ(Identify(dir / (mark + "SelectMask.bmp")), size) << what << " " << mark;
            }
            // Counting stops at the first missing number, leaving n one past the last picture.
            // With Pattern1 to Pattern3 present n ends at 4, hence the n - 1 below.
            int n = 1;
            for (; fs::exists(dir / ("Pattern" + std::to_string(n) + ".bmp")); ++n)
                EXPECT_EQ(Identify(dir / ("Pattern" + std::to_string(n) + ".bmp")), Size(100, 75)) << what << " " << n;
            if (std::string(type) == "MenuTemplate") {
                EXPECT_GE(n - 1, 3) << what << ": three patterns or more";
            }
        }
    }
}

}  // namespace
