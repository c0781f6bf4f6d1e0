#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run with a message, so libFuzzer keeps the input
// as a crash artifact.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);                           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
