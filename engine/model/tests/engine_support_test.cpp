// The engine's support routines: destination predicates, record swaps, the
// sizing of compensation rings, the value table, load steps and heap blocks.

#include "engine/model/engine_support.h"

#include "engine/memory/heap_mem.h"
#include "engine/paths/path.h"
#include "engine/memory/pool_mem.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/progress.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace enginetest;

// Every predicate over the ids -5 .. 260 against the sets it names.
TEST(EngineSupport, DestinationPredicatesMatchTheirSets)
{
    auto in = [](int32_t id, std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
        for (auto [lo, hi] : ranges)
            if (id >= lo && id <= hi)
                return true;
        return false;
    };
    struct Row {
        const char* name;
        bool (*is)(int32_t);
        bool (*has)(const void*);
        std::initializer_list<std::pair<int32_t, int32_t>> ranges;
    };
    const Row rows[] = {
        {"valid", isValidModulationDestination, hasValidModulationDestination,
         {{18, 20}, {23, 122}, {125, 156}, {164, 164}, {167, 198}}},
        {"slot", isSlotParameterDestination, hasSlotParameterDestination,
         {{18, 20}, {125, 156}, {164, 164}, {167, 198}}},
        {"group", isGroupModulationDestination, hasGroupModulationDestination, {{23, 122}}},
        {"2 or 3", isDestinationTwoOrThree, hasDestinationTwoOrThree, {{2, 3}}},
        {"above 158", isDestinationAbove158, hasDestinationAbove158, {{159, INT32_MAX}}},
        {"97 .. 121", isDestination97To121, hasDestination97To121, {{97, 121}}},
        {"6 .. 15, 160, 161", isDestination6To15Or160To161, hasDestination6To15Or160To161, {{6, 15}, {160, 161}}},
    };
    for (const Row& row : rows) {
        for (int32_t id = -5; id <= 260; ++id) {
            const int32_t record[2] = {id, 77};
            EXPECT_EQ(row.is(id), in(id, row.ranges)) << row.name << " " << id;
            EXPECT_EQ(row.has(record), row.is(id)) << row.name << " " << id;
        }
    }
    // The edges a reader of the table gets wrong most easily.
    for (int32_t id : {17, 21, 22, 123, 124, 157, 158, 159, 160, 161, 162, 163, 165, 166, 199})
        EXPECT_FALSE(isValidModulationDestination(id)) << id;
    for (int32_t id : {164, 198})
        EXPECT_TRUE(isValidModulationDestination(id)) << id;
}

TEST(EngineSupport, TestBitReadsLowBitFirst)
{
    const uint8_t bytes[3] = {0x01, 0x80, 0x24};
    std::vector<uint32_t> set;
    for (uint32_t n = 0; n < 24; ++n)
        if (testBit(bytes, n))
            set.push_back(n);
    EXPECT_EQ(set, (std::vector<uint32_t>{0, 15, 18, 21}));
}

