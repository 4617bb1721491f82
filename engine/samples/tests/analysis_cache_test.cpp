// The analysis cache beside a sample (".qdx"): read into the sample's two
// analysis tables when it fits, judged stale when it does not fit the sample
// or the parameters. Cache files are packed by python3's struct module, in
// either byte order; samples are sox WAV files.
#include "engine/memory/pool_mem.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/analysis_cache_writer.h"
#include "engine/samples/sample_file_checks.h"
#include "sample_file_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// cacheFile() spells 1602 out in its python text, in the header and in the loop, so a change here
// has to be made there as well.
constexpr int32_t kEntries = 1602;
// An entry is two floats, so one channel's part of one table is 1602 * 8 = 12816 bytes.
constexpr size_t kTableBytes = kEntries * 8;

struct Parameters {
    float a = 0.25f;
    int32_t b = 7;
    float c = 1.5f;
    float d = -3.0f;
};

// Nine significant digits bring a float back exactly, so the parameter python packs into the file
// has the same bits as the one the test later asks about.
std::string floatText(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

// A cache of `channels` channels in byte order `order` ('<' or '>'): entry j
// of table t of channel ch holds the floats ch * 10000 + t * 5000 + j and
// -(j + 0.5). `version` and `extra` bytes change the file for the refusals.
std::vector<uint8_t> cacheFile(int channels, char order, const Parameters& p, int version = 261, int extra = 0)
{
    const std::string o(1, order);
    // With an explicit byte order struct adds no alignment bytes, so the header is 8 + 8 + 4 + 16
    // + 24 = 60 bytes. Both tables of channel 0 come before those of channel 1; a stereo file
    // without extra bytes is 60 + 2 * 2 * 12816 = 51324 bytes.
    return voicestest::pythonBytes(
        "out = struct.pack('" + o + "II8xHHfiff24x', 0xA50F2E31, " + std::to_string(version) + ", " +
        std::to_string(channels) + ", 1602, " + floatText(p.a) + ", " + std::to_string(p.b) + ", " + floatText(p.c) +
        ", " + floatText(p.d) + ")\n"
        "for ch in range(" + std::to_string(channels) + "):\n"
        "    for t in range(2):\n"
        "        out += b''.join(struct.pack('" + o + "ff', ch * 10000 + t * 5000 + j, -(j + 0.5))\n"
        "                        for j in range(1602))\n"
        "out += b'\\0' * " + std::to_string(extra) + "\n");
}

class AnalysisCache : public enginetest::PoolsTest {
protected:
    // A dying sample returns its tables to the pool, so the samples must go before the base class
    // tears down.
    void TearDown() override
    {
        samples_.clear();
        enginetest::PoolsTest::TearDown();
    }

    // A loaded sox sample of `channels` channels at dir/leaf.wav; its cache
    // is dir/leaf.qdx.
    BSample& sample(const char* leaf, int channels)
    {
        const fs::path file = dir / (std::string(leaf) + ".wav");
        voicestest::soxSine(file, "-b 16 -c " + std::to_string(channels), 600);
        // The vector holds pointers, so a BSample& returned earlier stays valid when a later call
        // makes the vector grow.
        samples_.push_back(std::make_unique<BSample>(diskPath(file), BSample::kKindWav));
        // ASSERT_EQ needs a void function; a failed load is recorded here and the test goes on.
        EXPECT_EQ(samples_.back()->load(), 0);
        return *samples_.back();
    }
    void writeCache(const char* leaf, const std::vector<uint8_t>& bytes)
    {
        zt::writeFile(dir / (std::string(leaf) + ".qdx"), bytes);
    }

    zt::TempDir dir;

private:
    std::vector<std::unique_ptr<BSample>> samples_;
};

// Compares exactly: the largest value for two channels is 10000 + 5000 + 1601 = 16601, and the
// halves fit a float without rounding too. A failed ASSERT leaves only this function, not the
// calling test.
void expectTables(const BSample& sample, int channels)
{
    ASSERT_NE(sample.derivedA, nullptr);
    ASSERT_NE(sample.derivedB, nullptr);
    for (int ch = 0; ch < channels; ++ch) {
        for (int t = 0; t < 2; ++t) {
            // In memory each table holds its channels back to back, while the file alternates the
            // two tables within a channel. Channel 1 of derivedB starts at byte 12816, and its
            // entry 3 must be 15003 and -3.5.
            const auto* table = reinterpret_cast<const float*>(static_cast<const uint8_t*>(t == 0 ? sample.derivedA
                                                                                                : sample.derivedB) +
                                                               size_t(ch) * kTableBytes);
            for (int j = 0; j < kEntries; ++j) {
                ASSERT_EQ(table[2 * j], float(ch * 10000 + t * 5000 + j)) << ch << " " << t << " " << j;
                ASSERT_EQ(table[2 * j + 1], -(float(j) + 0.5f)) << ch << " " << t << " " << j;
            }
        }
    }
}

TEST_F(AnalysisCache, AMatchingCacheInEitherByteOrderFillsBothTablesOfEveryChannel)
{
    const Parameters p;
    for (char order : {'<', '>'}) {
        // Each byte order gets a leaf of its own, so the second round cannot find the first
        // round's cache.
        const std::string leaf = std::string("stereo") + (order == '<' ? "le" : "be");
        BSample& s = sample(leaf.c_str(), 2);
        writeCache(leaf.c_str(), cacheFile(2, order, p));
        // The stale check takes b before a, unlike the writer and the file, which go a, b, c, d.
        EXPECT_FALSE(analysisFileIsStale(s, p.b, p.a, p.c, p.d)) << order;
        ASSERT_EQ(s.readAnalysisCache(), 0) << order;
        expectTables(s, 2);
    }
}

TEST_F(AnalysisCache, TheWritersCacheReadsBack)
{
    const Parameters p;
    BSample& first = sample("first", 2);
    writeCache("first", cacheFile(2, '<', p));
    ASSERT_EQ(first.readAnalysisCache(), 0);
    // Written again beside another sample by the engine's writer.
    BSample& second = sample("second", 2);
    // The second sample only borrows the tables, so that the writer has something to write.
    second.derivedA = first.derivedA;
    second.derivedB = first.derivedB;
    const int32_t written = writeAnalysisCache(second, p.a, p.b, p.c, p.d);
    // Cleared before the first ASSERT that could leave the test; otherwise both samples would own
    // the same memory and return it twice. It also means expectTables() below sees only what the
    // read brought in.
    second.derivedA = second.derivedB = nullptr;
    ASSERT_EQ(written, 0);
    // Byte for byte, so the header, the zero gaps and the table order of the writer must all equal
    // python's little-endian file.
    EXPECT_EQ(zt::readFile(dir / "second.qdx"), zt::readFile(dir / "first.qdx"));
    EXPECT_FALSE(analysisFileIsStale(second, p.b, p.a, p.c, p.d));
    ASSERT_EQ(second.readAnalysisCache(), 0);
    expectTables(second, 2);
}

TEST_F(AnalysisCache, ACacheThatDoesNotFitGives10AndLeavesTheTables)
{
    const Parameters p;
    struct Case {
        const char* what;
        // Empty bytes mean that no cache is written at all.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"written for one channel", cacheFile(1, '<', p)},
        {"one byte too many", cacheFile(2, '<', p, 261, 1)},
        {"another version", cacheFile(2, '>', p, 262)},
        {"missing", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh leaf per case keeps the "missing" case from finding a cache left by an earlier
        // one.
        const std::string leaf = "s" + std::to_string(n++);
        BSample& s = sample(leaf.c_str(), 2);
        if (!c.bytes.empty())
            writeCache(leaf.c_str(), c.bytes);
        // Taken from the pool because the sample gives its tables back there when it dies. Two
        // channels need 2 * 12816 = 25632 bytes per table.
        s.derivedA = secondGlobalPool()->alloc(2 * kTableBytes);
        s.derivedB = secondGlobalPool()->alloc(2 * kTableBytes);
        ASSERT_TRUE(s.derivedA && s.derivedB);
        // Two different patterns, so that a partial read or a mix-up of the tables would show.
        std::memset(s.derivedA, 0x5A, 2 * kTableBytes);
        std::memset(s.derivedB, 0xA5, 2 * kTableBytes);
        // Kept to tell whether the refused read swapped the tables for new ones; the contents are
        // compared separately below.
        void* const a = s.derivedA;
        void* const b = s.derivedB;
        EXPECT_EQ(s.readAnalysisCache(), 10) << c.what;
        EXPECT_TRUE(analysisFileIsStale(s, p.b, p.a, p.c, p.d)) << c.what;
        EXPECT_EQ(s.derivedA, a) << c.what;
        EXPECT_EQ(s.derivedB, b) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + 2 * kTableBytes),
                  std::vector<uint8_t>(2 * kTableBytes, 0x5A))
            << c.what;
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(b), static_cast<uint8_t*>(b) + 2 * kTableBytes),
                  std::vector<uint8_t>(2 * kTableBytes, 0xA5))
            << c.what;
    }
}

