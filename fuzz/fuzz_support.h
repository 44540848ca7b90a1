// Shared by the fuzz targets: a private settings root and the input as a file, for the
// parsers that read from a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Points the settings root at a fresh temporary folder (once per process) and returns it.
const std::string& Root();
// Writes the input to one file under the root (the same name each call) and returns its path.
std::string WriteInput(const uint8_t* data, size_t size, const char* name);
// The same path as a wide Windows-style path.
std::wstring WideInput(const uint8_t* data, size_t size, const char* name);
// The input cut at each "FUZZ" into at most `parts` pieces (the last keeps the rest), for
// targets that read several files at once; missing pieces are empty.
std::vector<std::string> Split(const uint8_t* data, size_t size, size_t parts);

// For the targets that open movies: adds to libFuzzer's flags (from LLVMFuzzerInitialize,
// before they are read) the bounds a small file's probe and grab keep in a release build
// (256 MB, 2 s), widened for the sanitizers: no single allocation over 256 MB, at most
// 1 GB resident (the sanitizers' own shadow and quarantine included), 10 s an input. An
// input past one is a finding.
void BoundMovieRuns(int* argc, char*** argv);
// The file name a movie target writes its input under, the extension chosen by `pick`:
// ".mp4", ".mov", ".mkv" or ".avi".
const char* MovieName(uint8_t pick);

}  // namespace fuzz
