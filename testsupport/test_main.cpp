#include "numpy_features.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    // Death tests re-run the binary; "threadsafe" keeps them correct when a
    // test has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zt::sandboxRoot(); // set HOME, XDG_* and QV_MACHINE_DIR before any test runs
    zt::seedFftWisdom();
    // numpy_features.h says why; a value set by whoever runs the tests wins.
    if (const std::string groups = zt::numpyAvx512Groups(zt::processorFlags()); !groups.empty())
        setenv("NPY_DISABLE_CPU_FEATURES", groups.c_str(), 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
