/*
 * Tests the lookups between ids and names for modulation destinations and parameters, and how
 * serialisation uses them. Display names of destinations work without any set-up, while the
 * lookups by parameter name or target key need their map built first. Serialisation sees its name
 * tables only while both maps exist, so building and destroying either one also changes what it
 * can use. The fixture holds both maps for a test; the lifetime test at the end does without it to
 * start from nothing.
 */
#include "engine/parameters/modulation_destinations.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/parameter_name_maps.h"

#include "engine/serialisation/engine_services.h"
#include "engine/serialisation/tests/ser_test_support.h"
#include "engine/serialisation/value_helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Both maps for the test's lifetime, in the application's order.
class NameMaps : public testing::Test {
protected:
    void SetUp() override
    {
        buildParameterNameMap();
        buildModulationTargetKeyMap();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. The first call already withdraws the serialisation
        // tables, before the parameter names go.
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
    }
};

// Building a std::string from a null pointer is undefined, so a missing name becomes a visible
// text that simply fails the comparison.
std::string textParameterNameMaps(const char* s) { return s ? s : "(null)"; }

TEST(ModulationDestinations, NamesOfIds)
{
    EXPECT_STREQ(modulationTargetName(25), "resonance");
    EXPECT_STREQ(modulationTargetShortName(25), "res.");
    EXPECT_STREQ(modulationTargetShortName(2), "volume");
    EXPECT_STREQ(modulationTargetShortName(86), "bitdepth");
    EXPECT_STREQ(modulationTargetName(121), "sc insertfx");
    EXPECT_STREQ(modulationTargetName(156), "step 32");
    EXPECT_STREQ(modulationTargetShortName(161), "play dir");
    // Ids in gaps, past the end or negative give null, so callers have to check before they print.
    for (BModDestination id : {0, 1, 4, 157, 219, -1}) {
        EXPECT_EQ(modulationTargetName(id), nullptr) << id;
        EXPECT_EQ(modulationTargetShortName(id), nullptr) << id;
    }

    // Every destination a descriptor names has names of its own.
    for (BParTag tag = 0; tag < kParDescriptorCount; ++tag) {
        const int32_t d = BParDescriptorTable[static_cast<std::size_t>(tag)].destination;
        // Destination 0 means that the tag drives none and needs no name.
        if (d != 0) {
            EXPECT_NE(modulationTargetName(d), nullptr) << "tag " << tag << " destination " << d;
        }
    }
}

TEST_F(NameMaps, TargetKeysBothWays)
{
    // Several keys may lead to one id: intensity_upper and intensity_nc both give 18 and differ in
    // the normalForm flag alone.
    const struct {
        const char* key;
        BModDestination id;
        bool normalForm;
    } found[] = {{"filterCutoff", 24, true},      {"intensity_upper", 18, false}, {"intensity_nc", 18, true},
                 {"sendLevelReverb", 101, true},  {"sendLevelDelay", 97, true},   {"legacyAddIntensity", 218, true},
                 {"scLevelPGM", 121, true},       {"ahdsr_attack", 168, true},    {"arp32step_v32", 156, true}};
    for (const auto& c : found) {
        BModDestination id = -7;
        // Starting from the opposite flag and an id of -7 proves that the call sets both outputs.
        bool normalForm = !c.normalForm;
        EXPECT_TRUE(resolveModulationTargetKey(c.key, id, normalForm)) << c.key;
        EXPECT_EQ(id, c.id) << c.key;
        EXPECT_EQ(normalForm, c.normalForm) << c.key;
    }
    // Keys are case-sensitive. A failed lookup still writes its outputs, id 0 and normal form
    // true, so earlier contents don't survive.
    for (const char* unknown : {"FilterCutoff", "", "cutoff"}) {
        BModDestination id = -7;
        bool normalForm = false;
        EXPECT_FALSE(resolveModulationTargetKey(unknown, id, normalForm)) << unknown;
        EXPECT_EQ(id, 0);
        EXPECT_TRUE(normalForm);
    }
    BModDestination id = -7;
    bool normalForm = false;
    EXPECT_FALSE(resolveModulationTargetKey(nullptr, id, normalForm));

    EXPECT_STREQ(modulationTargetKey(218), "legacyAddIntensity");
    EXPECT_STREQ(modulationTargetKey(121), "scLevelPGM");
    EXPECT_EQ(modulationTargetKey(1), nullptr);
    // This lookup goes through the map alone, whereas resolveModulationTargetKey also accepts
    // legacy keys such as sendLevelReverb.
    EXPECT_EQ(modulationTargetFromKey("ahdsr_attack"), 168);
    EXPECT_EQ(modulationTargetFromKey("sendLevelReverb"), 0); // legacy keys are not in the map

    // The map holds the 143 keys, each naming an id that has a display name.
    const BNameIdMap* keys = modulationTargetKeyMap();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->size(), 143u);
    // Keys and display names must cover the same ids; a destination added to one table but not the
    // other fails here.
    for (BModDestination d = 0; d <= kLastModDestination; ++d)
        EXPECT_EQ(modulationTargetKey(d) != nullptr, modulationTargetName(d) != nullptr) << d;
}

