// The skinned controls the dialogs of this folder are made of (bitmap and caption buttons,
// radio groups, statics and bitmap progress bars), from the program's control library.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
