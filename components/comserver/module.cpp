// The server's count of live objects and locks, shared by its classes.
#include "components/comserver/comserver.h"

namespace {
plat::ComModule g_module;
}  // namespace

plat::ComModule* ComserverModule() { return &g_module; }
