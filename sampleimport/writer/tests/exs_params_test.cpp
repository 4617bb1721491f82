#include "sampleimport/writer/exs_params.h"

#include "sampleimport/support/session_log.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gtest/gtest.h>

#include "testsupport/test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace morvex {
namespace {

// A parameter chunk: byte 0 the order flag, then (id, value) per position
// from position 0, the values in the given order; every other byte 0.
struct Entry {
    int32_t id;
    int32_t value;
};

ByteArray chunkOf(uint8_t flag, const std::vector<Entry>& entries, bool valuesBigEndian, std::size_t size = 388)
{
    ByteArray chunk;
    chunk.Allocate(size);
    chunk.ZeroMem(0, size);
    chunk[0] = flag;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        chunk[88 + k] = static_cast<uint8_t>(entries[k].id);
        const auto word = static_cast<uint16_t>(entries[k].value);
        chunk[188 + 2 * k] = static_cast<uint8_t>(valuesBigEndian ? word >> 8 : word);
        chunk[189 + 2 * k] = static_cast<uint8_t>(valuesBigEndian ? word : word >> 8);
    }
    return chunk;
}

// The ten ids of a matrix slot s (173 + 6s .. 178 + 6s hold destination,
// source, one unused, amount and two more) with the given codes and amount.
std::vector<Entry> slot(int32_t s, int32_t destination, int32_t source, int32_t amount)
{
    const int32_t b = 173 + 6 * s;
    return { { b, destination }, { b + 1, source }, { b + 2, 0 }, { b + 3, amount }, { b + 4, 0 } };
}

std::vector<Entry> operator+(std::vector<Entry> a, const std::vector<Entry>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EXSParams, DefaultBlock)
{
    CEXSParams params;
    EXPECT_FALSE(params.IsLoaded());
    EXPECT_FALSE(params.IsNewLayout());
    EXPECT_EQ(params.ReadParam(75), 100);
    EXPECT_EQ(params.ReadParam(7), -4);
    EXPECT_EQ(params.ReadParam(90), -60);
    EXPECT_EQ(params.ReadParam(200), 0);
    EXPECT_EQ(params.GetSize(), 388);

    const zt::CommandResult python
        = zt::runCommand("python3 '" + (zt::testDataDir() / "exs_default_chunk.py").string() + "'");
    ASSERT_EQ(python.exitCode, 0);
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (uint64_t i = 0; i < params.Chunk().size(); ++i)
        hex += { digits[params.Chunk()[i] >> 4], digits[params.Chunk()[i] & 15] };
    EXPECT_EQ(hex + "\n", python.output);
}

TEST(EXSParams, ByteOrderAndLayoutFromTheChunk)
{
    struct Case {
        const char* what;
        ByteArray chunk;
        bool header, values, newLayout;
        int32_t id10;
    };
    auto raw = [](uint8_t flag, uint8_t first, uint8_t second) {
        ByteArray c = chunkOf(flag, { { 3, 0 }, { 10, 0 }, { 28, 0 } }, true);
        c[188] = first, c[189] = second;
        c[190] = 0x34, c[191] = 0x12;
        return c;
    };
    const Case cases[] = {
        { "little-endian by its id 3", raw(1, 5, 0), false, false, false, 0x1234 },
        { "big-endian by its id 3", raw(1, 0, 5), false, true, false, 0x3412 },
        { "flag only", raw(2, 0, 0), false, false, false, 0x1234 },
        { "big-endian flag", raw(0, 0, 0), true, true, false, 0x3412 },
        { "ten zeros first", chunkOf(0, { { 1, 0 }, { 2, 0 } }, true), true, true, true, 0 },
        { "28 first", chunkOf(0, { { 28, 0 } }, true), true, true, false, 0 },
        { "96 first", chunkOf(0, { { 96, 0 }, { 28, 0 } }, true), true, true, true, 0 },
        { "nine zeros then 28", chunkOf(0, { { 1, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 },
                                             { 0, 0 }, { 0, 0 }, { 0, 0 }, { 28, 0 } }, true),
          true, true, false, 0 },
    };
    for (const Case& c : cases) {
        CEXSParams params;
        params.WriteChunk(c.chunk);
        EXPECT_TRUE(params.IsLoaded()) << c.what;
        EXPECT_EQ(params.HeaderBigEndian(), c.header) << c.what;
        EXPECT_EQ(params.ValuesBigEndian(), c.values) << c.what;
        EXPECT_EQ(params.IsNewLayout(), c.newLayout) << c.what;
        EXPECT_EQ(params.ReadParam(10), c.id10) << c.what;
    }
    test::AssertRecorder reports;
    CEXSParams params;
    ByteArray large;
    large.Allocate(1000);
    large.ZeroMem(0, 1000);
    params.WriteChunk(large);
    EXPECT_EQ(reports.count("CEXSParams::WriteChunk"), 1u);
    EXPECT_EQ(params.GetSize(), 1000); // loaded all the same
}

