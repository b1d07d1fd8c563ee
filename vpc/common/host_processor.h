// What the host's processor offers the virtual PC's bulk loops.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define MEMSIFT_HOST_AVX2 1
#endif

namespace vpc {

// GCC's and Clang's builtin: the runtime reads the processor (and whether
// the system saves its vector registers) once at start-up.
inline bool hostHasAvx2() {
#ifdef MEMSIFT_HOST_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace vpc
