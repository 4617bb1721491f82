/*
 * Checks how readSoundInfo turns an old-format XML document into a SoundInfo. Each case starts
 * from the default fragments in Legacy, changes the few it is about, and text() splices them into
 * one document, which read() passes through a stream. The fixture starts the XML subsystem if
 * needed and fills the legacy vocabulary before each case, because the reader decides with those
 * words which instrument values to keep. The cases cover plain field mapping, the choice of
 * attributes, and documents that have to be refused.
 */
#include "sound/legacy_sound_info.h"
#include "sound/sound_info_document.h"

#include "varave/qvxml/init_xml.h"

#include "sound_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV;
using namespace QV::SND;

// The parts of an old document that the cases vary.
struct Legacy {
    // These fragments are whole attributes with their leading space, so an empty string removes
    // the attribute altogether instead of leaving it with an empty value.
    std::string deviceType = " A=\"Instrument\"";
    std::string instrument = " A=\"Synth\"";
    std::string type;
    std::string articulation;
    std::string genre = " A=\"Rock\"";
    std::string counts = " NumInputs=\"0\" NumOutputs=\"2\"";
    std::string before = "<doc_name>Old Name</doc_name>";
    std::string after;
    std::string version = "306";

    std::string text() const
    {
        // The plugin list is a trap as well: after Synth One come an empty entry, a foreign
        // element and one more plugin, and the cases expect only Synth One.
        return "<QV_DOC_HEADER doc_version=\"" + version + "\">" + before
            + "<info>"
              "<commonAttr><skipped/><Author>Au</Author><Vendor>Ve</Vendor><Bankname>Bank</Bankname>"
              "<Comment>Co</Comment><skipped/><Prop/><Color A=\"red\"/></commonAttr>"
              "<TechnicalAttr><DeviceType"
            + deviceType + "/><skipped/><TechnicalProperties" + counts
            + "/><Plugins><Plugin>Synth One</Plugin><Plugin></Plugin><Other>no</Other><Plugin>late</Plugin>"
              "</Plugins></TechnicalAttr>"
              "<MusicalAttr><Instrument"
            + instrument + "/><Type" + type + "/><Timbre A=\"Warm\"/><Articulation" + articulation + "/><Genre"
            + genre + "/></MusicalAttr></info>" + after + "</QV_DOC_HEADER>";
    }
};

class LegacySoundInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs once per case while the subsystem belongs to the process, so only the first
        // case starts it.
        if (!XML::isXmlSubsystemStarted())
            XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
        fillLegacyVocabulary();
        fillLegacyVocabulary(); // a second fill changes nothing
    }

    static bool read(SoundInfo& info, const Legacy& legacy)
    {
        const std::string text = legacy.text();
        soundtest::Reader stream(text);
        return readSoundInfo(info, stream, uint32_t(text.size()));
    }
};

TEST_F(LegacySoundInfoTest, AnInstrumentDocument)
{
    Legacy legacy;
    legacy.articulation = " A=\"Lead\"";
    SoundInfo info;
    ASSERT_TRUE(read(info, legacy));
    EXPECT_TRUE(info.legacyModules);
    EXPECT_EQ(info.name, "Old Name");
    EXPECT_EQ(info.author, "Au");
    EXPECT_EQ(info.vendor, "Ve");
    EXPECT_EQ(info.comment, "Co");
    EXPECT_EQ(info.color, "red");
    EXPECT_EQ(info.banks, (std::set<std::string> { "Bank" }));
    EXPECT_EQ(info.inputs, "");
    EXPECT_EQ(info.outputs, "s");
    EXPECT_EQ(info.modules, (std::set<std::string> { "Synth One" }));
    EXPECT_EQ(info.components, info.modules);
    // Synth is not stored as it stands: the articulation Lead joins it to Synth Lead. Device type,
    // genre and timbre go into the same set.
    EXPECT_EQ(info.attributes, (std::set<std::string> { "Instrument", "Rock", "Synth Lead", "Warm" }));
}

