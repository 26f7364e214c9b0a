/* Takes the place of libdeflate's x86 CPU probe in the benchmark's
 * "dispatch, plain path" variant: the probe reports no feature at all, so
 * the dispatching build runs its portable code, as on a processor without
 * BMI2, AVX2 or SSE2. */
volatile unsigned int libdeflate_x86_cpu_features = 0;

void libdeflate_init_x86_cpu_features(void) {
  libdeflate_x86_cpu_features = 0x80000000u; /* known, none present */
}
