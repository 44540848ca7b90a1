// Resource ids of authorstudio. Each sub-folder of the program keeps its ids in its own
// header (<folder>_ids.h beside this one) and this header gathers them.
#pragma once

#if __has_include("app/resources/base_ids.h")
#include "app/resources/base_ids.h"
#endif
#if __has_include("app/resources/pictures_ids.h")
#include "app/resources/pictures_ids.h"
#endif
#if __has_include("app/resources/ui_ids.h")
#include "app/resources/ui_ids.h"
#endif
#if __has_include("app/resources/dialogs_ids.h")
#include "app/resources/dialogs_ids.h"
#endif
#if __has_include("app/resources/frame_ids.h")
#include "app/resources/frame_ids.h"
#endif
#if __has_include("app/resources/model_ids.h")
#include "app/resources/model_ids.h"
#endif
#if __has_include("app/resources/movie_ids.h")
#include "app/resources/movie_ids.h"
#endif
#if __has_include("app/resources/workflow_ids.h")
#include "app/resources/workflow_ids.h"
#endif
#if __has_include("app/resources/capture_ids.h")
#include "app/resources/capture_ids.h"
#endif
#if __has_include("app/resources/editor_ids.h")
#include "app/resources/editor_ids.h"
#endif
#if __has_include("app/resources/wizard_ids.h")
#include "app/resources/wizard_ids.h"
#endif
#if __has_include("app/resources/main_ids.h")
#include "app/resources/main_ids.h"
#endif
