#include "test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Death tests re-run the binary; "threadsafe" keeps them correct when a
    // test has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zt::sandboxRoot(); // set HOME, XDG_* and QV_MACHINE_DIR before any test runs
    zt::seedFftWisdom();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
