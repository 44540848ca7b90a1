// Registering a movie as the program does (see register_bench.sh), each step of the editor's
// and the wizard's way timed on its own in one process, over several rounds:
//   register_bench MOVIE [ROUNDS]
// Prints one line a step, "<step> <median ms> <min ms> <max ms>":
//   probe       the title's probe of the movie (length and picture size)
//   picture     the button's picture, the movie's first frame
//   streams     the check of the streams (what the build copies or encodes)
//   fieldorder  the measured field-order check (its first seconds decoded), which the adding
//               runs for a movie whose headers do not state the order (not for MPEG)
//   size        the disc-size estimate
//   moviedata   the movie's editing data (the wizard's preview and trim range)
//   preview     the wizard's preview graph on a hidden window
//   editor      the editor's whole adding of a movie title (AddMovieTitle)
//   wizard      the wizard page's adding of a row, without its preview graph (the title,
//               its editing data, the streams and the estimate)
// The media detectors are registered from COMSERVER (the environment) or the build's
// comserver.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/model/chapter_menu.h"
#include "app/model/item.h"
#include "app/model/model_owner.h"
#include "app/model/titles.h"
#include "app/movie/timeline/moviedat.h"
#include "app/pictures/dib/dib.h"
#include "encoder/api/field_order.h"
#include "platform/com/com.h"
#include "platform/gui/afx/afxole.h"
#include "platform/kernel/path.h"
#include "testing/server_call.h"

namespace {

// Hears the model's messages and answers them, without a window.
class QuietOwner : public IModelOwner {
public:
    int ShowMessage(const CString& text, UINT, ModelMessageBox) override
    {
        std::fprintf(stderr, "message: %ls\n", text.GetString());
        return IDOK;
    }
};

struct Step {
    const char* name;
    std::function<bool()> run;
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MOVIE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string movie = std::filesystem::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* server = testing_support::ServerModule(COMSERVER_PATH);
    if (FAILED(OleInitialize(nullptr)) || testing_support::CallServerExport(server, "DllRegisterServer") != S_OK) {
        std::fprintf(stderr, "the media detectors could not be registered\n");
        return 1;
    }
    const std::filesystem::path work = std::filesystem::temp_directory_path() / ("register_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    QuietOwner owner;
    CProjectSettings settings;
    settings.tvStandard = CTVStandard::NTSC;
    settings.workFolder = plat::ToWindowsPath(work.string()).c_str();
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, settings);
    const CString path(plat::ToWindowsPath(movie).c_str());

    CWnd window;
    window.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Bench", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr);

    std::vector<Step> steps = {
        {"probe", [&] { CDVDChapterMenu title(path); return title.m_edit.accepted != 0; }, {}},
        {"picture", [&] { CDIB picture; return picture.Load(path) != FALSE; }, {}},
        {"streams", [&] {
             CDVDChapterMenu title(path);
             return title.CheckStreams() != 0;
         }, {}},
        {"fieldorder", [&] { CFieldOrderChecker checker; return checker.CheckFieldorder(path, nullptr, nullptr) == 0; }, {}},
        {"size", [&] {
             static CDVDChapterMenu* title = nullptr;
             if (!title) {
                 title = new CDVDChapterMenu(path);
                 title->CheckStreams();
             }
             return title->GetEstimatedSize() > 0;
         }, {}},
        {"moviedata", [&] { CMovieDat dat; dat.SetSourceFile(path); return dat.m_duration > 0; }, {}},
        {"preview", [&] {
             CDVDChapterMenu title(path);
             title.CheckStreams();
             CMovieDat dat;
             dat.SetSourceFile(path);
             title.m_pMovieDat = &dat;
             const bool built = dat.BuildPreviewGraph(window.m_hWnd, window.m_hWnd, &title) != FALSE;
             dat.ClosePreview();
             title.m_pMovieDat = nullptr;
             return built;
         }, {}},
        {"editor", [&] {
             CDVDChapterMenu* title = manager->GetTitleRoot()->AddMovieTitle(path, FALSE, nullptr, nullptr);
             if (!title) return false;
             // Removing the button deletes the title with its work files.
             manager->GetTitleRoot()->RemoveButton(title);
             return true;
         }, {}},
        {"wizard", [&] {
             CDVDChapterMenu title(path);
             if (!title.m_edit.accepted) return false;
             CMovieDat dat;
             dat.SetSourceFile(path);
             title.CheckStreams();
             title.m_pMovieDat = &dat;
             title.UpdateSourceState();
             const bool sized = title.GetEstimatedSize() > 0;
             title.m_pMovieDat = nullptr;
             return sized;
         }, {}},
    };
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (Step& step : steps) {
            const auto start = std::chrono::steady_clock::now();
            const bool done = step.run();
            step.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!done) {
                std::fprintf(stderr, "%s failed\n", step.name);
                ok = false;
            }
        }
    }
    for (Step& step : steps) {
        std::sort(step.ms.begin(), step.ms.end());
        std::printf("%-11s %9.1f %9.1f %9.1f\n", step.name, step.ms[step.ms.size() / 2], step.ms.front(), step.ms.back());
    }
    window.DestroyWindow();
    CDVDItemManager::DestroyInstance();
    testing_support::CallServerExport(server, "DllUnregisterServer");
    OleUninitialize();
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
