/*
 * Checks the vDSP routines declared in Accelerate.h (vadd, vmul, vsub, vsadd, vsmul, vclip, vclr)
 * against plain per-element loops, over zero and one-element lengths, odd lengths, non-unit and
 * negative strides, and in-place calls. StridedBuffer lays a strided vector into a padded buffer
 * filled with a sentinel and puts seeded pseudo-random values at the strided positions. Each test
 * computes the expected values from a reference lambda before the call and presets the output's
 * strided elements to the sentinel. expectOutput then requires exact equality at every strided
 * element and the sentinel everywhere else, so any write into a gap or the padding fails.
 */
#include "Accelerate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The fill never produces this value, since it lies in [-4, 4), so a gap element that differs from
// it was written by the routine.
constexpr float kSentinel = -12345.0f;

// A strided view into a padded buffer; negative strides start at the far end, as the routines expect.
struct StridedBuffer
{
    // The buffer spans n times |stride| elements plus 8 elements of padding past the end, which
    // expectOutput also checks; with n = 0 it is just those 8 sentinels.
    StridedBuffer (vDSP_Length n, vDSP_Stride s, unsigned seed)
        : length (n), stride (s), data (n * (vDSP_Length) std::labs (s) + 8, kSentinel)
    {
        unsigned state = seed;
        for (vDSP_Length i = 0; i < length; ++i)
        {
            // A linear congruential step, wrapping modulo 2^32, so each seed gives the same values
            // on every run and different seeds give different operands.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 give [0, 1), which is then scaled and shifted to
            // [-4, 4).
            at (i) = (float) (state >> 8) / (float) (1u << 24) * 8.0f - 4.0f;
        }
    }

    // With a negative stride, element 0 sits at the far end: for length 17 and stride -1, first()
    // is index 16 and at(16) is index 0.
    float* first() { return data.data() + (stride < 0 ? (length - 1) * (vDSP_Length) -stride : 0); }
    float& at (vDSP_Length i) { return *(first() + (long) i * stride); }

    vDSP_Length length;
    vDSP_Stride stride;
    std::vector<float> data;
};

// The strides of A, B and the output, and the element count shared by all three.
struct StrideCase
{
    vDSP_Stride a, b, c;
    vDSP_Length n;
};

// Lengths 0 and 1 are the edge cases; 37 and 1027 are not multiples of common vector widths; the
// rest give each operand in turn a non-unit or negative stride.
const std::vector<StrideCase> kStrideCases {
    { 1, 1, 1, 0 },    { 1, 1, 1, 1 },   { 1, 1, 1, 37 },  { 1, 1, 1, 1027 },
    { 2, 1, 1, 64 },   { 1, 3, 1, 33 },  { 1, 1, 2, 50 },  { 3, 2, 4, 129 },
    { -1, 1, 1, 17 },  { 1, -2, 3, 31 }, { 2, 2, -1, 40 },
};

std::string describe (const StrideCase& c)
{
    return "strides " + std::to_string (c.a) + "," + std::to_string (c.b) + "," + std::to_string (c.c)
         + " n=" + std::to_string (c.n);
}

// Checks that the strided output holds the expected values and nothing else was written.
void expectOutput (StridedBuffer& out, const std::vector<float>& expected)
{
    // Marks every buffer position that the strided output occupies; the unmarked positions are the
    // gaps and the padding.
    std::vector<bool> touched (out.data.size(), false);
    for (vDSP_Length i = 0; i < out.length; ++i)
    {
        // Exact float equality with no tolerance, so the routine must give the same result as the
        // single float operation in the reference.
        EXPECT_EQ (out.at (i), expected[i]) << "element " << i;
        touched[(size_t) (&out.at (i) - out.data.data())] = true;
    }

    for (size_t k = 0; k < out.data.size(); ++k)
    {
        if (! touched[k])
        {
            EXPECT_EQ (out.data[k], kSentinel) << "gap element " << k << " was written";
        }
    }
}

