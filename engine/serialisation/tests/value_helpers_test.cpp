/*
 * Checks the value helpers against exact byte sequences, built with Python struct formats, hex
 * text or plain stream writes, and against the error codes of damaged input. Most tests write into
 * a Buffer, compare its bytes and read them back through a Reader, so both directions are tied to
 * one layout. Code 5 stands for BStreamBadRead, 3 for BWrongValue and -1 for a call that threw
 * nothing. The name tests also depend on process-wide tables, which must be set before the first
 * name is written or read and cleared before the tables object goes away.
 */
#include "engine/serialisation/engine_services.h"
#include "engine/serialisation/value_helpers.h"

#include "ser_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

using namespace sertest;
using QV::GP::Stream;

// The smallest useful record: its version 3 and one i32 show up in the expected bytes, and the
// default of -1 marks an element that was never read or assigned.
struct Item : SER::BSerializable {
    uint16_t chunkId() const override { return 1; }
    uint16_t version() const override { return 3; }
    void read(Stream& s, uint16_t, SER::ReadContext&) override { value = s.readInt32(); }
    void write(Stream& s, SER::WriteContext&) override { s.writeInt32(value); }
    int32_t value = -1;
};

TEST(CountedValues, SurplusIsSkippedAndCountsAreBackPatched)
{
    // 40 floats into a capacity of 32: 32 are kept, the surplus is not taken
    // for the next field.
    std::string bytes = zt::pythonBytes("struct.pack('<I40fi', 40, *[float(i) for i in range(40)], 77)");
    Reader in(bytes);
    float target[32] = {};
    EXPECT_EQ(SER::readCountedArray(in, target), 32u);
    EXPECT_EQ(target[31], 31.0f);
    // Reads 77 only if exactly the 8 surplus floats, 32 bytes, were skipped after the 32 kept
    // ones.
    EXPECT_EQ(in.readInt32(), 77);

    // A surplus the stream does not hold is a read error.
    Reader cut(bytes.substr(0, 4 + 34 * 4));
    // The cut stream holds 34 floats. The first 32 are read normally, then skipping the other 8
    // needs 32 bytes and only 8 are left.
    EXPECT_EQ(serErrorCode([&] { SER::readCountedArray(cut, target); }), 5);

    // Writers: four zero bytes for an empty range, the real count otherwise.
    Buffer out;
    const int16_t none[1] = {0};
    // Equal pointers make an empty range; the array exists only because a zero-length one is not
    // allowed.
    EXPECT_EQ(SER::writeCountedArray(out, none, none), 0u);
    const uint8_t some[3] = {1, 2, 3};
    SER::writeCountedArray(out, some, some + 3);
    EXPECT_EQ(zt::toHex(out.bytes()), "00000000" "03000000" "010203");

    // A byte vector's count is checked against the bytes left before it grows.
    std::vector<uint8_t> vec;
    // The count is 0x7fffffff in little-endian order, with two bytes behind it.
    Reader huge(zt::fromHex("ffffff7f0102"));
    EXPECT_EQ(serErrorCode([&] { SER::readCountedBytes(huge, vec); }), 5);
    EXPECT_TRUE(vec.empty());
    Reader two(zt::fromHex("020000000102"));
    EXPECT_EQ(SER::readCountedBytes(two, vec), 2u);
    EXPECT_EQ(vec, (std::vector<uint8_t>{1, 2}));
}

