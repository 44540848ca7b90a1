// Test fixture of the container reader: a folder per test with its own copy of the test codec
// plug-in and the plug-in's call log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <deque>
#include <vector>

#include "components/comserver/plyx.h"
#include "components/comserver/plyx_internal.h"
#include "components/comserver/tests/test_pictures.h"
#include "components/comserver/tests/vgm2_writer.h"

class PlyxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        dir_ = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "plyx" / name;
        codecs_ = dir_ / "codecs";
        std::filesystem::create_directories(codecs_);
        std::filesystem::copy_file(UCF_TEST_CODEC, codecs_ / "libucftest.so",
                                   std::filesystem::copy_options::overwrite_existing);
        codecFolder_ = codecs_.string();
        log_ = (dir_ / "codec.log").string();
        setenv("UCFTEST_LOG", log_.c_str(), 1);
        unsetenv("UCFTEST_FAIL_OFF_MAIN");
    }
    void TearDown() override { unsetenv("UCFTEST_FAIL_OFF_MAIN"); }

    // Writes a file into the test's folder; its path.
    std::string Save(const std::string& name, const vgm2::Bytes& bytes) {
        std::string path = (dir_ / name).string();
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Opens `bytes` as a container; the parameter block stays valid for the test.
    int Open(const vgm2::Bytes& bytes, const std::string& name = "movie.vgm") {
        paths_.push_back(Save(name, bytes));
        params_ = PlyxContainerParams();
        params_.size = 32;
        params_.filePath = paths_.back().c_str();
        params_.codecFolder = codecFolder_.c_str();
        return PlyxOpenContainer(&params_);
    }

    // Opens a movie and creates a stream on it (both must succeed).
    PlyxStream* OpenStream(const vgm2::Movie& m) {
        EXPECT_EQ(Open(vgm2::MakeMovie(m)), kPlyxOk);
        PlyxStream* s = nullptr;
        EXPECT_EQ(PlyxCreateStream(&params_, &s), kPlyxOk);
        return s;
    }

    void CloseAll(PlyxStream* s) {
        if (s) {
            EXPECT_EQ(PlyxDestroyStream(&params_, s), kPlyxOk);
        }
        EXPECT_EQ(PlyxCloseContainer(&params_), kPlyxOk);
    }

    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::ifstream f(log_);
        for (std::string line; std::getline(f, line);) lines.push_back(line);
        return lines;
    }
    // The "frame ..." lines of the log.
    std::vector<std::string> FrameLog() {
        std::vector<std::string> lines;
        for (const auto& l : Log())
            if (l.rfind("frame ", 0) == 0) lines.push_back(l);
        return lines;
    }
    void ClearLog() { std::ofstream(log_, std::ios::trunc); }

    std::filesystem::path dir_, codecs_;
    std::string codecFolder_, log_;
    std::deque<std::string> paths_;
    PlyxContainerParams params_{};
};
