// A rule a fuzzer holds the code to: broken, it stops the program, which
// libFuzzer reports as a finding with the input that broke it.
#pragma once

#include <cstdlib>

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}
