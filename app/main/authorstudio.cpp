// authorstudio: the authoring program. The application object runs the start-up, the main
// window's modal loop and the clean-up.
#include "app/main/main_app.h"
#include "platform/gui/user/winuser.h"

namespace {
CVlDVDVer2App theApp;
}

int main(int argc, char** argv)
{
    const int code = AfxWinMain(argc, argv);
    plat::gui::ShutdownPresenter();
    return code;
}
