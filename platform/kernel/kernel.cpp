// plat_kernel: the areas add their sources through files.cmake, modules.cmake and sync.cmake.
