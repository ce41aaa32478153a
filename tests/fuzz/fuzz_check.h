// A broken expectation in a fuzz target: say what, then abort so that
// libFuzzer keeps the input (and the replay test fails).
#ifndef KIVRO_TESTS_FUZZ_FUZZ_CHECK_H
#define KIVRO_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                  \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: %s\n  (%s)\n", __FILE__, __LINE__, what,    \
                         #condition);                                                \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

#endif