TEST(CountedValues, ObjectSequencesAndTexts)
{
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    std::vector<Item> items(3);
    items[0].value = 10;
    items[2].value = 12;
    Buffer out;
    SER::writeObjectList(out, items, wc);
    // The number 3 appears twice: first the list size, then the count of the object range. Each
    // record is a flag byte 0, the u16 version 3 and the i32 value; the middle item was not
    // assigned and so stores -1.
    EXPECT_EQ(zt::toHex(out.bytes()),
              zt::toHex(zt::pythonBytes("struct.pack('<II' + 'BHi' * 3, 3, 3, 0, 3, 10, 0, 3, -1, 0, 3, 12)")));

    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    std::vector<Item> back;
    Reader in(out.bytes());
    SER::readObjectList(in, back, rc);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].value, 12);

    // A count the rest of the stream cannot hold is refused before sizing.
    Reader huge(zt::fromHex("ffffff0f00000000"));
    // The count 0x0fffffff would need 4 + 3 * 268435455 bytes, and only 4 follow it. The check
    // comes before the resize, so the list does not grow.
    EXPECT_EQ(serErrorCode([&] { SER::readObjectList(huge, back, rc); }), 5);
    // More records than the array holds: a wrong value, nothing read.
    Item fixed[2];
    // Dropping the first 4 bytes removes the list size, so the stream starts at the range count 3,
    // one more than the two elements offered.
    Reader over(out.bytes().substr(4));
    EXPECT_EQ(serErrorCode([&] { SER::readObjectArray(over, fixed, fixed + 2, rc); }), 3);
    EXPECT_EQ(fixed[0].value, -1);

    // Texts: null and empty stay apart.
    BString texts[3] = {BString("ab"), BString(), BString("")};
    Buffer t;
    SER::writeTextRange(t, texts, texts + 3);
    // The null text is stored as length -1 (ffffffff) and the empty one as length 0, which is what
    // lets the reader tell them apart.
    EXPECT_EQ(zt::toHex(t.bytes()), "03000000" "020000006162" "ffffffff" "00000000");
    std::vector<BString> read;
    Reader tin(t.bytes());
    EXPECT_EQ(SER::readTextList(tin, read), 3u);
    EXPECT_EQ(read[0], texts[0]);
    EXPECT_TRUE(read[1].isNull());
    EXPECT_FALSE(read[2].isNull());
}

TEST(SlotTables, MaskBitsAreLeastSignificantFirst)
{
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    Item loops[8];
    // A start value that neither the records nor the reset produce, so a 0 afterwards proves that
    // the reset ran.
    for (Item& loop : loops)
        loop.value = 5;
    // Mask 0x05: loops 0 and 2 follow, the others are reset.
    Reader in(zt::pythonBytes("struct.pack('<B' + 'BHi' * 2, 0x05, 0, 3, 100, 0, 3, 102)"));
    SER::readSlotTable(in, loops, 8, [](Item& item) { item.value = 0; }, rc);
    EXPECT_EQ(loops[0].value, 100);
    EXPECT_EQ(loops[1].value, 0);
    EXPECT_EQ(loops[2].value, 102);
    EXPECT_EQ(loops[7].value, 0);

    // Sixteen slots with slots 1 and 9 present: mask bytes 02 02.
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    Item envelopes[16];
    envelopes[1].value = 1;
    envelopes[9].value = 9;
    Buffer out;
    // Untouched envelopes hold -1 and fail the test for a value above 0, so just slots 1 and 9 are
    // written.
    SER::writeSlotTable(out, envelopes, 16, [](const Item& item) { return item.value > 0; }, wc);
    // Slot 9 is bit 9 % 8 = 1 of byte 9 / 8 = 1, hence the second 02. The two records follow in
    // index order without their slot numbers.
    EXPECT_EQ(zt::toHex(out.bytes()), "0202" "00030001000000" "00030009000000");
}

