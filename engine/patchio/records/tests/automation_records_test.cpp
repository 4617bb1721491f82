// Automation assignments and the automation and morph list readers.
#include "engine/patchio/records/automation_records.h"

#include "engine/serialisation/engine_services.h"
#include "engine/serialisation/tests/ser_test_support.h"
#include "engine/serialisation/value_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

// Parameter n is named "p<n>" for n in 1 .. 400; other names are unknown.
class Names : public SER::NameTables {
public:
    std::string parameterName(int32_t id) const override
    {
        return id >= 1 && id <= 400 ? "p" + std::to_string(id) : std::string();
    }
    // Accepts exactly "p" followed by digits, so "p12x" and "p" give 0, the value for an unknown
    // name. The digit test comes before std::stoi, which would throw on "px" and silently stop at
    // the x in "p12x". "p401" parses but lies outside the table, so it also gives 0.
    int32_t lookupParameterTag(const std::string& name) const override
    {
        if (name.size() < 2 || name[0] != 'p' || name.find_first_not_of("0123456789", 1) != std::string::npos)
            return 0;
        const int32_t id = std::stoi(name.substr(1));
        return id <= 400 ? id : 0;
    }
    std::string modTargetName(int32_t) const override { return ""; }
    void lookupModDestination(const std::string&, int32_t& id, int32_t& side) const override
    {
        id = side = 0;
    }
};

class AutomationRecords : public testing::Test {
protected:
    // The name tables are installed through one global pointer. It points into this fixture, so
    // TearDown has to clear it before the fixture dies, or a later test would read names through a
    // dangling pointer.
    void SetUp() override { SER::setNameTables(&names); }
    void TearDown() override { SER::setNameTables(nullptr); }

    // The python expression of a version-112 record: mode 1, soft take-over,
    // the send flag, controller 7, object 2, range 0.25 .. 0.75 and the
    // parameter's name.
    static std::string v112(int flag, const std::string& name)
    {
        // The "<" turns off padding, so the fixed part is 27 bytes and "p250" makes a record of
        // 31. The send flag is the byte between soft take-over and the controller number; the
        // record has no chain field.
        return "struct.pack('<BHiBBHiffI', 0, 112, 1, 1, " + std::to_string(flag) + ", 7, 2, 0.25, 0.75, "
            + std::to_string(name.size()) + ") + b'" + name + "'";
    }

    // Reads one record into a default object and checks that it was consumed to its last byte, so
    // a reader that skips or overreads a field fails even if the values look right. An error
    // thrown by readObject leaves before that check and reaches the caller, which the refusal
    // tests rely on.
    static BAutomationObject readFresh(const std::string& bytes, int32_t address = -1, int32_t group = -1)
    {
        Reader in(bytes);
        SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
        rc.currentAddress = address;
        rc.currentGroup = group;
        BAutomationObject object;
        SER::readObject(in, object, rc);
        EXPECT_EQ(in.position(), int64_t(bytes.size()));
        return object;
    }

    Names names;
};

TEST_F(AutomationRecords, AVersion112RecordDerivesItsChainFromTheParameterAndTheSendFlag)
{
    struct Case {
        int flag;
        const char* name;
        int32_t chain;
    };
    // Neither input decides alone. "p250" follows the flag, giving 1 or 0. "p14" gives 1 although
    // its flag is 0, and "p300" gives -1 with the same flag. "p239" and "p240" are neighbours with
    // equal flags, yet give 1 and -1, which pins the boundary between them.
    const Case cases[] = { { 1, "p250", 1 }, { 0, "p250", 0 }, { 0, "p300", -1 }, { 0, "p14", 1 },
        { 1, "p239", 1 }, { 1, "p240", -1 }, { 0, "p292", 0 } };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(v112(c.flag, c.name));
    // All expressions go to python in one call and the results come back in the same order, so
    // bytes[i] belongs to cases[i].
    const auto bytes = zt::pythonBytes(expressions);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const BAutomationObject a = readFresh(bytes[i]);
        EXPECT_EQ(a.chain, c.chain) << c.name << " flag " << c.flag;
        EXPECT_EQ(a.adressMode, BAutomationObject::kModeMidiController);
        EXPECT_TRUE(a.softTakeOver);
        EXPECT_EQ(a.adress, 7);
        EXPECT_EQ(a.objIdx, 2);
        EXPECT_EQ(a.rangeFrom, 0.25f);
        EXPECT_EQ(a.rangeTo, 0.75f);
    }
}

