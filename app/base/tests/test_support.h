// Shared by the base folder's tests: a drive letter mapped to a fresh folder of the test's
// settings root, and raw file helpers on the file-system side.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/settings.h"
#include "platform/kernel/drivetable.h"

namespace basetest {

// Drive X: is a fresh folder; `Native` gives the file-system path of a name inside it and
// `Win` its Windows path.
class DriveX : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "drivex";
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}}));
    }
    void TearDown() override {
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
        std::remove(plat::SettingsPath("drives.ini").c_str());
    }
    std::filesystem::path Native(const std::string& name) const { return root_ / name; }
    static std::wstring Win(const std::wstring& name) { return L"X:\\" + name; }
    static void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string ReadBytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::path root_;
};

}  // namespace basetest
