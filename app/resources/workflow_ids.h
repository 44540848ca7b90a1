// Resource numbers of the workflow folder: dialog templates, controls, strings and bitmaps.
#pragma once
