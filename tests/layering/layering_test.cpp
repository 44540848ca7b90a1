// The libraries stand on their own: a program built against one public header and its
// library alone links and runs, and every shared library and plug-in in the build's bin
// folder loads with all its symbols bound in a process that links nothing of the suite.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status; -1 when killed, timed out or not started
    std::string output;
};

// Runs `argv` with LD_BIND_NOW and the `environment` entries ("NAME=value") set, stdout and
// stderr captured, for at most `seconds`.
Outcome RunBound(const std::vector<std::string>& argv, int seconds,
                 const std::vector<std::string>& environment = {}) {
    Outcome run;
    int pipefd[2];
    if (pipe(pipefd) != 0) return run;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return run;
    }
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        setenv("LD_BIND_NOW", "1", 1);
        for (const std::string& e : environment) {
            const size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = read(pipefd[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    // Once the child has closed its output it still gets no more than the time left to end.
    int status = 0;
    while (!timedOut && waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) timedOut = true;
        else usleep(2000);
    }
    if (timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.output += "\n(no end within " + std::to_string(seconds) + " s)";
        return run;
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// What a file's ELF headers say: whether it is a shared object (not an executable, which
// carries a program interpreter) and the libraries it names as needed.
struct ElfFacts {
    bool elf = false;
    bool sharedObject = false;
    std::vector<std::string> needed;
};

// Reads `size` bytes at `offset`; empty when the file is shorter.
std::string ReadAt(std::ifstream& in, uint64_t offset, uint64_t size) {
    std::string bytes(size, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::string();
    return bytes;
}

ElfFacts ReadElf(const fs::path& path) {
    ElfFacts facts;
    std::ifstream in(path, std::ios::binary);
    const std::string header = ReadAt(in, 0, sizeof(Elf64_Ehdr));
    if (header.empty() || std::memcmp(header.data(), ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != ELFCLASS64)
        return facts;
    facts.elf = true;
    Elf64_Ehdr eh;
    std::memcpy(&eh, header.data(), sizeof eh);
    std::vector<Elf64_Phdr> phdrs;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        const std::string bytes = ReadAt(in, eh.e_phoff + uint64_t(i) * eh.e_phentsize, sizeof(Elf64_Phdr));
        if (bytes.empty()) return facts;
        Elf64_Phdr ph;
        std::memcpy(&ph, bytes.data(), sizeof ph);
        phdrs.push_back(ph);
    }
    bool interpreter = false;
    const Elf64_Phdr* dynamic = nullptr;
    for (const Elf64_Phdr& ph : phdrs) {
        if (ph.p_type == PT_INTERP) interpreter = true;
        if (ph.p_type == PT_DYNAMIC) dynamic = &ph;
    }
    facts.sharedObject = eh.e_type == ET_DYN && !interpreter;
    if (!dynamic) return facts;
    // The string table is given by address: its file offset comes from the load segments.
    auto offsetOf = [&](uint64_t address) -> uint64_t {
        for (const Elf64_Phdr& ph : phdrs)
            if (ph.p_type == PT_LOAD && address >= ph.p_vaddr && address < ph.p_vaddr + ph.p_filesz)
                return address - ph.p_vaddr + ph.p_offset;
        return UINT64_MAX;
    };
    const std::string entries = ReadAt(in, dynamic->p_offset, dynamic->p_filesz);
    std::vector<uint64_t> neededAt;
    uint64_t strtab = UINT64_MAX, strsz = 0;
    for (size_t at = 0; at + sizeof(Elf64_Dyn) <= entries.size(); at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d;
        std::memcpy(&d, entries.data() + at, sizeof d);
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_NEEDED) neededAt.push_back(d.d_un.d_val);
        if (d.d_tag == DT_STRTAB) strtab = offsetOf(d.d_un.d_ptr);
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
    }
    if (strtab == UINT64_MAX) return facts;
    const std::string strings = ReadAt(in, strtab, strsz);
    for (uint64_t name : neededAt)
        if (name < strings.size()) facts.needed.emplace_back(strings.c_str() + name);
    return facts;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty()) out.push_back(item);
    return out;
}

const fs::path kBin = LAYERING_BIN_DIR;

// The bare loader's environment. Under the address sanitizer its leak check stays off: the
// check is about loading, and the leak checker misreads the thread-local storage of modules
// loaded at run time in some of them (it stops with a fault of its own at exit).
std::vector<std::string> LoaderEnvironment() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0"};
}

TEST(PublicHeaders, ProgramAgainstOneHeaderAndItsLibraryLinksAndRuns) {
    struct Case {
        const char* program;
        const char* library;
    };
    const Case cases[] = {
        {LAYERING_PROBE_ENCODER, "libmpegencoder.so"},
        {LAYERING_PROBE_VTSAUTHOR, "libvtsauthor.so"},
        {LAYERING_PROBE_BURNENGINE, "libburnengine.so"},
        {LAYERING_PROBE_CDDB, "libcddbclient.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const ElfFacts facts = ReadElf(c.program);
        ASSERT_TRUE(facts.elf);
        // Of the suite's modules (those in the bin folder), the program needs its library only.
        std::set<std::string> ours;
        for (const std::string& lib : facts.needed)
            if (fs::exists(kBin / lib)) ours.insert(lib);
        EXPECT_EQ(ours, std::set<std::string>{c.library});
        const Outcome run = RunBound({c.program}, 60);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(": ok"), std::string::npos) << run.output;
    }
}

TEST(BareLoading, EveryLibraryAndPlugInOfTheBinFolderLoads) {
    std::vector<fs::path> modules;
    for (const fs::directory_entry& e : fs::directory_iterator(kBin))
        if (e.is_regular_file() && ReadElf(e.path()).sharedObject) modules.push_back(e.path());
    std::set<std::string> names;
    for (const fs::path& m : modules) names.insert(m.filename().string());
    for (const std::string& deliverable : Split(LAYERING_DELIVERABLES, ':'))
        EXPECT_TRUE(names.count(deliverable)) << deliverable << " is not in " << kBin;

    std::string failures;
    for (const fs::path& m : modules) {
        const Outcome run = RunBound({LAYERING_LOADER, m.string()}, 60, LoaderEnvironment());
        if (run.status != 0) failures += m.filename().string() + ": " + run.output + "\n";
    }
    EXPECT_EQ(failures, "");
}

// The loader itself reports what it cannot load, so a pass above means the modules loaded.
TEST(BareLoading, LoaderReportsAModuleThatDoesNotLoad) {
    const fs::path broken = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "broken.so";
    std::ofstream(broken) << "not a shared object";
    const Outcome garbage = RunBound({LAYERING_LOADER, broken.string()}, 60, LoaderEnvironment());
    EXPECT_EQ(garbage.status, 1);
    EXPECT_NE(garbage.output.find("broken.so"), std::string::npos) << garbage.output;
    const Outcome unresolved = RunBound({LAYERING_LOADER, LAYERING_UNRESOLVED_MODULE}, 60, LoaderEnvironment());
    EXPECT_EQ(unresolved.status, 1);
    EXPECT_NE(unresolved.output.find("undefined symbol"), std::string::npos) << unresolved.output;
}

}  // namespace
