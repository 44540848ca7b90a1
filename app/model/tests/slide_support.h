// Shared set-up of the slide-show and music-title tests: a temporary folder with the work
// folder, the TV standard, the item manager with a recording owner (the model's messages
// collected instead of shown) and pictures on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/base/private_profile.h"
#include "app/base/project_folders.h"
#include "app/model/tests/archive_writers.h"
#include "app/model/tests/recording_owner.h"
#include "app/model/tests/tool_support.h"
#include "app/model/titles.h"
#include "platform/com/com.h"

namespace slidetest {

namespace fs = std::filesystem;

using modeltest::Native;
using modeltest::W;
using modeltest::WriteToneWav;

class ModelFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    void SetUp() override {
        dir_ = modeltest::FreshTestFolder("model_slides_");
        fs::create_directories(dir_ / "work");
        manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, W(dir_ / "work")));
    }
    void TearDown() override {
        CDVDItemManager::DestroyInstance();
        if (!std::getenv("KEEP")) fs::remove_all(dir_);
    }
    // A filled picture saved as a 24-bit BMP.
    CString Picture(const std::string& name, int width, int height, COLORREF colour) {
        CDIB dib;
        dib.CreateFilled(width, height, colour);
        const fs::path p = dir_ / name;
        dib.SaveBMP24(W(p));
        return W(p);
    }
    // A 48 kHz 16-bit stereo WAV file of a quiet tone.
    CString Wave(const std::string& name, double seconds) {
        WriteToneWav(dir_ / name, static_cast<uint32_t>(seconds * 48000), 50, 1000);
        return W(dir_ / name);
    }
    // Files in the work folder whose names start with `prefix`.
    int WorkFiles(const std::string& prefix) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir_ / "work"))
            if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
        return n;
    }

    // The manager made anew with the same owner and settings, as for another project.
    void RemakeManager() { manager_ = modeltest::FreshManager(&owner_, manager_->GetSettings()); }
    // The authoring library's work folder under the work folder, made and given to the project
    // as the program's settings give it.
    CString AuthorWorkFolder() {
        fs::create_directories(dir_ / "work" / "AUTHOR_WORK");
        CProjectSettings s = manager_->GetSettings();
        s.authorWorkFolder = W(dir_ / "work") + L"\\AUTHOR_WORK";
        manager_->SetSettings(s);
        return s.authorWorkFolder;
    }
    // The messages the model has shown so far.
    std::vector<std::wstring> Messages() const { return owner_.Messages(); }
    // The project's TV standard, as the program sets it where the user switches systems.
    void SetStandard(CTVStandard tv) {
        CProjectSettings s = manager_->GetSettings();
        s.tvStandard = tv;
        manager_->SetSettings(s);
    }

    fs::path dir_;
    modeltest::RecordingOwner owner_;
    CDVDItemManager* manager_ = nullptr;
};

// The pixel at (x, y) counted from the top-left corner of a 640 × 480 picture.
inline DWORD PixelAt(const CDIB& dib, int x, int y) { return dib.GetPixel(x, dib.GetHeight() - 1 - y); }
inline bool Bright(DWORD p) { return (p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) > 200; }
// Within a few steps of a raw pixel value in every channel.
inline bool Near(DWORD p, DWORD want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 4) return false;
    return true;
}
inline bool Dark(DWORD p) { return (p & 0xFF) < 30 && ((p >> 8) & 0xFF) < 30 && ((p >> 16) & 0xFF) < 30; }

// A script value, "<none>" when the key is missing.
inline CString Get(const CPrivateProfile& p, const wchar_t* section, const wchar_t* key) {
    CString value;
    p.GetString(section, key, L"<none>", value);
    return value;
}

}  // namespace slidetest