TEST_F(NameMaps, ParameterNamesBothWays)
{
    const ParameterNameMap* map = parameterNameMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->names.size(), 4080u);
    EXPECT_EQ(map->aliasCount(), 15u);

    // Script names carry slot and control number: knob_2_7 is 551 + 2 * 256 + 7 = 1070. Slot 5 and
    // control 256 are out of range and give 0, as does ahdsr_attack, which is a modulation key and
    // no parameter name.
    const struct {
        const char* name;
        int32_t tag;
    } names[] = {{"cutoff", 20},
                 {"rv_return", 244},
                 {"dist_output", 16},
                 {"pts_script_knob_0_0", 551},
                 {"pts_script_knob_2_7", 1070},
                 {"pts_script_slider_1_3", 1833 + 256 + 3},
                 {"pts_script_switch_4_255", 4394},
                 {"pts_script_knob_5_0", 0},
                 {"pts_script_knob_0_256", 0},
                 {"Cutoff", 0},
                 {"", 0},
                 {"ahdsr_attack", 0}};
    for (const auto& c : names)
        EXPECT_EQ(parameterTagFromName(c.name), c.tag) << c.name;
    EXPECT_EQ(parameterTagFromName(nullptr), 0);

    EXPECT_EQ(textParameterNameMaps(parameterNameFromTag(20)), "cutoff");
    // An alias works in one direction: rv_return finds 244, but 244 answers with its main name.
    // Data written by tag therefore carries the main name.
    EXPECT_EQ(textParameterNameMaps(parameterNameFromTag(244)), "send_effect_output_gain"); // never an alias
    EXPECT_EQ(textParameterNameMaps(parameterNameFromTag(16)), "insert_effect_output_gain");
    EXPECT_EQ(textParameterNameMaps(parameterNameFromTag(4394)), "pts_script_switch_4_255");
    // The tags 1831, 4397 and 5676 show that neither the gap after the knobs nor the ends of the
    // XY pad range have names.
    for (int32_t tag : {213, 0, 11, 1831, 4397, 5676, 400})
        EXPECT_EQ(parameterNameFromTag(tag), nullptr) << tag;

    // Inserting an existing name or id changes nothing.
    BNameIdMap m;
    EXPECT_TRUE(m.insert("a", 1));
    EXPECT_FALSE(m.insert("a", 2));
    // Names and ids must both be unique, so a new name with a taken id is refused too. With "c"
    // added below, two pairs remain.
    EXPECT_FALSE(m.insert("b", 1));
    insertIdName(m, 3, "c");
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.idOf("a"), 1);
    // A refused pair must leave no trace in either direction: "b" is still unknown, and so are "d"
    // and id 7 further down.
    EXPECT_EQ(m.idOf("b"), 0);
    EXPECT_STREQ(m.nameOf(3), "c");
    // Out of id order: a taken id below the largest is refused as well, and
    // a free one between two others is found both ways.
    EXPECT_FALSE(m.insert("d", 1));
    EXPECT_TRUE(m.insert("e", 2));
    EXPECT_FALSE(m.insert("e", 7));
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.idOf("e"), 2);
    EXPECT_STREQ(m.nameOf(2), "e");
    EXPECT_EQ(m.idOf("d"), 0);
    EXPECT_EQ(m.nameOf(7), nullptr);

    // Setting an existing alias replaces its tag; an owned name outlives the
    // caller's text.
    ParameterNameMap own;
    own.setAlias("x", 5);
    own.setAlias("x", 6);
    EXPECT_EQ(own.tagFromName("x"), 6);
    {
        std::string temporary = "generated_name";
        insertOwnedName(own, temporary, 9);
        // The text changes and then goes out of scope, so a map that kept just a pointer into it
        // could not return the name below.
        temporary.assign("overwritten____");
    }
    EXPECT_STREQ(own.nameFromTag(9), "generated_name");
    EXPECT_EQ(own.tagFromName("generated_name"), 9);
}

