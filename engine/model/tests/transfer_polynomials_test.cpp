// The cascade of second-order sections as one transfer function: the edge
// cases of its contract and a product checked against numpy's convolution.
#include "engine/model/transfer_polynomials.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

TEST(TransferPolynomials, CascadeEdgeCases)
{
    const float gain[5] = {0.0f, 0.0f, 0.0f, 0.0f, 2.5f}; // b1 b2 a1 a2 b0
    double n[8], d[8];
    std::fill(std::begin(n), std::end(n), 99.0);
    std::fill(std::begin(d), std::end(d), 99.0);
    cascadeToDirectForm(gain, -1, n, d);
    EXPECT_EQ(n[0], 99.0) << "a negative order writes nothing";
    cascadeToDirectForm(gain, 0, n, d);
    EXPECT_EQ(n[0], 1.0);
    EXPECT_EQ(d[0], -1.0);
    EXPECT_EQ(n[1], 99.0);
    cascadeToDirectForm(gain, 1, n, d);
    EXPECT_EQ(n[0], 1.0);
    EXPECT_EQ(n[1], 0.0);
    EXPECT_EQ(d[0], -1.0);
    EXPECT_EQ(d[1], 0.0);
    cascadeToDirectForm(gain, 2, n, d);
    EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{2.5, 0.0, 0.0}));
    EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{-1.0, 0.0, 0.0}));
    // An odd order takes order / 2 sections and ends with a 0.
    const double two[10] = {0.5, 0.25, 0.3, -0.2, 1.0, 0.1, 0.0, -0.4, 0.1, 2.0};
    cascadeToDirectForm(two, 3, n, d);
    EXPECT_EQ(n[1], 0.5);
    EXPECT_EQ(n[3], 0.0);
    EXPECT_EQ(d[1], 0.3);
    EXPECT_EQ(d[3], 0.0);
}

TEST(TransferPolynomials, CascadeIsTheProductOfTheSections)
{
    // Three sections (b1 b2 a1 a2 b0): numerator the product of the b0 + b1
    // z^-1 + b2 z^-2, denominator minus the product of 1 - a1 z^-1 - a2 z^-2.
    const float s[15] = {0.2f, 0.1f, 1.2f, -0.5f, 0.7f, -0.3f, 0.4f, 0.6f, -0.1f, 1.1f, 0.05f, -0.6f, -0.2f, 0.3f, 0.9f};
    double n[7], d[7];
    cascadeToDirectForm(s, 6, n, d);
    std::string script = "import numpy as np\nn = [1.0]\nd = [1.0]\n";
    for (int k = 0; k < 3; ++k) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "n = np.convolve(n, [%.17g, %.17g, %.17g])\nd = np.convolve(d, [1, -(%.17g), -(%.17g)])\n",
                      double(s[5 * k + 4]), double(s[5 * k]), double(s[5 * k + 1]), double(s[5 * k + 2]),
                      double(s[5 * k + 3]));
        script += line;
    }
    script += "print(*['%.17g' % v for v in n], *['%.17g' % -v for v in d])\n";
    const std::vector<double> oracle = voicestest::pythonNumbers(script);
    ASSERT_EQ(oracle.size(), 14u);
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(n[k], oracle[size_t(k)], 1e-12) << k;
        EXPECT_NEAR(d[k], oracle[size_t(7 + k)], 1e-12) << k;
    }
}

TEST(TransferPolynomials, AParallelPairIsTheSumOfTheTwoSections)
{
    // Two pure gains: -(g + g') and the denominator -1, in both precisions.
    const float gains[10] = {0, 0, 0, 0, 0.75f, 0, 0, 0, 0, 0.5f};
    double n[5], d[5];
    parallelPairToDirectForm(gains, n, d);
    EXPECT_EQ(std::vector<double>(n, n + 5), (std::vector<double>{-1.25, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{-1, 0, 0, 0, 0}));

    // Against numpy's N1 D2 + N2 D1 and D1 D2 (negated) of the same
    // coefficients: the double form to rounding, the float form to the
    // rounding of its single-precision products.
    const double s[10] = {0.31, -0.12, 1.41, -0.62, 0.27, -0.8, 0.33, 0.9, -0.45, 0.52};
    float f[10];
    for (int i = 0; i < 10; ++i)
        f[i] = float(s[i]);
    std::string script = "import numpy as np\n";
    for (const char* name : {"s", "f"}) {
        script += std::string(name) + " = [";
        for (int i = 0; i < 10; ++i) {
            char v[40];
            std::snprintf(v, sizeof v, "%.17g,", name[0] == 's' ? s[i] : double(f[i]));
            script += v;
        }
        script += "]\n";
    }
    script += "def pair(c):\n"
              "    n1, d1 = [c[4], c[0], c[1]], [1, -c[2], -c[3]]\n"
              "    n2, d2 = [c[9], c[5], c[6]], [1, -c[7], -c[8]]\n"
              "    n = np.polyadd(np.convolve(n1, d2), np.convolve(n2, d1))\n"
              "    print(*['%.17g' % -v for v in n], *['%.17g' % -v for v in np.convolve(d1, d2)])\n"
              "pair(s)\npair(f)\n";
    const std::vector<double> oracle = voicestest::pythonNumbers(script);
    ASSERT_EQ(oracle.size(), 20u);
    double dn[5], dd[5], fn[5], fd[5];
    parallelPairToDirectForm(s, dn, dd);
    parallelPairToDirectForm(f, fn, fd);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(dn[k], oracle[size_t(k)], 1e-15) << k;
        EXPECT_NEAR(dd[k], oracle[size_t(5 + k)], 1e-15) << k;
        EXPECT_NEAR(fn[k], oracle[size_t(10 + k)], 1e-6) << k;
        EXPECT_NEAR(fd[k], oracle[size_t(15 + k)], 1e-6) << k;
    }
}