TEST_F(LegacySoundInfoTest, ValueRules)
{
    struct Case {
        const char* what;
        Legacy legacy;
        std::set<std::string> attributes;
    };
    Legacy pad;
    pad.articulation = " A=\"Pad\"";
    Legacy neither;
    // Without an articulation Synth becomes Synth Misc, and the empty genre takes Rock out of the
    // expected set.
    neither.genre = "";
    Legacy effect;
    effect.deviceType = " A=\"Effect\"";
    // For an effect the words are matched against the effect vocabulary, so Delay stays and
    // Piano/Keys is dropped. noKind below shows the reverse: Organ stays, Delay goes.
    effect.instrument = " A=\"Delay\" B=\"Piano/Keys\"";
    effect.genre = "";
    Legacy gap;
    gap.instrument = " A=\"Organ\" C=\"Bass\"";
    gap.genre = "";
    Legacy noKind;
    noKind.deviceType = "";
    noKind.instrument = " A=\"Organ\" B=\"Delay\"";
    noKind.genre = "";
    const Case cases[] = {
        { "pad", pad, { "Instrument", "Rock", "Synth Pad", "Warm" } },
        { "neither lead nor pad", neither, { "Instrument", "Synth Misc", "Warm" } },
        { "effect vocabulary", effect, { "Delay", "Effect", "Warm" } },
        { "values stop at the first missing letter", gap, { "Instrument", "Organ", "Warm" } },
        { "no device kind keeps the instrument words", noKind, { "Organ", "Warm" } },
    };
    for (const Case& c : cases) {
        SoundInfo info;
        ASSERT_TRUE(read(info, c.legacy)) << c.what;
        EXPECT_EQ(info.attributes, c.attributes) << c.what;
    }
}

TEST_F(LegacySoundInfoTest, StructureRules)
{
    Legacy counts;
    counts.counts = " NumInputs=\"2\" NumOutputs=\"0\"";
    SoundInfo info;
    ASSERT_TRUE(read(info, counts));
    EXPECT_EQ(info.inputs, "s");
    EXPECT_EQ(info.outputs, "");

    Legacy second;
    second.after = "<info><attribute><value>Extra</value><user-set>mine</user-set></attribute></info>";
    ASSERT_TRUE(read(info, second));
    EXPECT_EQ(info.userValues.at("Extra"), "mine");

    Legacy nameAfter;
    nameAfter.before = "";
    nameAfter.after = "<doc_name>Too Late</doc_name>";
    ASSERT_TRUE(read(info, nameAfter));
    // A name behind the info element is ignored. As info still held Old Name from the read before,
    // the empty result also shows that a read resets the name.
    EXPECT_EQ(info.name, "");

    struct Failing {
        const char* what;
        Legacy legacy;
    };
    Legacy badSecond;
    badSecond.after = "<info><attribute><value>A</value></attribute><notattribute/></info>";
    Legacy missingCount;
    missingCount.counts = " NumInputs=\"1\"";
    Legacy missingInfo;
    missingInfo.before = "<doc_name>x</doc_name>";
    Legacy tooNew;
    tooNew.version = "307";
    const Failing failing[] = {
        { "second info with a foreign child", badSecond },
        { "a count attribute missing", missingCount },
        { "a version above 306", tooNew },
    };
    for (const Failing& f : failing) {
        SoundInfo failed;
        EXPECT_FALSE(read(failed, f.legacy)) << f.what;
    }
    // What was read before a failure stays.
    SoundInfo partial;
    EXPECT_FALSE(read(partial, missingCount));
    EXPECT_EQ(partial.author, "Au");

    std::string noInfo = "<QV_DOC_HEADER doc_version=\"100\"><doc_name>x</doc_name></QV_DOC_HEADER>";
    soundtest::Reader stream(noInfo);
    EXPECT_FALSE(readSoundInfo(info, stream, uint32_t(noInfo.size())));
    EXPECT_TRUE(info.legacyModules);
    // The read fails for want of an info element, yet the name and the legacy flag are already
    // set, so callers cannot take a filled field as a sign of success.
    EXPECT_EQ(info.name, "x");
}

} // namespace
