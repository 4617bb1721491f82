// A sample's display name, its waveform overview and its export to a file.
#include "engine/model/sample.h"

#include "engine/files/byte_order.h"
#include "engine/model/tests/engine_test_support.h"
#include "sample_writer_test_support.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using writertest::makeSample;
using writertest::TableServices;

TEST(SampleBaseNameTest, LastElementUpToItsLastDot)
{
    const std::string longName(3000, 'n');
    // 1,500 two-byte characters: byte 2,047 starts the 1,024th one.
    std::string wideName;
    for (int32_t i = 0; i < 1500; ++i)
        wideName += "\xC3\xA9";
    struct Case {
        BPath path;
        std::string expected;
    };
    const Case cases[] = {
        {posixPath("/lib/drums/loop.take1.wav"), "loop.take1"},
        {posixPath("/lib/drums/noext"), "noext"},
        {posixPath("/lib/.hidden"), ""},
        {BPath(), ""},
        {posixPath("/lib/" + longName + ".wav"), longName.substr(0, 2047)},
        {posixPath("/lib/" + wideName + ".wav"), wideName.substr(0, 2046)},
    };
    for (const Case& c : cases) {
        const BSample sample(c.path, 0);
        EXPECT_EQ(std::string(sample.baseName()), c.expected);
    }
}

class SampleOverviewTest : public enginetest::PoolsTest {};

TEST_F(SampleOverviewTest, PointsCoverEveryFrameIn128FrameSteps)
{
    TableServices services;
    for (const auto& [frames, points] : {std::pair{200, 2}, {256, 2}, {257, 3}, {1, 1}, {0, 0}}) {
        SCOPED_TRACE(frames);
        auto sample = makeSample(BPath("a.wav"), 2, 48000, 2, frames);
        services.add(*sample, std::vector<float>(size_t(frames) * 2, 0.25f));
        BSampleOverview overview;
        ASSERT_EQ(sample->buildOverview(overview, true), 0);
        EXPECT_EQ(overview.points, points);
        EXPECT_EQ(overview.framesPerPoint, 128);
        EXPECT_EQ(overview.bits, 16);
        EXPECT_EQ(overview.channels, 2);
        EXPECT_EQ(overview.sampleRate, 48000);
        ASSERT_EQ(overview.minMax.size(), size_t(points) * 4);
        for (int16_t v : overview.minMax)
            EXPECT_EQ(v, 8191); // 0.25 x 32767, truncated
    }
}

TEST_F(SampleOverviewTest, MinimaAndMaximaPerChannelAndPoint)
{
    TableServices services;
    // Channel 0 falls from 1.5 (beyond full scale) by 0.01 a frame; channel
    // 1 is -0.5 except one frame of -1.0 in the second point. Frames from
    // 250 on cannot be read and count as 0.
    const int32_t frames = 257;
    auto sample = makeSample(BPath("a.wav"), 0, 44100, 2, frames);
    std::vector<float> values;
    for (int32_t f = 0; f < frames; ++f) {
        values.push_back(1.5f - 0.01f * float(f));
        values.push_back(f == 130 ? -1.0f : -0.5f);
    }
    services.add(*sample, values);
    services.failFrom = 250;
    BSampleOverview overview;
    ASSERT_EQ(sample->buildOverview(overview, true), 0);
    ASSERT_EQ(overview.points, 3);
    auto at = [&](int point, int channel, int which) {
        return overview.minMax[size_t(point) * 4 + size_t(channel) * 2 + size_t(which)];
    };
    auto scaled = [](float v) { return int16_t(std::trunc(double(v) * 32767.0)); };
    EXPECT_EQ(at(0, 0, 1), 32767); // 1.5 saturates
    EXPECT_EQ(at(0, 0, 0), scaled(values[127 * 2]));
    EXPECT_EQ(at(0, 1, 0), -16383); // -0.5 truncated toward zero
    EXPECT_EQ(at(0, 1, 1), -16383);
    EXPECT_EQ(at(1, 0, 1), scaled(values[128 * 2]));
    EXPECT_EQ(at(1, 0, 0), scaled(values[249 * 2])); // below the 0 of frames 250 .. 255
    EXPECT_EQ(at(1, 1, 0), -32767);
    EXPECT_EQ(at(1, 1, 1), 0); // the unreadable frames
    for (int which = 0; which < 2; ++which) {
        EXPECT_EQ(at(2, 0, which), 0);
        EXPECT_EQ(at(2, 1, which), 0);
    }
}