TEST(Enumerations, StoredAndMemoryValues)
{
    // One row per reader and writer pair. The map lists every accepted stored value with its
    // memory value, so anything absent from it must be refused.
    struct Helper {
        const char* name;
        std::function<int32_t(Stream&)> read;
        std::function<void(Stream&, int32_t)> write;
        std::map<int32_t, int32_t> storedToMemory;
    };
    const std::vector<Helper> helpers = {
        {"0To2", SER::readValue0To2, SER::writeValue0To2, {{0, 0}, {1, 1}, {2, 2}}},
        {"013", SER::readValue013, SER::writeValue013, {{0, 0}, {1, 1}, {2, 3}}},
        {"loop mode", SER::readLoopMode, SER::writeLoopMode, {{0, 0}, {1, 3}, {2, 4}, {3, 1}}},
        {"0To1", SER::readValue0To1, SER::writeValue0To1, {{0, 0}, {1, 1}}},
        {"1To2", SER::readValue1To2, SER::writeValue1To2, {{1, 1}, {2, 2}}},
        {"zero", SER::readZeroValue, SER::writeZeroValue, {{0, 0}}},
        {"shifted", SER::readValueShifted, SER::writeValueShifted, {{1, 0}, {2, 1}}},
        {"external source",
         SER::readExternalSource,
         SER::writeExternalSource,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 12}}},
    };
    for (const Helper& h : helpers) {
        std::set<int32_t> memoryValues;
        for (const auto& [stored, memory] : h.storedToMemory) {
            // Writing the memory value must give the stored number, and reading the same bytes
            // must give the memory value back.
            Buffer out;
            h.write(out, memory);
            Reader in(out.bytes());
            EXPECT_EQ(in.readInt32(), stored) << h.name;
            Reader back(out.bytes());
            EXPECT_EQ(h.read(back), memory) << h.name;
            memoryValues.insert(memory);
        }
        // The range passes both ends of every table, whose largest stored value is 11 and largest
        // memory value 12. It also hits gaps: loop mode 2 is valid when stored but refused as a
        // memory value.
        for (int32_t v = -2; v <= 14; ++v) {
            Buffer out;
            out.writeInt32(v);
            Reader in(out.bytes());
            const int code = serErrorCode([&] { h.read(in); });
            EXPECT_EQ(code, h.storedToMemory.count(v) ? -1 : 3) << h.name << " stored " << v;
            Buffer w;
            EXPECT_EQ(serErrorCode([&] { h.write(w, v); }), memoryValues.count(v) ? -1 : 3) << h.name << " memory " << v;
        }
    }
    EXPECT_EQ(SER::checkValue1To5(5), 5);
    EXPECT_EQ(serErrorCode([] { SER::checkValue1To5(0); }), 3);
    EXPECT_EQ(serErrorCode([] { SER::checkValue0To6(7); }), 3);
    EXPECT_EQ(serErrorCode([] { SER::checkValue0To8(-1); }), 3);
    EXPECT_EQ(SER::checkValue0To5(0), 0);
}

// Knows one parameter and one modulation target. Other ids give an empty name and other names give
// id 0, which is how an unknown id turns into 0 on a round trip.
class Names : public SER::NameTables {
public:
    std::string parameterName(int32_t id) const override { return id == 15 ? "Volume" : ""; }
    int32_t lookupParameterTag(const std::string& name) const override { return name == "Volume" ? 15 : 0; }
    std::string modTargetName(int32_t id) const override { return id == 23 ? "Pitch" : ""; }
    void lookupModDestination(const std::string& name, int32_t& id, int32_t& side) const override
    {
        id = name == "Pitch" ? 23 : 0;
        // Set to a nonzero side although readModTargetName passes on the id alone.
        side = 1;
    }
};

TEST(NamedValues, NamesNoteValuesAndWideTexts)
{
    Names names;
    SER::setNameTables(&names);
    Buffer out;
    SER::writeParameterName(out, 15);
    SER::writeModTargetName(out, 23);
    SER::writeParameterName(out, 99);
    // The note record is written field by field, because writeNoteValue would reduce the mode 4 to
    // 1 and the check for an unchanged mode could not be made.
    out.writeFloat32(1e-9f);
    out.writeFloat32(2.0f);
    out.writeFloat32(3.0f);
    out.writeInt8(4);
    // Three UTF-8 bytes that form one character, so a reader that handled the text byte by byte
    // would not return the same string.
    out.writeWideString("\xE2\x82\xAC");
    Reader in(out.bytes());
    int32_t id = -1;
    SER::readParameterName(in, id);
    EXPECT_EQ(id, 15);
    SER::readModTargetName(in, id);
    EXPECT_EQ(id, 23);
    SER::readParameterName(in, id);
    EXPECT_EQ(id, 0);
    const SER::NoteValueRecord note = SER::readNoteValue(in);
    EXPECT_FALSE(note.synchronised()); // exactly 1e-9 is not above it
    EXPECT_EQ(note.mode, 4);
    std::string text;
    SER::readWideText(in, text);
    EXPECT_EQ(text, "\xE2\x82\xAC");
    // The global keeps a bare pointer to the local names object, so it has to be cleared before
    // that object is destroyed.
    SER::setNameTables(nullptr);
}

} // namespace
