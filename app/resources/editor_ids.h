// Resource numbers of the editor folder: dialog templates, controls, strings and bitmaps.
#pragma once
