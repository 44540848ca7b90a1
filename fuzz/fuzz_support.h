// Shared by the fuzz targets: a private settings root and the input as a file, for the
// parsers that read from a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Points the settings root at a fresh temporary folder (once per process) and returns it.
const std::string& Root();
// Writes the input to one file under the root (the same name each call) and returns its path.
std::string WriteInput(const uint8_t* data, size_t size, const char* name);
// The same path as a wide Windows-style path.
std::wstring WideInput(const uint8_t* data, size_t size, const char* name);

}  // namespace fuzz
