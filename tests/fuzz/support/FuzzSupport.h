#pragma once

// What the fuzz targets share.
#include <cstdio>
#include <cstdlib>

namespace fuzz
{
// A broken invariant aborts, so libFuzzer keeps the input.
inline void check (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// The one subject of a run, made on first use.
template <typename Subject>
Subject& subject()
{
    static Subject s;
    return s;
}
} // namespace fuzz

// Makes the run's subject before fuzzing starts: a target that loads a plug-in does, so that the
// plug-in's coverage counts from the first input (the corpus replay calls no initialiser; there
// the first input makes it).
#define CORVEX_FUZZ_SUBJECT_AT_START(Subject) \
    extern "C" int LLVMFuzzerInitialize (int*, char***) { fuzz::subject<Subject>(); return 0; }