TEST_F(AutomationRecords, ReadingSetsTheOwnerAndTheValueKindOfSwitchParameters)
{
    struct Case {
        const char* name;
        int32_t parameter;
        int32_t valueKind;
    };
    // 243 and 244 mark an edge: the first is a switch with value kind 2, the second is not. The
    // last name is missing from the tables, so its lookup gives 0; the record is still read in
    // full and keeps parameter 0.
    const Case cases[] = { { "p15", 15, 2 }, { "p243", 243, 2 }, { "p314", 314, 2 }, { "p244", 244, 0 },
        { "nothing known", 0, 0 } };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(v112(0, c.name));
    const auto bytes = zt::pythonBytes(expressions);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The record stores no owner. 130 and 4 are set on the read context, and the reader must
        // copy them into the object.
        const BAutomationObject a = readFresh(bytes[i], 130, 4);
        EXPECT_EQ(a.parTag, c.parameter) << c.name;
        EXPECT_EQ(a.valueKind, c.valueKind) << c.name;
        EXPECT_EQ(a.ownerAddress, 130);
        EXPECT_EQ(a.ownerGroup, 4);
        EXPECT_EQ(a.ownerEngine, nullptr);
    }
}

TEST_F(AutomationRecords, AVersion113RecordStoresItsChainAndRefusesAnUnknownMode)
{
    BAutomationObject a;
    a.adressMode = BAutomationObject::kModeHostParameter;
    a.adress = 1023;
    a.parTag = 77;
    a.objIdx = 3;
    a.chain = 0;
    a.rangeFrom = 0.1f;
    a.rangeTo = 0.9f;
    Buffer out;
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    SER::writeObject(out, a, wc);
    // Version 113 drops the send flag byte and stores the chain as an i32 after the object index,
    // here 3 and then 0. The second expression stops right after mode 3 and the third right after
    // version 111, so each can only give its expected code if the check comes before the next
    // field is read.
    const auto expected = zt::pythonBytes(std::vector<std::string> {
        "struct.pack('<BHiBHiiffI', 0, 113, 2, 0, 1023, 3, 0, 0.1, 0.9, 3) + b'p77'",
        "struct.pack('<BHi', 0, 113, 3)", "struct.pack('<BH', 0, 111)" });
    EXPECT_EQ(out.bytes(), expected[0]);
    const BAutomationObject back = readFresh(out.bytes());
    EXPECT_EQ(back.chain, 0);
    EXPECT_EQ(back.parTag, 77);
    EXPECT_EQ(back.adress, 1023);

    a.adressMode = 3;
    Buffer refused;
    // The mode has to be checked before the first byte goes out; otherwise a refused object would
    // leave half a record in the stream.
    EXPECT_EQ(serErrorCode([&] { a.write(refused, wc); }), 3);
    EXPECT_TRUE(refused.bytes().empty());
    // Code 3 is the refusal of a bad value and code 4 that of an unknown version. A short read
    // would give 5, so these codes also show that the reader stopped at the check and not at the
    // end of the data.
    EXPECT_EQ(serErrorCode([&] { readFresh(expected[1]); }), 3);
    EXPECT_EQ(serErrorCode([&] { readFresh(expected[2]); }), 4);
}

