// Shared by the frame folder's tests: the application object under the profile key the
// program uses, documents and temporary folders inside the test root, the drive managers
// bound to the recording-library stand-in, and the message boxes shown meanwhile.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "app/dialogs/tests/dialogs_test_support.h"
#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/frame/tests/standin_burn.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/kernel/path.h"
#include "platform/registry/registry.h"

// Readable CStrings in test failures.
inline void PrintTo(const CString& text, std::ostream* os) {
    *os << '"' << CStringA(text).GetString() << '"';
}

namespace frametest {

inline std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

inline CString Win(const std::string& native) {
    return CString(plat::ToWindowsPath(native).c_str());
}

#ifndef FRAME_STANDIN_LIBRARY
#define FRAME_STANDIN_LIBRARY ""
#endif

// The stand-in library's state, shared with the managers that load it.
inline StandInState& StandIn() {
    static StandInState* state = [] {
        HMODULE module = ::LoadLibraryA(FRAME_STANDIN_LIBRARY);
        auto get = reinterpret_cast<StandInStateFunc>(::GetProcAddress(module, "StandInStateOf"));
        return get ? get() : nullptr;
    }();
    return *state;
}

class FrameTest : public dlgtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        docs_ = Root() + "/docs-" + std::to_string(++serial_);
        temp_ = Root() + "/temp-" + std::to_string(serial_);
        std::filesystem::create_directories(docs_);
        std::filesystem::create_directories(temp_);
        setenv("XDG_DOCUMENTS_DIR", docs_.c_str(), 1);
        setenv("TMPDIR", temp_.c_str(), 1);
        // Every test starts from an empty profile.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HALVERN");
        app_ = std::make_unique<CWinApp>(L"authorstudio");
        app_->SetRegistryKey(L"HALVERN");
        if (UsesStandIn()) {
            CDriveManager::SetLibraryName(CString(FRAME_STANDIN_LIBRARY));
            StandIn() = StandInState();
        }
        plat::gui::ClearMessageBoxLog();
    }
    void TearDown() override {
        CSysSettings::ReleaseInstance();
        CDriveManager::Release();
        CDriveManagerRom::Release();
        CDriveManager::SetLibraryName(nullptr);
        CDriveManager::SetEventObserver(nullptr);
        app_.reset();
        DialogTest::TearDown();
    }
    // FALSE: the managers load the real library from the program's folder.
    virtual bool UsesStandIn() const { return true; }
    static StandInDrive Drive(LONG letter, DWORD flags = 0x3C0, const char* product = "PRODUCT") {
        StandInDrive d;
        d.letter = letter;
        d.flags = flags;
        d.product = product;
        return d;
    }

    std::unique_ptr<CWinApp> app_;
    std::string docs_, temp_;
    static inline int serial_ = 0;
};

}  // namespace frametest