TEST(EXSParams, ModulationRoutings)
{
    // Slot 0 switched off (id 244 = 1), slot 1 active: destination 8
    // (target 1), source -3 (velocity, source 1), amount 50, id 234 = 7.
    const std::vector<Entry> entries = slot(0, 8, -3, 90) + slot(1, 8, -3, 50) + slot(2, 10, -7, 30)
        + std::vector<Entry> { { 244, 1 }, { 245, 0 }, { 234, 7 } };
    CEXSParams params;
    params.WriteChunk(chunkOf(0, entries, true));

    int32_t source = 99, amount = 99, third = 99;
    params.GetModRouting(source, 1, amount, third, 0);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(amount, 50);
    EXPECT_EQ(third, 7);
    // Bit 1: back at once, after the outputs bits 0 and 2 ask for.
    source = amount = third = 99;
    params.GetModRouting(source, 1, amount, third, 7);
    EXPECT_EQ(source, -1);
    EXPECT_EQ(amount, -1);
    EXPECT_EQ(third, 99);
    params.GetModRouting(source, 1, amount, third, 3);
    EXPECT_EQ(amount, -1);
    // No slot to the target: the outputs stay.
    source = amount = third = 99;
    params.GetModRouting(source, 23, amount, third, 0);
    EXPECT_EQ(source, 99);
    EXPECT_EQ(amount, 99);

    // Collected by source code -3: the switched-off slot is left out.
    IntVector codes = { 5 }, amounts = { 6 };
    params.CollectMods(-3, 0, codes, amounts);
    EXPECT_EQ(codes, (IntVector { 5, 8 }));
    EXPECT_EQ(amounts, (IntVector { 6, 50 }));
    codes.clear(), amounts.clear();
    params.CollectMods(10, 1, codes, amounts);
    EXPECT_EQ(codes, (IntVector { -7 }));
    EXPECT_EQ(amounts, (IntVector { 30 }));

    // A little-endian header with big-endian values: the routing search
    // reads the matrix codes little-endian, the collection big-endian.
    ByteArray mixed = chunkOf(1, std::vector<Entry> { { 3, 0 } } + slot(0, 8, -3, 0), false);
    mixed[188] = 0, mixed[189] = 5; // id 3: values big-endian
    mixed[196] = 0, mixed[197] = 40; // the amount, read as a value: 40
    params.WriteChunk(mixed);
    ASSERT_TRUE(params.ValuesBigEndian());
    ASSERT_FALSE(params.HeaderBigEndian());
    source = amount = third = 0;
    params.GetModRouting(source, 1, amount, third, 0);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(amount, 40);
    codes.clear(), amounts.clear();
    params.CollectMods(0x0800, 1, codes, amounts); // destination 8 read big-endian
    EXPECT_EQ(codes, (IntVector { static_cast<int16_t>(0xFDFF) }));
}

TEST(EXSParams, SetParam)
{
    CEXSParams params;
    const ByteArray before = params.Chunk();
    params.SetParam(0, 5);
    params.SetParam(200, 0); // missing and 0: nothing
    EXPECT_EQ(test::contents(params.Chunk()), test::contents(before));
    params.SetParam(75, -20);
    EXPECT_EQ(params.ReadParam(75), -20);
    params.SetParam(200, 12); // added at the first free position
    EXPECT_EQ(params.Chunk()[88 + 41], 200);
    EXPECT_EQ(params.ReadParam(200), 12);

    params.WriteChunk(chunkOf(0, { { 1, 0 }, { 2, 0 } }, true));
    ASSERT_TRUE(params.IsNewLayout());
    params.SetParam(28, 9);
    EXPECT_EQ(params.Chunk()[90], 243);
    EXPECT_EQ(params.ReadParam(243), 9);
    EXPECT_EQ(params.ReadParam(28), 0);

    // A chunk without a free position takes nothing new.
    std::vector<Entry> full;
    for (int32_t k = 0; k < 100; ++k)
        full.push_back({ 1 + k % 90, 1 });
    params.WriteChunk(chunkOf(0, full, true));
    const ByteArray fullBefore = params.Chunk();
    params.SetParam(250, 3);
    EXPECT_EQ(test::contents(params.Chunk()), test::contents(fullBefore));
}