TEST_F(AutomationRecords, AnAutomationListIsItsCountAndAppendsFreshObjects)
{
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    std::vector<BAutomationObject> none;
    Buffer empty;
    SER::writeAutomationList(empty, none, wc);
    // The marker stands where the next field of a larger record would be. Reading it back intact
    // shows that an empty list takes four bytes and that the reader consumes nothing beyond them.
    empty.writeInt32(0x5a5a5a5a); // the next field
    const auto expected = zt::pythonBytes(
        std::vector<std::string> { "struct.pack('<II', 0, 0x5a5a5a5a)", "struct.pack('<II', 1, 100000)" });
    EXPECT_EQ(empty.bytes(), expected[0]);

    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    {
        Reader in(empty.bytes());
        std::vector<BAutomationObject> list;
        SER::readAutomationList(in, list, rc);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(in.readInt32(), 0x5a5a5a5a) << "an empty list is the count alone";
        Reader again(empty.bytes());
        std::vector<BAutomationObject> generic;
        // The explicit template argument forces the template, while the plain call above leaves
        // the choice to overload resolution. Both must agree on the empty form.
        SER::readAutomationList<BAutomationObject>(again, generic, rc);
        EXPECT_EQ(again.readInt32(), 0x5a5a5a5a) << "the generic reader agrees";
    }

    std::vector<BAutomationObject> two(2);
    two[0].parTag = 20;
    two[1].parTag = 243;
    two[1].adressMode = BAutomationObject::kModeMidiController;
    Buffer out;
    SER::writeAutomationList(out, two, wc);
    Reader in(out.bytes());
    // Starts with one element, so that a reader which clears the vector or overwrites its front
    // would be noticed: 1 + 2 gives 3, and the stored objects land at indexes 1 and 2.
    std::vector<BAutomationObject> list(1);
    // The context is reused from the empty reads, and the address must be set before this read
    // because owners are assigned while reading.
    rc.currentAddress = 5;
    SER::readAutomationList(in, list, rc);
    ASSERT_EQ(list.size(), 3u) << "appended to what the vector held";
    EXPECT_EQ(list[1].parTag, 20);
    // The value kind is not part of the record; 2 is derived again from parameter 243.
    EXPECT_EQ(list[2].valueKind, 2);
    EXPECT_EQ(list[2].ownerAddress, 5);
    EXPECT_EQ(in.position(), int64_t(out.bytes().size()));

    // A count of 1 and the number 100000 with no bytes behind them. The read must fail as a short
    // read, code 5, and leave no half-read object in the vector.
    Reader huge(expected[1]);
    std::vector<BAutomationObject> bounded;
    EXPECT_EQ(serErrorCode([&] { SER::readAutomationList(huge, bounded, rc); }), 5);
    EXPECT_TRUE(bounded.empty());
}

TEST_F(AutomationRecords, MorphListsReadIntoFreshElements)
{
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    std::vector<BDyxMorphGroup> groups(2);
    groups[0].id = 4;
    groups[0].name = "soft";
    groups[1].id = 9;
    groups[1].tonal = false;
    std::vector<BDyxMorphMap> maps(1);
    maps[0].type = BDyxMorphMap::kArticulation;
    maps[0].id = 2;
    maps[0].groupIds[0] = 4;
    Buffer out;
    // Both lists share one buffer with nothing between them, so they must be read in the order
    // written, and the second succeeds only if the first ends exactly at its own last byte.
    SER::writeObjectRange(out, groups.begin(), groups.end(), wc);
    SER::writeObjectRange(out, maps.begin(), maps.end(), wc);

    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    Reader in(out.bytes());
    std::vector<BDyxMorphGroup> groupsBack;
    std::vector<BDyxMorphMap> mapsBack;
    EXPECT_EQ(SER::readMorphGroupList(in, groupsBack, rc), 2u);
    EXPECT_EQ(SER::readMorphMapList(in, mapsBack, rc), 1u);
    ASSERT_EQ(groupsBack.size(), 2u);
    EXPECT_EQ(groupsBack[0].name, "soft");
    EXPECT_FALSE(groupsBack[1].tonal);
    ASSERT_EQ(mapsBack.size(), 1u);
    EXPECT_EQ(mapsBack[0].type, BDyxMorphMap::kArticulation);
    EXPECT_EQ(mapsBack[0].groupIds[0], 4);
    // Only entry 0 was given a group, so the next one comes back as -1, the mark of an unused
    // entry.
    EXPECT_EQ(mapsBack[0].groupIds[1], -1);

    // 3 is no valid map type, and the writer refuses it with the bad value code instead of storing
    // it.
    maps[0].type = 3;
    Buffer refused;
    EXPECT_EQ(serErrorCode([&] { SER::writeObjectRange(refused, maps.begin(), maps.end(), wc); }), 3);
}

} // namespace
