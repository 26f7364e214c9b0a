/* Forced ahead of every libdeflate source of a build without run-time CPU
 * dispatch: with the target attribute reported missing, libdeflate compiles
 * only its portable code, and neither the CPU probe nor the BMI2 and AVX2
 * copies of the decompressor and of Adler-32 are linked. Its x86 headers are
 * kept out too: with nothing to choose from they would still route every
 * call through a writable pointer that picks the portable code on its first
 * use, and those pointers alone would make the image carry a data section. */
#include "common_defs.h"
#undef COMPILER_SUPPORTS_TARGET_FUNCTION_ATTRIBUTE
#define COMPILER_SUPPORTS_TARGET_FUNCTION_ATTRIBUTE 0
#define LIB_X86_ADLER32_IMPL_H
#define LIB_X86_DECOMPRESS_IMPL_H
