// The preview image as ImageMagick reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/pictures/image_filter_tool.h"
#include "app/pictures/tests/fake_filter_movie.h"
#include "testing/test_support.h"

namespace {

bool OnCi() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
std::string Root() {
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return root ? root : "/tmp";
}


TEST(ImageFilterToolMagick, IdentifyReadsThePreviewAndItsPixels) {
    if (!Have("identify") || !Have("convert")) {
        if (OnCi()) FAIL() << "ImageMagick is needed";
        GTEST_SKIP() << "ImageMagick missing";
    }
    filtertest::FakeMovie movie(720, 480);
    movie.Add(filtertest::FakeMovie::Record(kFilterContrast, 1));
    movie.position = movie.frameDuration * 5;
    CImageFilterTool tool;
    tool.Attach(&movie, &movie.chain);
    const uint8_t* image = tool.SelectFilter(kFilterContrast);
    ASSERT_NE(image, nullptr);
    const std::string path = Root() + "/filter_preview.bmp";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image), std::streamsize(tool.GetImageSize()));
    EXPECT_EQ(CommandOutput("identify -format '%m %w %h' '" + path + "' 2>&1"), "BMP3 720 480") << "a version 3 (40-byte info header) BMP";
    // The top-left pixel as ImageMagick sees it is the first pixel of the frame's top row, which
    // the image stores last.
    const uint8_t* topLeft = image + kBmpHeaderBytes + size_t(479) * 720 * 4;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d,%d,%d", topLeft[2], topLeft[1], topLeft[0]);
    EXPECT_EQ(CommandOutput("convert '" + path + "' -format '%[fx:int(255*p{0,0}.r)],%[fx:int(255*p{0,0}.g)],"
                    "%[fx:int(255*p{0,0}.b)]' info: 2>&1"),
              expected);
}

}  // namespace