TEST_F(SampleOverviewTest, LoaderFailureIsReturned)
{
    TableServices services; // no loader: loading answers -1
    auto sample = makeSample(BPath("a.wav"), 2, 44100, 1, 100);
    services.add(*sample, std::vector<float>(100, 0.0f));
    BSampleOverview overview;
    EXPECT_EQ(sample->buildOverview(overview, false), BSampleServices::kNoLoader);
    EXPECT_EQ(overview.points, 0);
}

class SampleExportTest : public enginetest::PoolsTest {
protected:
    std::vector<uint8_t> bytes(const std::string& leaf) { return zt::readFile(dir / leaf); }
    BPath at(const std::string& leaf) { return posixPath((dir / leaf).string()); }

    zt::TempDir dir;
    TableServices services;
};

TEST_F(SampleExportTest, OwnFileOrKeptFileIsNotWritten)
{
    const std::vector<uint8_t> own = {'o', 'w', 'n'};
    const std::vector<uint8_t> other = {'k', 'e', 'e', 'p'};
    zt::writeFile(dir / "own.wav", own);
    zt::writeFile(dir / "other.wav", other);
    auto sample = makeSample(at("own.wav"), 2, 44100, 1, 64);
    services.add(*sample, std::vector<float>(64, 0.5f));

    // The extension becomes "wav", so "own" and "own.aif" name the own file.
    EXPECT_TRUE(sample->exportToFile(at("own"), false, false));
    EXPECT_TRUE(sample->exportToFile(at("sub/../own.aif"), false, false));
    EXPECT_EQ(bytes("own.wav"), own);
    EXPECT_TRUE(sample->exportToFile(at("other.wav"), false, true));
    EXPECT_EQ(bytes("other.wav"), other);
}

TEST_F(SampleExportTest, WritesWavOrCompressedFiles)
{
    zt::writeFile(dir / "old.wav", std::vector<uint8_t>{'o', 'l', 'd'});
    auto sample = makeSample(at("source.wav"), 2, 22050, 2, 1000);
    std::vector<float> values(2000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(int(i % 200) - 100) / 128.0f;
    services.add(*sample, values);

    ASSERT_TRUE(sample->exportToFile(at("old.wav"), false, false)); // replaced
    ASSERT_TRUE(sample->exportToFile(at("copy.aiff"), false, true));
    ASSERT_TRUE(sample->exportToFile(at("packed.wav"), true, false));
    for (const char* leaf : {"old.wav", "copy.wav"}) {
        const zt::CommandResult r = zt::runCommand("soxi -s '" + (dir / leaf).string() + "' && soxi -r '" +
                                                   (dir / leaf).string() + "' && soxi -c '" + (dir / leaf).string() + "'");
        ASSERT_EQ(r.exitCode, 0) << leaf;
        std::istringstream in(r.output);
        int frames = 0, rate = 0, channels = 0;
        in >> frames >> rate >> channels;
        EXPECT_EQ(frames, 1000) << leaf;
        EXPECT_EQ(rate, 22050) << leaf;
        EXPECT_EQ(channels, 2) << leaf;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.aiff"));
    const std::vector<uint8_t> packed = bytes("packed.qcw");
    ASSERT_GE(packed.size(), 4u);
    EXPECT_EQ(engine_bytes::load32(packed.data()), 0xD69EA801u);

    // A format the writers cannot store fails and says so.
    auto unknown = makeSample(at("gone.wav"), -1, 44100, 1, 10);
    EXPECT_FALSE(unknown->exportToFile(at("fails"), false, false));
    EXPECT_FALSE(unknown->exportToFile(at("fails"), true, false));
    EXPECT_FALSE(std::filesystem::exists(dir / "fails.wav"));
}

} // namespace
