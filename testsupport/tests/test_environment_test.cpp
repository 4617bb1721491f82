// What every test program sets up for the tools it starts: numpy kept off
// its AVX-512 paths without a warning, and a command's two output streams
// read apart.
#include "numpy_features.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(NumpyFeatures, OnlyTheGroupsTheProcessorHasAreNamed)
{
    const std::string skx = "fpu sse2 avx2 avx512f avx512dq avx512cd avx512bw avx512vl";
    const std::string icl = skx + " avx512ifma avx512vbmi avx512_vbmi2 avx512_vnni avx512_bitalg avx512_vpopcntdq";
    const struct {
        std::string flags;
        std::string groups;
    } cases[] = {
        {"fpu sse2 ssse3 fma avx avx2 sha_ni", ""}, // an AVX2 processor
        {"", ""},
        {"avx512f", "AVX512F"},
        // A group needs all its features; a flag is a whole word.
        {"avx512f avx512cd avx512bw avx512vl", "AVX512F AVX512CD"},
        {"avx512fx avx512cdx", ""},
        {skx, "AVX512F AVX512CD AVX512_SKX"},
        {skx + " avx512_vnni", "AVX512F AVX512CD AVX512_SKX AVX512_CLX"},
        {skx + " avx512ifma avx512vbmi", "AVX512F AVX512CD AVX512_SKX AVX512_CNL"},
        {icl, "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL"},
        {icl.substr(0, icl.size() - std::string(" avx512_vpopcntdq").size()),
         "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zt::numpyAvx512Groups(c.flags), c.groups) << c.flags;
}

// numpy's own detection agrees: the groups named are those it finds on this
// machine, it imports without a word on standard error under the variable
// the test main set, and every group named is then off.
TEST(NumpyFeatures, NumpyImportsSilentlyWithTheGroupsOfThisMachineOff)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3"));
    const std::string groups = zt::numpyAvx512Groups(zt::processorFlags());
    const std::string report =
        "/usr/bin/python3 -c \"from numpy.core._multiarray_umath import __cpu_features__ as f\n"
        "names = 'AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL'.split()\n"
        "print(' '.join(n for n in names if f.get(n)))\"";
    const zt::CommandResult found = zt::runCommandWithErrors("env -u NPY_DISABLE_CPU_FEATURES " + report);
    ASSERT_EQ(found.exitCode, 0) << "python3-numpy is installed by tools/install-deps: " << found.transcript();
    EXPECT_EQ(found.output, groups + "\n") << found.transcript();
    const zt::CommandResult off = zt::runCommandWithErrors(report);
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.output, "\n");
    EXPECT_EQ(off.errors, "");
}

TEST(RunCommandWithErrors, KeepsTheStreamsApartAndTheExitCode)
{
    const zt::CommandResult r = zt::runCommandWithErrors("echo figures; echo warning >&2; echo more; exit 3");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "figures\nmore\n");
    EXPECT_EQ(r.errors, "warning\n");
    EXPECT_EQ(r.transcript(), "figures\nmore\nstandard error:\nwarning\n");
    EXPECT_EQ(zt::runCommandWithErrors("kill -9 $$").exitCode, -1);
    // Far more than a pipe holds on both streams at once: neither blocks.
    const zt::CommandResult big =
        zt::runCommandWithErrors("i=0; while [ $i -lt 3000 ]; do echo 0123456789012345678901234567890123456789; "
                                 "echo abcdefghijabcdefghijabcdefghijabcdefghij >&2; i=$((i + 1)); done");
    EXPECT_EQ(big.exitCode, 0);
    EXPECT_EQ(big.output.size(), 3000u * 41);
    EXPECT_EQ(big.errors.size(), 3000u * 41);
}

} // namespace
