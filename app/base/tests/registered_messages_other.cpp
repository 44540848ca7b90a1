// A second source file that includes the registered messages, as another module of the
// program would; it reports the numbers its own variables received.
#include <vector>

#include "app/base/registered_messages.h"

std::vector<UINT> NumbersSeenByOtherModule() {
    return {
#define APP_LIST_NUMBER(var, name) var,
        APP_REGISTERED_MESSAGES(APP_LIST_NUMBER)
#undef APP_LIST_NUMBER
    };
}
