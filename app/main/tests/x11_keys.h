// Keys of the virtual display for letters its keyboard lacks.
#pragma once

#include <string>

namespace e2e {

// Binds every letter of the UTF-8 `text` that no key of `display` carries to a free key, for
// as long as the display runs. xdotool would map such a letter for the moment and map the key
// back at once, and a program that reads the keyboard map after that (a loaded machine) gets
// no letter; a key bound beforehand is read like any other. False when the display cannot be
// opened or no free key is left.
bool BindLettersForGood(const std::string& display, const std::string& text);

}  // namespace e2e