TEST_F(NameMaps, SerialisationNamesThroughTheMaps)
{
    ASSERT_NE(SER::nameTables(), nullptr);

    sertest::Buffer out;
    SER::writeParameterName(out, 20);
    // A tag is stored as its name in an ordinary string and not as a number, so the bytes must
    // equal those of writeString.
    sertest::Buffer expected;
    expected.writeString("cutoff");
    EXPECT_EQ(out.bytes(), expected.bytes());
    SER::writeModTargetName(out, 168);
    SER::writeParameterName(out, 213); // no name: an empty string
    // The buffer now holds three strings in a row, which have to be read back in the order they
    // were written.
    sertest::Reader in(out.bytes());
    int32_t tag = -1;
    int32_t target = -1;
    SER::readParameterName(in, tag);
    EXPECT_EQ(tag, 20);
    SER::readModTargetName(in, target);
    EXPECT_EQ(target, 168);
    SER::readParameterName(in, tag);
    // A tag without a name doesn't survive the trip: 213 was written as an empty string and
    // returns as 0.
    EXPECT_EQ(tag, 0);

    // Withdrawn before either map goes away.
    destroyModulationTargetKeyMap();
    EXPECT_EQ(SER::nameTables(), nullptr);
    // Rebuilding the one missing map is enough to bring the tables back, and it leaves both maps
    // for TearDown.
    buildModulationTargetKeyMap();
    EXPECT_NE(SER::nameTables(), nullptr);
}

TEST(NameMapLifetime, BuildDestroyAndBuildAgain)
{
    // The second round proves that destroying leaves a state from which both maps can be built
    // again.
    for (int round = 0; round < 2; ++round) {
        // Without maps the lookups answer 0 or null, the same as for an unknown name or id.
        EXPECT_EQ(parameterTagFromName("cutoff"), 0);
        EXPECT_EQ(modulationTargetKey(24), nullptr);
        buildParameterNameMap();
        EXPECT_EQ(SER::nameTables(), nullptr); // only once both exist
        buildModulationTargetKeyMap();
        buildModulationTargetKeyMap(); // a second build changes nothing
        EXPECT_NE(SER::nameTables(), nullptr);
        EXPECT_EQ(parameterTagFromName("cutoff"), 20);
        EXPECT_STREQ(modulationTargetKey(24), "filterCutoff");
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
        EXPECT_EQ(SER::nameTables(), nullptr);
        EXPECT_EQ(parameterNameMap(), nullptr);
        EXPECT_EQ(modulationTargetKeyMap(), nullptr);
    }
}

} // namespace
