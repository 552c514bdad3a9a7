#pragma once

#include <cstdlib>

namespace tesk::fuzz {

// A broken expectation of a target: a crash the fuzzer keeps, with the input that led to it.
inline void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace tesk::fuzz
