#include "app/ui/slide_list_ctrl.h"
