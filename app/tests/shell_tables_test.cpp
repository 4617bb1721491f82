// The constant tables the shell's neighbours read: the browser's names and
// their rules, the bus-compressor and equaliser curves (against scipy's
// cubic spline), the usage-statistics value texts, and the product-registry
// and HTTP method tables, each as one table of cases.
#include "app/browser_names.h"

#include "engine/paths/program_folders.h"
#include "engine/parameters/effect_display_banks.h"
#include "services/net/http_client.h"
#include "services/net/http_client2.h"
#include "services/registry/product_info.h"
#include "services/statistics/application_statistics.h"
#include "services/statistics/system_info.h"
#include "testsupport/test_support.h"
#include "varave/gp/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

using namespace browsernames;

// Calls the name and layout helpers directly with literal input, so a changed tag, key or folder
// name fails here. Such texts are used to find stored values again, so changing one orphans what
// was saved under the old one.
TEST(ShellTables, BrowserNamesAndTheirRules)
{
    // The stored layout must begin with the whole tag, its blank included.
    const struct {
        const char* stored;
        // Whether the text is accepted as a layout. A rejected row's layout column is not
        // compared.
        bool used;
        const char* layout;
    } layouts[] = {{"Version_005 0:150;4:400", true, "0:150;4:400"},
                   {"Version_005 ", true, ""},
                   {"Version_0050:150", false, ""},
                   {"Version_005", false, ""},
                   {"version_005 0:150", false, ""},
                   {"", false, ""}};
    // The tag alone, with its blank, is accepted and yields an empty layout, so an empty result
    // does not mean rejection; only the return value tells the two apart.
    for (const auto& c : layouts) {
        std::string layout = "untouched";
        EXPECT_EQ(storedResultsListLayout(c.stored, layout), c.used) << c.stored;
        if (c.used) {
            EXPECT_EQ(layout, c.layout);
        }
    }
    // Eleven characters of "Version_005" and the blank after them.
    EXPECT_EQ(kResultsListLayoutTag.size(), 12u);
    std::string back;
    // Writing and reading must be inverse: the tag is put on and taken off again, and a blank
    // inside the layout survives.
    ASSERT_TRUE(storedResultsListLayout(resultsListLayoutText("a b"), back));
    EXPECT_EQ(back, "a b");

    // Two columns show a property of another name.
    EXPECT_STREQ(kResultsListColumns[4].title, "Path");
    EXPECT_STREQ(kResultsListColumns[4].propertyKey, "URL");
    EXPECT_STREQ(kResultsListColumns[7].title, "Sample Size");
    EXPECT_STREQ(kResultsListColumns[7].propertyKey, "Size");
    EXPECT_EQ(kResultsListColumns[5].kind, ColumnValueKind::kInteger64);
    EXPECT_EQ(heldColumnWidth(7, 5), 20) << "widened to the minimum";
    EXPECT_EQ(heldColumnWidth(4, 300), 300);

    EXPECT_EQ(resultsListOrderValueName(0), "BrowserResultsListOrder");
    // List 0 has the bare name and later ones a number counted from one, so index 3 ends in " 4".
    // The quick-load names below append the index itself, so 3 stays 3.
    EXPECT_EQ(resultsListOrderValueName(3), "BrowserResultsListOrder 4");
    EXPECT_EQ(quickLoadSelectionValueName(3), "quickloadsel3");
    EXPECT_STREQ(kQuickLoadRootNames[3], "File Selector");
    EXPECT_FALSE(isBrowsableSubFolder(kSampleAdditionFolderName));
    EXPECT_STREQ(kSampleAdditionFolderName, "__QV_SMPL_ADD__");
    // Only the exact reserved name is hidden; a folder that merely begins with it can still be
    // browsed.
    EXPECT_TRUE(isBrowsableSubFolder("__QV_SMPL_ADD__ 2"));
    EXPECT_STREQ(kSampleEditorForms[1].className, "SETempoSync");
    EXPECT_EQ(kSampleEditorForms[1].formId, 202);
}

TEST(ShellTables, TheQuickLoadPanelShowsTheStoredTreeElseTheInstruments)
{
    // Declared before the two variables that point into it, so it is destroyed after them.
    zt::TempDir home;
    zt::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").c_str());
    zt::ScopedEnv machine("QV_MACHINE_DIR", (home / "machine").c_str());
    QV::GP::openRegistry("Zantrel 5", "Zantrel 5");
    EXPECT_EQ(storedQuickLoadTree(), 2) << "no value stored";
    // 1 differs from the fallback 2, so this shows that the stored value is really read.
    ASSERT_TRUE(QV::GP::writeRegistryInt(kQuickLoadTypeKey, 1, 0));
    EXPECT_EQ(storedQuickLoadTree(), 1);
    ASSERT_TRUE(QV::GP::writeRegistryInt(kQuickLoadTypeKey, 9, 0));
    EXPECT_EQ(storedQuickLoadTree(), 2) << "no such tree";
    QV::GP::closeRegistry();
}

