// One whole process of the picture class's work, for bench/dib_bench.sh: loads a BMP, runs
// `resize W H` or `blur KIND` on it, saves the result as a 32-bit BMP and prints the time of
// the operation alone.
//   dib_bench resize in.bmp out.bmp 640 480
//   dib_bench blur in.bmp out.bmp 2
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/pictures/dib/dib.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s resize IN OUT W H | blur IN OUT KIND\n", argv[0]);
        return 2;
    }
    const std::string in(argv[2]), out(argv[3]);
    CDIB picture;
    if (!picture.Load(std::wstring(in.begin(), in.end()).c_str())) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!std::strcmp(argv[1], "resize") && argc >= 6) {
        picture.Resize(std::atoi(argv[4]), std::atoi(argv[5]));
    } else if (!std::strcmp(argv[1], "blur")) {
        picture.Blur(std::atoi(argv[4]));
    } else {
        std::fprintf(stderr, "unknown operation %s\n", argv[1]);
        return 2;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!picture.SaveBMP(std::wstring(out.begin(), out.end()).c_str())) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%s %.3f ms\n", argv[1], ms);
    return 0;
}
