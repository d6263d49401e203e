// libFuzzer's entry: the build compiles this once per target with
// VORKELT_FUZZ_ENTRY set to the target's function.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return VORKELT_FUZZ_ENTRY(data, size); }