struct BinaryOp
{
    const char* name;
    // The argument order follows vDSP: A, its stride, B, its stride, the output, its stride, the
    // count.
    std::function<void (const float*, vDSP_Stride, const float*, vDSP_Stride, float*, vDSP_Stride, vDSP_Length)> run;
    std::function<float (float, float)> reference;
};

const std::vector<BinaryOp> kBinaryOps {
    { "vDSP_vadd", [] (auto a, auto ia, auto b, auto ib, auto c, auto ic, auto n) { vDSP_vadd (a, ia, b, ib, c, ic, n); },
      [] (float a, float b) { return a + b; } },
    { "vDSP_vmul", [] (auto a, auto ia, auto b, auto ib, auto c, auto ic, auto n) { vDSP_vmul (a, ia, b, ib, c, ic, n); },
      [] (float a, float b) { return a * b; } },
    // The subtrahend is the first argument: C = A - B from vDSP_vsub (B, IB, A, IA, ...).
    { "vDSP_vsub", [] (auto a, auto ia, auto b, auto ib, auto c, auto ic, auto n) { vDSP_vsub (b, ib, a, ia, c, ic, n); },
      [] (float a, float b) { return a - b; } },
};

struct ScalarOp
{
    const char* name;
    std::function<void (const float*, vDSP_Stride, const float*, float*, vDSP_Stride, vDSP_Length)> run;
    std::function<float (float, float)> reference;
};

const std::vector<ScalarOp> kScalarOps {
    { "vDSP_vsadd", [] (auto a, auto ia, auto s, auto c, auto ic, auto n) { vDSP_vsadd (a, ia, s, c, ic, n); },
      [] (float a, float s) { return a + s; } },
    { "vDSP_vsmul", [] (auto a, auto ia, auto s, auto c, auto ic, auto n) { vDSP_vsmul (a, ia, s, c, ic, n); },
      [] (float a, float s) { return a * s; } },
};

// A closed range: a value equal to either bound passes through unchanged.
float clipReference (float a, float low, float high)
{
    if (a < low)
        return low;
    if (a > high)
        return high;
    return a;
}
} // namespace

TEST (Accelerate, BinaryOperationsMatchPlainLoops)
{
    for (const auto& op : kBinaryOps)
    {
        for (const auto& c : kStrideCases)
        {
            SCOPED_TRACE (std::string (op.name) + " " + describe (c));
            StridedBuffer a (c.n, c.a, 1), b (c.n, c.b, 2), out (c.n, c.c, 3);
            std::vector<float> expected (c.n);
            for (vDSP_Length i = 0; i < c.n; ++i)
                expected[i] = op.reference (a.at (i), b.at (i));
            // The output buffer was built with random values at its strided positions; resetting
            // them to the sentinel makes an element the routine skipped stand out.
            for (vDSP_Length i = 0; i < c.n; ++i)
                out.at (i) = kSentinel;

            // first() is passed rather than data(), so that a negative stride starts at the far
            // end of the buffer.
            op.run (a.first(), c.a, b.first(), c.b, out.first(), c.c, c.n);
            expectOutput (out, expected);
        }
    }
}

TEST (Accelerate, BinaryOperationsWorkInPlaceOnEitherInput)
{
    for (const auto& op : kBinaryOps)
    {
        // All literals are long, so the braced list deduces a single element type that converts to
        // vDSP_Stride.
        for (vDSP_Stride stride : { 1L, 2L, -3L })
        {
            for (bool intoFirst : { true, false })
            {
                SCOPED_TRACE (std::string (op.name) + " stride " + std::to_string (stride)
                              + (intoFirst ? " output aliases A" : " output aliases B"));
                constexpr vDSP_Length n = 45;
                // A and B share length and stride, so the output can alias either one with the
                // same layout; expected is computed first because the call overwrites that input.
                StridedBuffer a (n, stride, 4), b (n, stride, 5);
                std::vector<float> expected (n);
                for (vDSP_Length i = 0; i < n; ++i)
                    expected[i] = op.reference (a.at (i), b.at (i));

                auto& out = intoFirst ? a : b;
                // The output pointer is the same as one of the input pointers, so the routine
                // reads and writes the same elements.
                op.run (a.first(), stride, b.first(), stride, out.first(), stride, n);
                expectOutput (out, expected);
            }
        }
    }
}

