// comserver's own module state shared by its classes.
#pragma once

#include "platform/com/com.h"

// Live objects and server locks of comserver, for DllCanUnloadNow.
plat::ComModule* ComserverModule();
