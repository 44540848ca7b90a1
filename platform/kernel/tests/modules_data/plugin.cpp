// A test plug-in: exports by ordinal and by name, and a plain C symbol.
#include "platform/kernel/module_descriptor.h"

namespace {
int g_initialised = 0;
}

int ModTestInit() { return ++g_initialised; }
int ModTestAdd(int a, int b) { return a + b; }
int ModTestHidden() { return 24; }
extern "C" int modtest_plain() { return 7; }
extern "C" int modtest_counter() { return g_initialised; }

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(2, ModTestInit),
    DVDSUITE_EXPORT(3, ModTestAdd),
    DVDSUITE_EXPORT_NONAME(24, ModTestHidden),
    DVDSUITE_EXPORT_AS(40, "ModTestCounter", modtest_counter));