// The curves' responses against scipy's cubic spline with the same ends:
// first derivative 0 at the first knot, second derivative 0 at the last.
TEST(ShellTables, CurvesShowTheirRangeAndRespondAlongTheirKnots)
{
    initEffectDisplayBanks();
    // Threshold: shown -20 dB at 0, the response follows the knots.
    EXPECT_FLOAT_EQ(busCompDisplayValue(0, 0.0f), -20.0f);
    // The shown value and the spline's response are separate curves: at 0 they give -20 and -18.6,
    // and at 0.5 both give 0.
    EXPECT_NEAR(busCompDisplayBank(0).spline(0.0), -18.6, 1e-12);
    EXPECT_FLOAT_EQ(busCompDisplayValue(0, 0.5f), 0.0f);
    EXPECT_NEAR(busCompDisplayBank(0).spline(0.5), 0.0, 1e-9);
    // "HF Frq" halfway: the geometric middle shown, 6820 Hz answered.
    EXPECT_NEAR(geqDisplayValue(1, 0.5f), std::pow(10.0, (std::log10(1500.0) + std::log10(22000.0)) / 2), 0.01);
    // The same middle as a plain number: the square root of 1500 * 22000 is about 5744.56.
    EXPECT_NEAR(geqDisplayValue(1, 0.5f), 5744.56, 0.01);
    EXPECT_NEAR(eqDisplayBank(1).spline(0.5), 6820.0, 1e-9);
    // The way back from a shown frequency is held to 0..1: 0 Hz lies below the 1500 Hz end and
    // gives 0, 50000 Hz lies above 22000 and gives 1.
    EXPECT_FLOAT_EQ(geqStoredValue(1, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(geqStoredValue(1, 50000.0f), 1.0f);
    // The Q curves fall.
    EXPECT_NEAR(eqDisplayBank(5).spline(0.0), 0.65, 1e-12);
    EXPECT_NEAR(eqDisplayBank(5).spline(1.0), 0.22, 1e-12);
    EXPECT_NEAR(eqDisplayBank(8).spline(1.0), 0.2, 1e-12);

    // Every spline record, sampled, against scipy.
    const std::vector<std::pair<bool, int32_t>> records = {{true, 0}, {true, 1}, {false, 0}, {false, 1}, {false, 3},
                                                            {false, 4}, {false, 5}, {false, 6}, {false, 7}, {false, 8},
                                                            {false, 9}, {false, 10}};
    std::ostringstream script;
    // Seventeen significant digits carry a double through text unchanged. The stream's default of
    // six would shift the knots by more than the comparison allows.
    script.precision(17);
    script << "import numpy as np\nfrom scipy.interpolate import CubicSpline\nx = np.array([";
    for (double x : ParameterMap::grid())
        script << x << ",";
    script << "])\nts = np.linspace(0, 1, 41)\nfor y in [";
    namespace P = EffectCurvePoints;
    // Must keep the order of the records above, because the output is matched by position only:
    // the third entry, kEqHfGain, answers {false, 0}. Equaliser bank 2 is in neither list. An
    // entry added to one list alone pairs curves with the wrong banks.
    const std::array<double, 11>* points[] = {&P::kBusCompThreshold, &P::kBusCompMakeup, &P::kEqHfGain, &P::kEqHfFreq,
                                              &P::kEqHmfGain, &P::kEqHmfFreq, &P::kEqHmfQ, &P::kEqLmfGain,
                                              &P::kEqLmfFreq, &P::kEqLmfQ, &P::kEqLfGain, &P::kEqLfFreq};
    for (const auto* ys : points) {
        script << "[";
        for (double y : *ys)
            script << y << ",";
        script << "],";
    }
    // Each curve prints two lines, the 41 samples and then its end slope and curvature; the
    // reading loop below must take both to stay in step. Python's repr keeps each double exact.
    script << "]:\n    s = CubicSpline(x, np.array(y), bc_type=((1, 0.0), (2, 0.0)))\n"
              "    print(' '.join(repr(float(v)) for v in s(ts)))\n"
              "    print(repr(float(s(0.0, 1))), repr(float(s(x[-1], 2))))\n";
    zt::TempDir dir;
    zt::writeFile(dir / "oracle.py", script.str());
    // Debian's interpreter, which has python3-scipy, when another comes first on the path.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const zt::CommandResult oracle = zt::runCommand(python + " '" + (dir / "oracle.py").string() + "'");
    ASSERT_EQ(oracle.exitCode, 0) << oracle.output;
    std::istringstream lines(oracle.output);
    for (const auto& [busComp, index] : records) {
        SCOPED_TRACE(std::to_string(busComp) + " " + std::to_string(index));
        const ParameterMap& map = busComp ? busCompDisplayBank(index) : eqDisplayBank(index);
        ASSERT_TRUE(map.useSpline);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        for (int i = 0; i <= 40; ++i) {
            double expected = 0;
            values >> expected;
            // Sample i matches linspace's i-th point, 0.025 apart. The minimum keeps t from
            // passing the last knot, while scipy is still asked at 1.0.
            const double t = std::min(i / 40.0, ParameterMap::grid().back());
            // The tolerance is relative for large values and absolute below 1: 6820 allows
            // 6.82e-4, 0 allows 1e-7.
            EXPECT_NEAR(map.spline(t), expected, 1e-7 * std::max(1.0, std::fabs(expected))) << t;
        }
        // Starting at 1 makes an empty line fail the slope check, since reading from it leaves the
        // variable unchanged.
        double slope = 1, curvature = 1;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream(line) >> slope >> curvature;
        // This checks scipy's own curve, confirming the end condition took effect; the program's
        // spline is checked by the difference quotient below.
        EXPECT_NEAR(slope, 0.0, 1e-9);
        // A forward step is not exactly flat even when the slope at 0 is, so the limit is loose
        // and grows with the curve's end value: a curve ending at 0.22 may show 0.01, one ending
        // at 1000 may show 10.
        const double h = 1e-4;
        EXPECT_NEAR((map.spline(h) - map.spline(0.0)) / h, 0.0, 1e-2 * std::max(1.0, std::fabs(map.spline(1.0))))
            << "flat at the first knot";
    }
}

TEST(ShellTables, StatisticsProductAndHttpVocabularies)
{
    const struct {
        int32_t code;
        // Null leaves the flavour unchecked for that code; an empty text is a real expectation.
        const char* flavour;
        const char* plugIn;
    } texts[] = {{0, "Productive", "Standalone"}, {1, "Beta", "AAX"}, {2, "Test", "AU"}, {3, "Demo", "VST"},
                 {-1, "", ""}, {4, nullptr, ""}, {7, "", ""}};
    for (const auto& c : texts) {
        if (c.flavour) {
            EXPECT_EQ(qv::tovk::flavourName(c.code), c.flavour) << c.code;
        }
        EXPECT_EQ(qv::tovk::plugInTypeName(c.code), c.plugIn) << c.code;
    }

    using namespace QV::Pelvar;
    for (const char* name : {"app", "utility", "content", "plugin", "driver", "bundle"}) {
        const ProductType type = productTypeFromText(name);
        EXPECT_NE(type, 0) << name;
        // Compares types rather than texts, so several spellings may share one type, as "3rdparty"
        // and "content" do below.
        EXPECT_EQ(productTypeFromText(productTypeName(type)), type) << name;
    }
    EXPECT_EQ(productTypeFromText("3rdparty"), productTypeFromText("content"));
    EXPECT_EQ(productTypeFromText("other"), 0);
    // The upper-case "HOST" must be recognised too; comparing modes lets its name come back in
    // another spelling.
    for (const char* name : {"host", "engine", "both", "HOST"}) {
        const ProductHostMode mode = hostModeFromText(name);
        EXPECT_NE(mode, kHostUnknown) << name;
        EXPECT_EQ(hostModeFromText(hostModeName(mode)), mode) << name;
    }
    EXPECT_EQ(hostModeFromText("guest"), kHostUnknown);

    // Indexed by method value; the empty texts at 0 and 6 are the values just outside the named
    // methods.
    const char* methods[] = {"", "GET", "POST", "HEAD", "PUT", "DELETE", ""};
    for (int32_t value = 0; value <= 6; ++value) {
        EXPECT_EQ(HTTPClient2::methodName(value), methods[value]) << value;
        // This client names only 1 to 3, so 4 gives "PUT" from HTTPClient2 but an empty text here.
        EXPECT_EQ(HTTPClient::methodName(value), value <= 3 ? methods[value] : "") << value;
        if (value >= 1 && value <= 3) {
            EXPECT_EQ(HTTPClient::methodId(methods[value]), value);
        }
    }
    EXPECT_EQ(HTTPClient::methodId("PUT"), 0);
    // Method names are matched by case, unlike the host modes above; 0 is the answer for an
    // unknown name.
    EXPECT_EQ(HTTPClient::methodId("get"), 0);
}

} // namespace
