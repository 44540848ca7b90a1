// Thumbnails of a folder of movies as the file list makes them (see thumbnail_bench.sh):
//   thumbnail_bench direct FOLDER   LoadVideoThumbnail on each .mpg, one after another
//   thumbnail_bench list FOLDER     a headless file list over the folder, from SetFolder until
//                                   the worker has given every row its image
// Prints "<files> <milliseconds> <thumbnails made>". The media detector is registered from
// COMSERVER (the environment) or the build's comserver.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/file_list_ctrl.h"
#include "platform/com/com.h"
#include "platform/gui/afx/afxole.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"
#include "testing/server_call.h"

namespace {

double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s direct|list FOLDER\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], folder = argv[2];
    const char* server = testing_support::ServerModule(COMSERVER_PATH);
    if (FAILED(OleInitialize(nullptr)) || testing_support::CallServerExport(server, "DllRegisterServer") != S_OK) {
        std::fprintf(stderr, "the media detector could not be registered\n");
        return 1;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".mpg")
            files.push_back(entry.path().string());
    int made = 0;
    double ms = 0;
    if (mode == "direct") {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& file : files) {
            const CString path(plat::ToWindowsPath(file).c_str());
            if (HBITMAP bitmap = LoadVideoThumbnail(path, nullptr)) {
                ++made;
                ::DeleteObject(bitmap);
            }
        }
        ms = Ms(start);
    } else {
        CWnd parent;
        parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Bench", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                        nullptr);
        CFileListCtrl list;
        HWND h = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 300, 380, parent.m_hWnd,
                                 nullptr, nullptr, nullptr);
        list.SubclassWindow(h);
        const auto start = std::chrono::steady_clock::now();
        list.SetFolder(CString(plat::ToWindowsPath(folder).c_str()));
        const int rows = list.GetItemCount();
        for (;;) {
            plat::gui::test::PumpFor(5);
            int done = 0;
            for (int i = 0; i < rows; ++i) {
                LVITEMW item{};
                item.mask = LVIF_IMAGE;
                item.iItem = i;
                list.GetItem(&item);
                done += item.iImage != kFileListImageLoading;
                made += item.iImage >= list.m_nFixedImages ? 1 : 0;
            }
            if (done == rows || Ms(start) > 600000)
                break;
            made = 0;
        }
        ms = Ms(start);
        list.StopWorker();
        list.DestroyWindow();
        parent.DestroyWindow();
    }
    std::printf("%zu %.1f %d\n", files.size(), ms, made);
    testing_support::CallServerExport(server, "DllUnregisterServer");
    OleUninitialize();
    return made == static_cast<int>(files.size()) ? 0 : 1;
}
