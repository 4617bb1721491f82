#pragma once
// The numpy oracles compare with the C library's mathematics (the code under
// test calls it) to the last bit or a few. On processors with AVX-512 numpy
// dispatches its own vectorised sin, cos and exp, whose results differ by
// several units in the last place, so the test main keeps every python3 the
// tests start on the paths that call the C library, by naming those groups
// in NPY_DISABLE_CPU_FEATURES. Only groups the processor has may be named:
// numpy warns at import about any other, on standard error.

#include <string>

namespace zt {

// numpy's names of the AVX-512 groups it dispatches to that a processor with
// these flags (the words of a "flags" line of /proc/cpuinfo) has, separated
// by spaces; empty when it has none.
std::string numpyAvx512Groups(const std::string& cpuFlags);

// The "flags" line of this machine's first processor in /proc/cpuinfo,
// without its label; empty when there is none.
std::string processorFlags();

} // namespace zt
