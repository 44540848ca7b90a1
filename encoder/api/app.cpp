// The library's application object. Loading the library runs the processor probe once, so
// every kernel installer finds the kernel-set code in place.
#include "encoder/common/cpu.h"

namespace {

class CQNTEncApp {
public:
    CQNTEncApp() { mpegenc::select_kernel_set(); }
};

CQNTEncApp theApp;

}  // namespace
