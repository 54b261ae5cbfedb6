#pragma once

#include <type_traits>

// Two channels as SIMD lanes (vector extensions of GCC and Clang), each lane doing exactly the
// arithmetic of one channel.
namespace lanes
{
using Floats = float __attribute__ ((vector_size (8)));
using FloatMask = int __attribute__ ((vector_size (8)));
using Doubles = double __attribute__ ((vector_size (16)));
using DoubleMask = long long __attribute__ ((vector_size (16)));

inline Floats splat (float x) noexcept { return Floats { x, x }; }
inline Doubles splat (double x) noexcept { return Doubles { x, x }; }

// std::abs: the sign bit cleared.
inline Doubles magnitude (Doubles x) noexcept
{
    return (Doubles) ((DoubleMask) x & ~(DoubleMask) splat (-0.0));
}

// padeClip per lane, its argument clamped to +-3 first, where the formula gives exactly +-1 as
// padeClip does beyond.
template <class V>
V padeClip (V x) noexcept
{
    using T = std::remove_cv_t<std::remove_reference_t<decltype (x[0])>>;
    x = x < splat (T (-3)) ? splat (T (-3)) : x;
    x = x > splat (T (3)) ? splat (T (3)) : x;
    const V x2 = x * x;
    return x * (splat (T (27)) + x2) / (splat (T (27)) + splat (T (9)) * x2);
}

// Lane by lane: a where the mask is set, b elsewhere, bit for bit.
inline Doubles select (DoubleMask m, Doubles a, Doubles b) noexcept
{
    return (Doubles) (((DoubleMask) a & m) | ((DoubleMask) b & ~m));
}
} // namespace lanes
