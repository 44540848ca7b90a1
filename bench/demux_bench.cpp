// Demultiplexing throughput: splits a program stream into its first video and audio streams
// and compares the rate with reading the same file straight through.
// Usage: demux_bench SOURCE.mpg OUTPUT_FOLDER
//        demux_bench once SOURCE.mpg OUTPUT_FOLDER   (one demultiplexing into bench.m2v,
//        bench.aud and bench.inf, nothing else: the whole process bench/demux_bench.sh times)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/text.h"
#include "vtsauthor/vtsauthor.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

int main(int argc, char** argv) {
    auto w = [](const std::string& s) { return plat::Utf8ToWide(s); };
    if (argc == 4 && std::string(argv[1]) == "once") {
        const std::string out = argv[3];
        std::wstring src = w(argv[2]), v = w(out + "/bench.m2v"), a = w(out + "/bench.aud"),
                     t = w(out + "/bench.inf");
        if (!DemultiplexFile(src.c_str(), v.c_str(), a.c_str(), 0, 0, t.c_str(), nullptr, nullptr)) {
            std::fprintf(stderr, "demultiplexing %s failed\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE.mpg OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1], out = argv[2];
    int fd = open(source.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror(source.c_str());
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    auto start = std::chrono::steady_clock::now();
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    close(fd);
    const double readSeconds = Seconds(start);

    // Reading and writing the same bytes once, flushed to disk: what any splitter must do.
    start = std::chrono::steady_clock::now();
    {
        int in = open(source.c_str(), O_RDONLY);
        int outFd = open((out + "/copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (ssize_t n; in >= 0 && outFd >= 0 && (n = read(in, buffer.data(), buffer.size())) > 0;)
            if (write(outFd, buffer.data(), n) != n) break;
        if (outFd >= 0) fsync(outFd), close(outFd);
        if (in >= 0) close(in);
        unlink((out + "/copy.bin").c_str());
    }
    const double copySeconds = Seconds(start);

    std::wstring src = w(source), v = w(out + "/bench.m2v"), a = w(out + "/bench.aud"),
                 t = w(out + "/bench.inf");
    start = std::chrono::steady_clock::now();
    int ok = DemultiplexFile(src.c_str(), v.c_str(), a.c_str(), 0, 0, t.c_str(), nullptr, nullptr);
    const double demuxSeconds = Seconds(start);
    const double mb = total / 1e6;
    std::printf(
        "file %.1f MB\nread          %.1f MB/s\ncopy+flush    %.1f MB/s\ndemux         %.1f MB/s (%s)\n"
        "demux/read    %.2f\ndemux/copy    %.2f\n",
        mb, mb / readSeconds, mb / copySeconds, mb / demuxSeconds, ok ? "ok" : "FAILED",
        readSeconds / demuxSeconds, copySeconds / demuxSeconds);
    return ok ? 0 : 1;
}