TEST(EXSParams, AddModNewLayout)
{
    test::FreshSessionLog fresh;
    zt::TempDir dir;
    OpenSessionLog(u"session", test::u16(dir.path()));
    test::AssertRecorder reports;

    CEXSParams params;
    params.WriteChunk(chunkOf(0, slot(0, -1, 0, 0) + slot(1, 2, 4, 5), true));
    ASSERT_TRUE(params.IsNewLayout());
    EXPECT_EQ(params.AddMod(-3, 8, 50), 2);
    for (const auto& [id, value] : std::vector<std::pair<int32_t, int32_t>> {
             { 173, 8 }, { 174, -3 }, { 175, -1 }, { 176, 50 }, { 177, 1000 } })
        EXPECT_EQ(params.ReadParam(id), value) << id;
    // Slot 1 routes to 2: free for another routing to 2 only.
    EXPECT_EQ(params.AddMod(-12, 6, 70), 1);
    EXPECT_EQ(reports.count("CEXSParams::AddMod"), 1u);
    EXPECT_EQ(params.AddMod(-12, 2, 70), 2);
    EXPECT_EQ(params.ReadParam(179), 2);
    EXPECT_EQ(params.ReadParam(182), 70);

    // The mod wheel to the pitch: the amount goes to the fifth value.
    params.WriteChunk(chunkOf(0, slot(0, 0, -1, 0), true));
    EXPECT_EQ(params.AddMod(-12, 6, 70), 2);
    for (const auto& [id, value] : std::vector<std::pair<int32_t, int32_t>> {
             { 173, 6 }, { 174, -12 }, { 175, 1 }, { 176, 0 }, { 177, 70 } })
        EXPECT_EQ(params.ReadParam(id), value) << id;

    const std::string log = test::readText(std::filesystem::path(test::utf8(SessionLogPath())));
    EXPECT_NE(log.find("No more mods in EXSParams\r\n"), std::string::npos);
}

TEST(EXSParams, AddModOldLayout)
{
    CEXSParams params;
    ASSERT_FALSE(params.IsNewLayout());
    EXPECT_EQ(params.AddMod(-3, 10, -500), 2); // id 90 holds -60
    EXPECT_EQ(params.ReadParam(90), -480);
    EXPECT_EQ(params.AddMod(-3, 10, 700), 2);
    EXPECT_EQ(params.ReadParam(90), 0);
    EXPECT_EQ(params.AddMod(7, 3, 12), 2);
    EXPECT_EQ(params.ReadParam(7), 12);
    EXPECT_EQ(params.AddMod(-3, 8, 20), 1); // id 86 missing: the walk ends at the first id 0
    EXPECT_EQ(params.AddMod(243, 3, 20), 2); // ids are matched up to the first 0 only
}

TEST(EXSParams, ExportChunk)
{
    struct Case {
        uint8_t flag;
        const char* tag;
        bool bigEndian;
    };
    for (const Case& c : { Case { 2, "SOBT", true }, Case { 0, "SOBT", true }, Case { 1, "TBOS", false } }) {
        CEXSParams params;
        params.WriteChunk(chunkOf(c.flag, { { 3, 0 } }, true));
        ByteArray out;
        params.ExportChunk(out);
        ASSERT_EQ(out.size(), 388u);
        EXPECT_EQ(params.HeaderBigEndian(), c.bigEndian) << int { c.flag };
        EXPECT_EQ(out[0], c.bigEndian ? 0 : 1);
        EXPECT_EQ(out[1], 1);
        EXPECT_EQ(out[3], 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 16), 4), c.tag);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 20), 14), std::string("Default Param", 14));
        const uint8_t* count = out.data() + 84;
        EXPECT_EQ(c.bigEndian ? count[3] : count[0], 100);
    }
}

TEST(EXSParams, ShortChunks)
{
    test::AssertRecorder reports;
    CEXSParams params;
    // Ten positions of ids, values only for the first: the others read 0.
    ByteArray chunk = chunkOf(0, { { 75, 9 } }, true, 190);
    chunk[89] = 7;
    params.WriteChunk(chunk);
    EXPECT_EQ(params.ReadParam(75), 9);
    EXPECT_EQ(params.ReadParam(7), 0); // present id, value past the end
    EXPECT_EQ(params.GetValueAt(88), 9);
    for (int32_t p : { 87, 188, 89 })
        EXPECT_EQ(params.GetValueAt(p), 0) << p;
    EXPECT_EQ(reports.count("CEXSParams::GetValueAt"), 3u);
    params.SetValueAt(89, 5);
    params.SetValueAt(300, 5);
    EXPECT_EQ(reports.count("CEXSParams::SetValueAt"), 2u);
    params.SetValueAt(88, -2);
    EXPECT_EQ(params.ReadParam(75), -2);
    params.SetParam(40, 1); // no free position with its value inside
    params.SetParam(7, 1);  // its value lies past the end
    EXPECT_EQ(params.GetSize(), 190);
    EXPECT_EQ(params.ReadParam(40), 0);

    params.WriteChunk(chunkOf(0, {}, true, 88));
    EXPECT_EQ(params.ReadParam(75), 100); // the default
    EXPECT_TRUE(params.IsNewLayout());
    EXPECT_EQ(params.AddMod(-3, 8, 1), 1);
    reports.clear();
    EXPECT_EQ(params.GetSize(), 88);
    EXPECT_EQ(reports.count("CEXSParams::GetSize"), 1u);
}

} // namespace
} // namespace morvex