TEST_F(AnalysisCache, StaleForAnotherChannelCountOrAnyParameter)
{
    const Parameters p;
    BSample& mono = sample("mono", 1);
    writeCache("mono", cacheFile(2, '<', p));
    EXPECT_TRUE(analysisFileIsStale(mono, p.b, p.a, p.c, p.d)) << "a stereo cache for a mono sample";

    // Replaces the stereo cache with one that fits. The EXPECT_FALSE after it is the baseline:
    // each later call changes a single argument, so that argument alone must make the cache stale.
    writeCache("mono", cacheFile(1, '>', p));
    EXPECT_FALSE(analysisFileIsStale(mono, p.b, p.a, p.c, p.d));
    // nextafter gives the neighbouring float, so a comparison with even the smallest tolerance
    // would fail here. The checks of c and d do the same.
    EXPECT_TRUE(analysisFileIsStale(mono, p.b, std::nextafter(p.a, 1.0f), p.c, p.d)) << "A in its last bit";
    EXPECT_TRUE(analysisFileIsStale(mono, p.b + 1, p.a, p.c, p.d));
    EXPECT_TRUE(analysisFileIsStale(mono, p.b, p.a, std::nextafter(p.c, 0.0f), p.d));
    EXPECT_TRUE(analysisFileIsStale(mono, p.b, p.a, p.c, std::nextafter(p.d, 0.0f)));
}

} // namespace
