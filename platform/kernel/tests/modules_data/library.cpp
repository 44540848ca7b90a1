// A test shared library ("modtestlib.dll").
#include "platform/kernel/module_descriptor.h"

int LibTwice(int a) { return 2 * a; }

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, LibTwice));
