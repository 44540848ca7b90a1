// The set-up both writer benchmarks share: the program's settings, encoders and recording
// library in this process, a project of one TV system, and the writer dialog as the
// start-writing page runs it, headless, with every question it asks answered yes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/frame/sys_settings.h"
#include "app/model/titles.h"
#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/resources/workflow_ids.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/kernel/path.h"
#include "testing/fixtures/recorder_session.h"

namespace writer_bench {

inline CString Win(const std::string& native) { return CString(plat::ToWindowsPath(native).c_str()); }

class CHost : public CWnd {
public:
    BOOL CreateHost() {
        LPCWSTR cls = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr);
    }
};

// Call Open once after the program object exists; the writer then builds the project
// `manager` holds into the image file. `last` is the writer's last message.
class Session {
public:
    bool Open(const std::string& work, CTVStandard tv, LPCWSTR projectName) {
        std::filesystem::create_directories(work + "/project");
        std::filesystem::create_directories(work + "/work");
        plat::gui::SetModalIdleBound(1000);
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
        InstallMenuEncoder();
        InstallTitleEncoder();
        CDVDWriterDialog::InstallCancelQuery();
        // A recorder without a medium: the output goes to the image file.
        fixtures::InstallRecorders(EMURECORDER_PLUGIN, "bench", {{"emu0", 'E', "medium = none\n"}});

        CSysSettings* settings = CSysSettings::GetInstance();
        if (!settings || !settings->m_pDriveManager) {
            std::fprintf(stderr, "the recording library did not open\n");
            return false;
        }
        settings->m_strWorkFolder = Win(work + "/work");
        settings->m_strProjectFolder = Win(work + "/project");
        settings->m_bImageFile = 1;
        settings->m_bAutoWriting = 0;
        settings->m_bDeleteAfterWriting = 0;
        settings->m_bShutDown = 0;
        CProjectSettings project;
        project.tvStandard = tv;
        project.workFolder = settings->m_strWorkFolder;
        project.authorWorkFolder = settings->GetAuthorWorkFolder(FALSE);
        manager = CDVDItemManager::GetInstance(nullptr, project);
        manager->m_strProjectFolder = settings->m_strProjectFolder;
        manager->m_strProjectName = projectName;

        CDVDWriterDialog::SetMessageHook([this](const CString& text, UINT type) {
            last = CStringA(text).GetString();
            std::fprintf(stderr, "message: %s\n", last.c_str());
            return type == MB_YESNOCANCEL || type == MB_YESNO ? IDYES : IDOK;
        });
        writer = new CDVDWriterDialog(nullptr);
        if (!host.CreateHost() || !writer->Create(&host)) return false;
        writer->SetWindowPos(nullptr, 88, 81, 838, 171, SWP_NOZORDER);
        writer->ShowWindow(SW_SHOW);
        return true;
    }

    // Adds the movie as a title (reading it, as a user's job starts) and builds and writes.
    bool AddAndWrite(const std::string& source, const std::string& image) {
        if (!manager->GetTitleRoot()->AddMovieTitle(Win(source), TRUE, nullptr, nullptr)) {
            std::fprintf(stderr, "the movie could not be added\n");
            return false;
        }
        manager->SetModified(TRUE);
        writer->SetImagePath(Win(image));
        writer->Run();
        return true;
    }

    // The run ended with the build's success message and the image is there.
    bool Succeeded(const std::string& image) const {
        CString done;
        done.LoadString(IDS_WRITER_BUILD_DONE);
        return last == CStringA(done).GetString() && std::filesystem::exists(image);
    }

    void Close() {
        delete writer;
        writer = nullptr;
        host.DestroyWindow();
        CDVDItemManager::DestroyInstance();
        CSysSettings::ReleaseInstance();
    }

    CDVDItemManager* manager = nullptr;
    std::string last;

private:
    CHost host;
    CDVDWriterDialog* writer = nullptr;
};

}  // namespace writer_bench
