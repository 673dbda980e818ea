#pragma once

#include <cstdlib>

// A check that holds for every input; libFuzzer keeps the input that breaks it as a crash.
#define FUZZ_CHECK(cond)                                                                                              \
    do {                                                                                                              \
        if (!(cond))                                                                                                  \
            std::abort();                                                                                             \
    } while (false)
