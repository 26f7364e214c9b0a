/* Forced ahead of every libdeflate source of a build without run-time CPU
 * dispatch: with the target attribute reported missing, libdeflate compiles
 * only its portable code, and neither the CPU probe nor the BMI2 and AVX2
 * copies of the decompressor and of Adler-32 are linked. */
#include "common_defs.h"
#undef COMPILER_SUPPORTS_TARGET_FUNCTION_ATTRIBUTE
#define COMPILER_SUPPORTS_TARGET_FUNCTION_ATTRIBUTE 0
