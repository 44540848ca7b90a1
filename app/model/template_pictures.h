// The picture lists of the template choosers: one 80 x 60 thumbnail per template of a list
// (its "IconMiddle.bmp") and one 100 x 75 picture per pattern of a menu template (its
// "Pattern<n>.bmp"), built from the templates' own files into image lists of 24-bit colour.
// Image i always belongs to template (or pattern) i: a picture that does not load takes a
// blank image, so the pictures after it keep their places. A picture of another size is
// scaled to the list's size.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/gui/comctl/commctrl.h"

class CTemplate;
class CTemplateManager;

constexpr int TEMPLATE_ICON_WIDTH = 80;
constexpr int TEMPLATE_ICON_HEIGHT = 60;
constexpr int TEMPLATE_PATTERN_WIDTH = 100;
constexpr int TEMPLATE_PATTERN_HEIGHT = 75;
// The colour of the blank image that stands for a picture that does not load.
constexpr COLORREF TEMPLATE_BLANK_COLOR = 0xFFFFFF;

// The thumbnail file of a template: its folder + "IconMiddle.bmp".
std::wstring GetTemplateIconPath(const CTemplate* tmpl);
// The picture of pattern `number` (from 1): folder + "Pattern" + number + ".bmp".
std::wstring GetPatternPicturePath(const CTemplate* tmpl, int number);

// A bitmap file loaded as a device-independent section and brought to width x height; null
// when the file does not load as a bitmap.
HBITMAP LoadTemplatePicture(const std::wstring& path, int width, int height);

// Empties `list` (made, 80 x 60 and 24-bit, when null) and adds the thumbnail of every
// template of `manager` in list order. Returns the list (null only when it could not be made).
HIMAGELIST BuildTemplateImageList(HIMAGELIST list, const CTemplateManager* manager);
// The same for the pattern pictures 1 to Pattern_num of a menu template, 100 x 75; a template
// of another type (or none) leaves the list empty.
HIMAGELIST BuildPatternImageList(HIMAGELIST list, const CTemplate* tmpl);
