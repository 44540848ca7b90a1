// The program's build-and-write of one movie project to an image file (see writer_bench.sh):
//   writer_bench SOURCE WORKDIR IMAGE
// A PAL project with the movie SOURCE under a root menu, built by the writer dialog as the
// start-writing page runs it (the project's encoders, vtsauthor, the recording library's
// image creation), headless. Prints "<seconds> <last message>"; exits 0 when the run ended with
// the build's success message and the image exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace {

CString Win(const std::string& native) { return CString(plat::ToWindowsPath(native).c_str()); }

class CHost : public CWnd {
public:
    BOOL CreateHost() {
        LPCWSTR cls = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE WORKDIR IMAGE\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1], work = argv[2], image = argv[3];
    std::filesystem::create_directories(work + "/project");
    std::filesystem::create_directories(work + "/work");
    plat::gui::SetModalIdleBound(1000);

    CWinApp app(L"authorstudio");
    app.SetRegistryKey(L"HALVERN");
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
        return 1;
    }
    settings->m_strWorkFolder = Win(work + "/work");
    settings->m_strProjectFolder = Win(work + "/project");
    settings->m_bImageFile = 1;
    settings->m_bAutoWriting = 0;
    settings->m_bDeleteAfterWriting = 0;
    settings->m_bShutDown = 0;
    CProjectSettings project;
    project.tvStandard = CTVStandard::PAL;
    project.workFolder = settings->m_strWorkFolder;
    project.authorWorkFolder = settings->GetAuthorWorkFolder(FALSE);
    CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, project);
    manager->m_strProjectFolder = settings->m_strProjectFolder;
    manager->m_strProjectName = L"bench";

    std::string last;
    CDVDWriterDialog::SetMessageHook([&](const CString& text, UINT type) {
        last = CStringA(text).GetString();
        std::fprintf(stderr, "message: %s\n", last.c_str());
        return type == MB_YESNOCANCEL || type == MB_YESNO ? IDYES : IDOK;
    });
    CHost host;
    CDVDWriterDialog* writer = new CDVDWriterDialog(nullptr);
    if (!host.CreateHost() || !writer->Create(&host)) return 1;
    writer->SetWindowPos(nullptr, 88, 81, 838, 171, SWP_NOZORDER);
    writer->ShowWindow(SW_SHOW);

    const auto start = std::chrono::steady_clock::now();
    if (!manager->GetTitleRoot()->AddMovieTitle(Win(source), TRUE, nullptr, nullptr)) {
        std::fprintf(stderr, "the movie could not be added\n");
        return 1;
    }
    manager->SetModified(TRUE);
    writer->SetImagePath(Win(image));
    writer->Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    CString done;
    done.LoadString(IDS_WRITER_BUILD_DONE);
    const bool ok = last == CStringA(done).GetString() && std::filesystem::exists(image);
    std::printf("%.2f %s\n", seconds, last.c_str());
    delete writer;
    host.DestroyWindow();
    CDVDItemManager::DestroyInstance();
    CSysSettings::ReleaseInstance();
    return ok ? 0 : 1;
}