TEST (Accelerate, ScalarOperationsMatchPlainLoops)
{
    for (const auto& op : kScalarOps)
    {
        // The scalars include zero and a negative value, alongside a fraction and a whole number.
        for (float scalar : { 0.0f, -1.5f, 0.25f, 3.0f })
        {
            for (const auto& c : kStrideCases)
            {
                SCOPED_TRACE (std::string (op.name) + " scalar " + std::to_string (scalar) + " " + describe (c));
                StridedBuffer a (c.n, c.a, 6), out (c.n, c.c, 7);
                std::vector<float> expected (c.n);
                for (vDSP_Length i = 0; i < c.n; ++i)
                {
                    expected[i] = op.reference (a.at (i), scalar);
                    out.at (i) = kSentinel;
                }

                // The scalar goes by address, as the vDSP scalar routines take it.
                op.run (a.first(), c.a, &scalar, out.first(), c.c, c.n);
                expectOutput (out, expected);
            }
        }
    }
}

TEST (Accelerate, ScalarOperationsWorkInPlace)
{
    for (const auto& op : kScalarOps)
    {
        for (vDSP_Stride stride : { 1L, 3L, -2L })
        {
            SCOPED_TRACE (std::string (op.name) + " stride " + std::to_string (stride));
            constexpr vDSP_Length n = 70;
            const float scalar = -0.75f;
            StridedBuffer a (n, stride, 8);
            std::vector<float> expected (n);
            for (vDSP_Length i = 0; i < n; ++i)
                expected[i] = op.reference (a.at (i), scalar);

            // Input and output share the same pointer and stride.
            op.run (a.first(), stride, &scalar, a.first(), stride, n);
            expectOutput (a, expected);
        }
    }
}

TEST (Accelerate, ClipLimitsToClosedRange)
{
    struct Range
    {
        float low, high;
    };

    // The range [-2, -2] has equal bounds, so every output element must be exactly -2.
    for (const auto range : { Range { -1.0f, 1.0f }, Range { 0.0f, 0.5f }, Range { -2.0f, -2.0f }, Range { -10.0f, 10.0f } })
    {
        for (const auto& c : kStrideCases)
        {
            SCOPED_TRACE ("range [" + std::to_string (range.low) + ", " + std::to_string (range.high) + "] " + describe (c));
            StridedBuffer a (c.n, c.a, 9), out (c.n, c.c, 10);
            std::vector<float> expected (c.n);
            for (vDSP_Length i = 0; i < c.n; ++i)
            {
                expected[i] = clipReference (a.at (i), range.low, range.high);
                out.at (i) = kSentinel;
            }

            vDSP_vclip (a.first(), c.a, &range.low, &range.high, out.first(), c.c, c.n);
            expectOutput (out, expected);
        }
    }
}

TEST (Accelerate, ClipKeepsBoundaryValuesAndWorksInPlace)
{
    const float low = -0.5f, high = 0.5f;
    // Values exactly on both bounds, just beyond them by 1e-5, far beyond them, zero, and one just
    // inside.
    std::vector<float> samples { -0.5f, 0.5f, -0.50001f, 0.50001f, 0.0f, -1e30f, 1e30f, 0.4999f };
    std::vector<float> expected;
    for (float s : samples)
        expected.push_back (clipReference (s, low, high));

    // In place with unit stride; the count comes from size(), so it matches the vector.
    vDSP_vclip (samples.data(), 1, &low, &high, samples.data(), 1, samples.size());
    EXPECT_EQ (samples, expected);
}

TEST (Accelerate, ClearZeroesOnlyTheStridedElements)
{
    for (const auto& c : kStrideCases)
    {
        SCOPED_TRACE (describe (c));
        StridedBuffer out (c.n, c.c, 11);
        // vclr has no input; expecting zeros checks that each strided element is cleared and each
        // gap keeps its sentinel.
        vDSP_vclr (out.first(), c.c, c.n);
        expectOutput (out, std::vector<float> (c.n, 0.0f));
    }
}
