// Shared by the writer's tests: the application object, the settings and the drive manager
// on the recording-library stand-in (from the frame's tests), a project of the item manager
// in a folder of the test root, the writer's messages recorded in place of the message box,
// and the hooks put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame/tests/frame_test_support.h"
#include "app/model/item.h"
#include "app/resources/frame_ids.h"
#include "app/workflow/dvd_writer_dialog.h"

namespace writertest {

using namespace frametest;
using dlgtest::ClickItem;
using dlgtest::SaveWindow;
namespace fs = std::filesystem;

// A top-level window standing in for the main window that hosts the pages.
class CHost : public CWnd {
public:
    BOOL CreateHost(int width = 1024, int height = 768) {
        LPCWSTR cls = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
    }
};

inline std::string Narrow(const CString& text) { return CStringA(text).GetString(); }

// Work folders a build refuses, with the message each is refused with: none set, and one under
// a plain file (made in `base`) that can never be made.
struct UnusableWorkFolder {
    const char* name;
    CString folder;
    UINT message;
};
inline std::vector<UnusableWorkFolder> UnusableWorkFolders(const std::string& base) {
    std::ofstream(base + "/plain-file") << "not a folder";
    return {{"none set", CString(), IDS_FRAME_WORK_NOT_SET},
            {"under a file", Win(base + "/plain-file/work"), IDS_FRAME_WORK_NOT_FOUND}};
}

inline CString Text(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

class WriterTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (UsesStandIn()) {
            StandIn().script.drives = {Drive(4)};
            StandIn().script.disc.freeBlocks = 2000000;
        }
        base_ = Root() + "/writer-" + std::to_string(++serial_);
        fs::create_directories(base_ + "/project");
        fs::create_directories(base_ + "/work");
        messages_.clear();
        answers_.clear();
        CDVDWriterDialog::SetMessageHook([this](const CString& text, UINT type) {
            messages_.push_back(Narrow(text));
            types_.push_back(type);
            if (!answers_.empty()) {
                const int answer = answers_.front();
                answers_.erase(answers_.begin());
                return answer;
            }
            return type == MB_YESNOCANCEL || type == MB_YESNO ? IDYES : IDOK;
        });
        CDVDWriterDialog::SetShutDownHandler([this](int flags) { shutDowns_.push_back(flags); });
        CDVDWriterDialog::SetSaveAsChooser([](const CString&, CString&, CString&) { return FALSE; });
    }
    void TearDown() override {
        CDVDWriterDialog::SetMessageHook(nullptr);
        CDVDWriterDialog::SetShutDownHandler(nullptr);
        CDVDWriterDialog::SetSaveAsChooser(nullptr);
        CDVDWriterDialog::SetDiskSpaceSource(nullptr);
        CDVDWriterDialog::SetAuthorFunction(nullptr);
        CDVDItemManager::DestroyInstance();
        FrameTest::TearDown();
    }

    // The settings (and with them the drive manager) with the test's work folder, and a fresh
    // project in the test's project folder.
    CSysSettings* OpenSettings() {
        CSysSettings* s = CSysSettings::GetInstance();
        if (!s) return nullptr;
        s->m_strWorkFolder = Win(base_ + "/work");
        s->m_strProjectFolder = Win(base_ + "/project");
        CProjectSettings project;
        project.tvStandard = CTVStandard::PAL;
        project.workFolder = s->m_strWorkFolder;
        project.authorWorkFolder = s->GetAuthorWorkFolder(FALSE);
        CDVDItemManager::DestroyInstance();
        CDVDItemManager* m = CDVDItemManager::GetInstance(nullptr, project);
        m->m_strProjectFolder = Win(base_ + "/project");
        m->m_strProjectName = L"disc";
        return s;
    }

    std::string base_;
    std::vector<std::string> messages_;
    std::vector<UINT> types_;
    std::vector<int> answers_;
    std::vector<int> shutDowns_;
    static inline int serial_ = 0;
};

}  // namespace writertest