std::vector<uint8_t> countingBytes(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

// Field widths in order; each field's bytes must come out reversed.
void expectFieldsReversed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                          std::initializer_list<int> widths, std::size_t start = 0)
{
    std::size_t at = start;
    for (int w : widths) {
        for (int i = 0; i < w; ++i)
            EXPECT_EQ(after[at + std::size_t(i)], before[at + std::size_t(w - 1 - i)]) << "byte " << at + i;
        at += std::size_t(w);
    }
    for (std::size_t i = at; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << "byte past the record " << i;
}

TEST(EngineSupport, RecordSwapsReverseEachFieldAndTwiceRestore)
{
    struct Row {
        void (*swap)(void*);
        std::initializer_list<int> widths;
    };
    const Row rows[] = {
        {swapRecord28, {4, 4, 4, 4, 4, 4, 4}},
        {swapRecord32, {4, 4, 4, 4, 4, 4, 4, 4}},
        {swapRecord36, {4, 4, 4, 4, 2, 2, 4, 4, 4, 4}},
    };
    for (const Row& row : rows) {
        const auto before = countingBytes(40);
        auto bytes = before;
        row.swap(bytes.data());
        expectFieldsReversed(before, bytes, row.widths);
        row.swap(bytes.data());
        EXPECT_EQ(bytes, before);
    }
}

std::vector<uint8_t> analysisRecord(uint16_t a, uint16_t b, std::size_t entries)
{
    auto bytes = countingBytes(60 + entries * 8);
    std::memcpy(bytes.data() + 16, &a, 2);
    std::memcpy(bytes.data() + 18, &b, 2);
    return bytes;
}

TEST(EngineSupport, SampleEntriesSwapOnlyWhatTheRecordHolds)
{
    // 2 × 3 entries of two 32-bit fields after the 60-byte head.
    const auto before = analysisRecord(2, 3, 6);
    auto bytes = before;
    EXPECT_EQ(swapSampleEntries(bytes.data(), bytes.size()), 6);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 60, before.begin())) << "the head is left alone";
    expectFieldsReversed(before, bytes, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 60);
    EXPECT_EQ(swapSampleEntries(bytes.data(), bytes.size()), 6);
    EXPECT_EQ(bytes, before);

    // A product of 0 answers A and converts nothing.
    auto empty = analysisRecord(5, 0, 1);
    const auto emptyBefore = empty;
    EXPECT_EQ(swapSampleEntries(empty.data(), empty.size()), 5);
    EXPECT_EQ(empty, emptyBefore);

    // Counts promising more entries than the record holds are refused
    // whole, also when the 16-bit product would overflow 32 bits of bytes.
    for (auto [a, b, held] : {std::tuple<uint16_t, uint16_t, std::size_t>{2, 3, 5}, {65535, 65535, 4}}) {
        auto short_ = analysisRecord(a, b, held);
        const auto shortBefore = short_;
        EXPECT_EQ(swapSampleEntries(short_.data(), short_.size()), -1) << a << " x " << b;
        EXPECT_EQ(short_, shortBefore);
    }
    auto head = countingBytes(59);
    EXPECT_EQ(swapSampleEntries(head.data(), head.size()), -1);
}

class EngineSupportPools : public PoolsTest {};

TEST_F(EngineSupportPools, DelayRingsTakeLatencyPlusABlockInWholeQuads)
{
    EXPECT_EQ(delayBufferFrames(3), 1028);
    EXPECT_EQ(delayBufferFrames(4), 1028);
    EXPECT_EQ(delayBufferFrames(5), 1032);
    EXPECT_EQ(delayBufferFrames(0), 0);
    EXPECT_EQ(delayBufferFrames(-7), -7) << "a latency of 0 or less is passed on as the size";
    EXPECT_EQ(delayBufferFrames(INT32_MAX) % 4, 0) << "no wrap near the limit";
    EXPECT_GT(delayBufferFrames(INT32_MAX), 0);

    BMultiChannelDelayBuffer ring;
    ring.setChannelCount(2);
    ring.readPosition = 300;
    sizeDelayBuffer(ring, 5);
    EXPECT_EQ(ring.frames, 1032);
    EXPECT_EQ(ring.channels, 2);
    EXPECT_EQ(ring.readPosition, 0);
    ASSERT_NE(ring.channel(1), nullptr);
    EXPECT_EQ(ring.channel(1)[1031], 0.0f) << "a new ring is silent";

    sizeDelayBuffer(ring, 0);
    EXPECT_EQ(ring.frames, 0);
    EXPECT_EQ(ring.channel(0), nullptr);
}

// A value table block: the header, then the entries.
struct TableBlock {
    explicit TableBlock(std::vector<BValueTableEntry> entries, int32_t first = 0)
        : bytes(sizeof(BValueTable) + entries.size() * sizeof(BValueTableEntry))
    {
        table()->first = first;
        table()->count = int32_t(entries.size());
        if (!entries.empty())
            std::memcpy(table()->entries(), entries.data(), entries.size() * sizeof(BValueTableEntry));
    }
    BValueTable* table() { return reinterpret_cast<BValueTable*>(bytes.data()); }
    std::vector<unsigned char> bytes; // operator new aligns it for the header
};

