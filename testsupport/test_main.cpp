#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Death tests re-run the binary; "threadsafe" keeps them correct when a
    // test has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zt::sandboxRoot(); // set HOME, XDG_* and QV_MACHINE_DIR before any test runs
    zt::seedFftWisdom();
    // The numpy oracles compare with the C library's mathematics (the code
    // under test calls it) to the last bit or a few. On processors with
    // AVX-512 numpy dispatches its own vectorised sin, cos and exp, whose
    // results differ by several units in the last place, so every python3
    // the tests start keeps numpy on the paths that call the C library.
    setenv("NPY_DISABLE_CPU_FEATURES", "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
