// One whole job, a movie file to a finished DVD-Video disc image, the way the program does it
// (see whole_job_bench.sh):
//   whole_job_bench SOURCE WORKDIR IMAGE [--mpeg-audio]
// An NTSC project holding the movie SOURCE as its one movie title (under the root menu every
// project has) is built by the writer dialog as the start-writing page runs it: the project
// model prepares the title's streams with the program's encoders, vtsauthor authors VIDEO_TS
// and the recording library writes the volume to the image file, headless, in this process.
// Prints "<seconds> <encode> <author> <write> <last message>" (the whole run and its three
// stages in seconds: everything before authoring, the authoring library's call, everything
// after it); exits 0 when the run ended with the build's success message and the image
// exists. The VIDEO_TS folder stays in WORKDIR for the caller to inspect. The sound goes to the
// disc as LPCM, the project's default, or with --mpeg-audio as MPEG-1 Layer II (the project's
// other choice).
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

using Clock = std::chrono::steady_clock;

Clock::time_point g_authorStart, g_authorEnd;

CString Win(const std::string& native) { return CString(plat::ToWindowsPath(native).c_str()); }

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The library's authoring entry, timed: the writer calls it once per run.
int TimedAuthoring(LPCWSTR script, AuthoringProgressProc progress, LONG_PTR user) {
    g_authorStart = Clock::now();
    const int result = AuthoringDVDFiles(script, progress, user);
    g_authorEnd = Clock::now();
    return result;
}

class CHost : public CWnd {
public:
    BOOL CreateHost() {
        LPCWSTR cls = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool mpegAudio = argc == 5 && std::string(argv[4]) == "--mpeg-audio";
    if (argc < 4 || (argc == 5 && !mpegAudio) || argc > 5) {
        std::fprintf(stderr, "usage: %s SOURCE WORKDIR IMAGE [--mpeg-audio]\n", argv[0]);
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
    CDVDWriterDialog::SetAuthorFunction(&TimedAuthoring);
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
    project.tvStandard = CTVStandard::NTSC;
    project.workFolder = settings->m_strWorkFolder;
    project.authorWorkFolder = settings->GetAuthorWorkFolder(FALSE);
    CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, project);
    manager->m_strProjectFolder = settings->m_strProjectFolder;
    manager->m_strProjectName = L"wholejob";
    if (mpegAudio) manager->SetUseMpegAudio(TRUE);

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

    // The clock starts where a user's job does: adding the movie reads it (its length, its
    // field order), then the writing page builds and writes the project.
    const auto start = Clock::now();
    if (!manager->GetTitleRoot()->AddMovieTitle(Win(source), TRUE, nullptr, nullptr)) {
        std::fprintf(stderr, "the movie could not be added\n");
        return 1;
    }
    manager->SetModified(TRUE);
    writer->SetImagePath(Win(image));
    writer->Run();
    const auto end = Clock::now();

    CString done;
    done.LoadString(IDS_WRITER_BUILD_DONE);
    const bool authored = g_authorEnd > g_authorStart;
    const bool ok = authored && last == CStringA(done).GetString() && std::filesystem::exists(image);
    std::printf("%.2f %.2f %.2f %.2f %s\n", Seconds(start, end), authored ? Seconds(start, g_authorStart) : 0.0,
                authored ? Seconds(g_authorStart, g_authorEnd) : 0.0, authored ? Seconds(g_authorEnd, end) : 0.0,
                last.c_str());
    delete writer;
    host.DestroyWindow();
    CDVDItemManager::DestroyInstance();
    CSysSettings::ReleaseInstance();
    return ok ? 0 : 1;
}
