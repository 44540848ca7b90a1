// Resource numbers of the wizard folder: dialog templates, controls, strings and bitmaps.
#pragma once
