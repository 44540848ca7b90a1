// Tests of plat_kernel live beside this file, one source per area.