TEST(EngineSupport, ValueTablesSortByKeyAndWriteCountBeforeFirst)
{
    TableBlock block({{30, 3.0f, 300}, {-4, -0.5f, 400}, {30, 3.5f, 301}, {7, 0.25f, 700}}, 9);
    sortValueTable(block.table());
    const BValueTableEntry* e = block.table()->entries();
    EXPECT_EQ(e[0].key, -4) << "keys compare as signed";
    EXPECT_EQ(e[1].key, 7);
    EXPECT_EQ(e[2].extra, 300);
    EXPECT_EQ(e[3].extra, 301);
    sortValueTable(nullptr);
    TableBlock none({});
    sortValueTable(none.table());

    auto le32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(v >> (8 * i)));
    };
    auto floatBits = [](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    };
    for (bool withValues : {false, true}) {
        std::string expected;
        le32(expected, 4);
        le32(expected, 9);
        for (int i = 0; i < 4; ++i) {
            le32(expected, uint32_t(e[i].key));
            if (withValues)
                le32(expected, floatBits(e[i].value));
            le32(expected, uint32_t(e[i].extra));
        }
        sertest::Buffer out;
        EXPECT_TRUE(writeValueTable(block.table(), out, withValues));
        EXPECT_EQ(out.bytes(), expected) << "with values " << withValues;
    }

    sertest::Buffer absent;
    EXPECT_TRUE(writeValueTable(nullptr, absent, true));
    EXPECT_EQ(absent.bytes(), std::string(4, '\0'));
}

struct NullSink : LoadProgressSink {
    void update(const float*, const char* const*, int32_t) override {}
    bool isCancelled(int32_t) override { return false; }
    void setPhase(int32_t) override {}
};

TEST(EngineSupport, LoadStepsStoreTheirOutcome)
{
    SER::Context context(BPath(), 0, 0);
    NullSink sink;
    context.attachProgress(sink);
    const auto* glue = dynamic_cast<const SER::ProgressGlue*>(context.progress());
    ASSERT_NE(glue, nullptr);

    struct Row {
        BLoadStep::Function function;
        int32_t result;
    };
    int32_t touched = 0;
    const Row rows[] = {
        {[](SER::Context&, void* data) { ++*static_cast<int32_t*>(data); }, 0},
        {[](SER::Context&, void*) { throw SER::BUnknownVersion(); }, 4},
        {[](SER::Context&, void*) { throw SER::BStreamBadRead(); }, 5},
        {[](SER::Context&, void*) { throw std::runtime_error("unexpected"); }, kLoadStepFailed},
        {[](SER::Context&, void*) { throw 42; }, kLoadStepFailed},
        {nullptr, 0},
    };
    for (const Row& row : rows) {
        BLoadStep step;
        step.phase = "Reading groups";
        step.phaseTotal = 3;
        step.data = &touched;
        step.function = row.function;
        step.result = -99;
        runLoadStep(context, step);
        EXPECT_EQ(step.result, row.result);
    }
    EXPECT_EQ(touched, 1) << "the step's data reaches its function";
    EXPECT_STREQ(glue->label(0), "Reading groups") << "the phase reaches the progress display";
}

TEST(EngineSupport, HeapBlocksResizeKeepingTheOldBlockOnFailure)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.setPageSize(4096);
    ASSERT_TRUE(pool.addPage());
    pool.setFixed(true);

    BHeapMem block;
    block.setPool(&pool);
    ASSERT_TRUE(resizeHeapArray(block, 64));
    ASSERT_EQ(block.size(), 64u);
    auto* bytes = static_cast<uint8_t*>(block.data());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0);
    std::memset(bytes, 0xAB, 64);

    ASSERT_TRUE(resizeHeapArray(block, 128));
    bytes = static_cast<uint8_t*>(block.data());
    EXPECT_EQ(bytes[63], 0xAB) << "the contents are kept";
    EXPECT_EQ(bytes[64], 0) << "the tail is cleared";
    EXPECT_EQ(bytes[127], 0);

    // Too big for the fixed pool, or beyond a block's size: false, and the
    // old block with its size and contents stays.
    void* const held = block.data();
    for (int64_t size : {int64_t(1) << 20, int64_t(UINT32_MAX) + 1, int64_t(-1)}) {
        EXPECT_FALSE(resizeHeapArray(block, size)) << size;
        EXPECT_EQ(block.data(), held) << size;
        EXPECT_EQ(block.size(), 128u) << size;
        EXPECT_EQ(static_cast<uint8_t*>(block.data())[0], 0xAB) << size;
    }

    EXPECT_TRUE(resizeHeapArray(block, 0));
    EXPECT_FALSE(block.isAllocated());
}

} // namespace
