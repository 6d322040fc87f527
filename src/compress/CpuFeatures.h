#pragma once
// Run-time choice of loops compiled for BMI2. On x86-64 with GCC or clang, a hot loop is
// compiled twice, once as is and once with [[gnu::target("bmi2")]] (variable shifts and bit
// extraction in one instruction each), and the caller picks by HasBmi2().

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TORVAK_BMI2_VARIANTS 1
#endif

namespace torvak {

inline bool HasBmi2() {
#ifdef TORVAK_BMI2_VARIANTS
    static const bool has = __builtin_cpu_supports("bmi2");
    return has;
#else
    return false;
#endif
}

} // namespace torvak
