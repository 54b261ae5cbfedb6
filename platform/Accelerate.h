// Portable stand-in for the vDSP vector routines the engine uses (single precision, strided).
#pragma once

#include <cstddef>

// Unsigned element count; N of 0 runs no iterations.
typedef unsigned long vDSP_Length;
// Signed step in elements between successive values, so a negative stride walks backward.
typedef long vDSP_Stride;

namespace corvex_vdsp_detail
{
// True only when every stride is 1, which lets callers use plain indexing.
inline bool unitStrides (vDSP_Stride a, vDSP_Stride c) noexcept { return a == 1 && c == 1; }
inline bool unitStrides (vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) noexcept { return a == 1 && b == 1 && c == 1; }
} // namespace corvex_vdsp_detail

// C[n] = A[n] + B[n]
inline void vDSP_vadd (const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB,
                       float* C, vDSP_Stride IC, vDSP_Length N) noexcept
{
    if (corvex_vdsp_detail::unitStrides (IA, IB, IC))
    {
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = A[n] + B[n];
        return;
    }

    // Example: IA=2, IB=1, IC=1, N=3 writes A[0]+B[0], A[2]+B[1], A[4]+B[2] into C[0], C[1], C[2].
    for (vDSP_Length n = 0; n < N; ++n, A += IA, B += IB, C += IC)
        *C = *A + *B;
}

// C[n] = A[n] - B[n]; note the subtrahend B comes first.
inline void vDSP_vsub (const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA,
                       float* C, vDSP_Stride IC, vDSP_Length N) noexcept
{
    // Arguments arrive in swapped order, so vDSP_vsub(x,1,y,1,z,1,N) gives z[n] = y[n] - x[n].
    if (corvex_vdsp_detail::unitStrides (IA, IB, IC))
    {
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = A[n] - B[n];
        return;
    }

    for (vDSP_Length n = 0; n < N; ++n, A += IA, B += IB, C += IC)
        *C = *A - *B;
}

// C[n] = A[n] * B[n]
inline void vDSP_vmul (const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB,
                       float* C, vDSP_Stride IC, vDSP_Length N) noexcept
{
    if (corvex_vdsp_detail::unitStrides (IA, IB, IC))
    {
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = A[n] * B[n];
        return;
    }

    for (vDSP_Length n = 0; n < N; ++n, A += IA, B += IB, C += IC)
        *C = *A * *B;
}

// C[n] = A[n] + *B
inline void vDSP_vsadd (const float* A, vDSP_Stride IA, const float* B,
                        float* C, vDSP_Stride IC, vDSP_Length N) noexcept
{
    // The scalar is read once before the loop, so it stays fixed even if C overlaps the memory B
    // points to.
    const float b = *B;

    if (corvex_vdsp_detail::unitStrides (IA, IC))
    {
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = A[n] + b;
        return;
    }

    for (vDSP_Length n = 0; n < N; ++n, A += IA, C += IC)
        *C = *A + b;
}

// C[n] = A[n] * *B
inline void vDSP_vsmul (const float* A, vDSP_Stride IA, const float* B,
                        float* C, vDSP_Stride IC, vDSP_Length N) noexcept
{
    const float b = *B;

    if (corvex_vdsp_detail::unitStrides (IA, IC))
    {
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = A[n] * b;
        return;
    }

    for (vDSP_Length n = 0; n < N; ++n, A += IA, C += IC)
        *C = *A * b;
}

// C[n] = A[n] limited to [*B, *D]
inline void vDSP_vclip (const float* A, vDSP_Stride IA, const float* B, const float* D,
                        float* C, vDSP_Stride IC, vDSP_Length N) noexcept
{
    // Both bounds are read once before the loop, so writing C cannot change them partway through.
    const float low = *B;
    const float high = *D;

    if (corvex_vdsp_detail::unitStrides (IA, IC))
    {
        for (vDSP_Length n = 0; n < N; ++n)
        {
            const float a = A[n];
            // Example with low -1 and high 1: 1.5 becomes 1, -3 becomes -1 and 0.2 stays. A NaN
            // fails both comparisons and passes through unchanged.
            C[n] = a < low ? low : (a > high ? high : a);
        }
        return;
    }

    for (vDSP_Length n = 0; n < N; ++n, A += IA, C += IC)
    {
        const float a = *A;
        *C = a < low ? low : (a > high ? high : a);
    }
}

// C[n] = 0
inline void vDSP_vclr (float* C, vDSP_Stride IC, vDSP_Length N) noexcept
{
    // Only the output stride matters here; an IC of 1 takes the indexed loop.
    if (IC == 1)
    {
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = 0.0f;
        return;
    }

    for (vDSP_Length n = 0; n < N; ++n, C += IC)
        *C = 0.0f;
}
