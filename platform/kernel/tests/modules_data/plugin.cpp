// A test plug-in: exports by ordinal and by name, and a plain C symbol.
#include "platform/kernel/module.h"

namespace {
int g_initialised = 0;
}

int ModTestInit() { return ++g_initialised; }
int ModTestAdd(int a, int b) { return a + b; }
int ModTestHidden() { return 24; }
extern "C" int modtest_plain() { return 7; }
extern "C" int modtest_counter() { return g_initialised; }
// Loads a module as this plug-in would: a bare name is looked for beside the plug-in first.
// (Not a tail call: the loader sees its caller through the return address.)
HMODULE g_lastLoaded = nullptr;
HMODULE ModTestLoad(const char* name) {
    HMODULE module = LoadLibraryA(name);
    g_lastLoaded = module;
    return module;
}

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(2, ModTestInit),
    DVDSUITE_EXPORT(3, ModTestAdd),
    DVDSUITE_EXPORT_NONAME(24, ModTestHidden),
    DVDSUITE_EXPORT_AS(40, "ModTestCounter", modtest_counter),
    DVDSUITE_EXPORT(41, ModTestLoad));
