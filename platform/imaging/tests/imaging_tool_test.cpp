// The encoders' output judged by outside decoders: libjpeg-turbo's djpeg and libpng's
// pngfix.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/settings.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/path.h"

using namespace Gdiplus;

namespace {

// Runs a program with arguments (no shell); returns its exit status and standard output.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;) output->append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Have(const char* program) {
    std::string out;
    return RunProgram({"sh", "-c", std::string("command -v ") + program}, &out) == 0;
}

Bitmap* Picture() {
    auto* bitmap = new Bitmap(33, 17, PixelFormat24bppRGB);
    Graphics(bitmap).Clear(Color(200, 40, 90));
    return bitmap;
}

TEST(ImagingTool, DjpegReadsTheJpegEncoderOutput) {
    if (!Have("djpeg")) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    std::unique_ptr<Bitmap> bitmap(Picture());
    const std::string native = plat::SettingsPath("tool.jpg");
    ASSERT_EQ(bitmap->Save(plat::ToWindowsPath(native).c_str(), &CLSID_EncoderJPEG), Ok);
    std::string ppm;
    ASSERT_EQ(RunProgram({"djpeg", "-pnm", native}, &ppm), 0);
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed), 3);
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 17);
    const auto* pixel = reinterpret_cast<const unsigned char*>(ppm.data() + consumed + 1 + (8 * 33 + 16) * 3);
    EXPECT_NEAR(pixel[0], 200, 6);
    EXPECT_NEAR(pixel[1], 40, 6);
    EXPECT_NEAR(pixel[2], 90, 6);
}

TEST(ImagingTool, PngfixFindsNoFaultInThePngEncoderOutput) {
    if (!Have("pngfix")) GTEST_SKIP() << "pngfix (libpng-tools) is not installed";
    std::unique_ptr<Bitmap> bitmap(Picture());
    bitmap->SetPixel(0, 0, Color(0, 0, 0));
    const std::string native = plat::SettingsPath("tool.png");
    ASSERT_EQ(bitmap->Save(plat::ToWindowsPath(native).c_str(), &CLSID_EncoderPNG), Ok);
    std::string report;
    EXPECT_EQ(RunProgram({"pngfix", native}, &report), 0) << report;
}

}  // namespace
