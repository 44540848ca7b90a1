// Pack scheduling and the navigation-pack pass.
#include "vtsauthor/mux/mux_run.h"

namespace vts::mux {

int SchedulePacks(MuxRun& run) {
    (void)run;
    // Interleaving is not available yet: every run stops here with the multiplexing error.
    return Fail(MUX_ERR_OTHER);
}

}  // namespace vts::mux
