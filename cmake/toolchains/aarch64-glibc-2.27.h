// SPDX-License-Identifier: GPL-3.0-or-later
/* Force-included into every compilation of the portable aarch64 build
   (aarch64-linux-gnu.cmake), so that its binaries load on glibc 2.27 (the
   MOD Dwarf's). glibc 2.29 gave pow, exp and log new symbol versions whose
   functions differ from the 2.17 ones only in how they report errors (the
   old ones also go through the SVID error handling); within one C library
   both compute the same values. The references are bound to the 2.17
   versions, which every aarch64 glibc has. */
__asm__(".symver pow,pow@GLIBC_2.17");
__asm__(".symver exp,exp@GLIBC_2.17");
__asm__(".symver log,log@GLIBC_2.17");
