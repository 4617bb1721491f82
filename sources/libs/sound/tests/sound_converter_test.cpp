#include "sound/soundconverter/sound_converter.h"

#include "varave/gp/error_handler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::SND;

class SoundConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!isSoundConverterStarted())
            initSoundConverter(kSoundConverterInterfaceVersion, 0xF0002);
    }
};

TEST_F(SoundConverterTest, NormalisationCases)
{
    struct Case {
        AttributeSet in;
        AttributeSet out;
    } const cases[] = {
        { { "Instrument", "Grand Piano" }, { "Grand Piano", "Instrument", "Piano/Keys" } },
        { { "Effect", "Plates", "Warm", "Tempo-synced" }, { "Effect", "Plates", "Reverb" } },
        { { "Instrument", "Tempo-synced", "Warm" }, { "Instrument", "Tempo-synced" } },
        { { "Instrument", "Rock" }, { "Instrument" } },
        { { "Instrument", "Multitrack", "Rock" }, { "Instrument", "Multitrack", "Rock" } },
        { { "Effect", "Multitrack", "Rock" }, { "Effect", "Multitrack" } },
        { { "Instrument", "Percussion", "Wooden" }, { "Instrument", "Percussion" } },
        { { "Bright", "Grand Piano" }, { "Bright", "Grand Piano", "Piano/Keys" } },
        { { "Effect", "Instrument", "Long" }, { "Effect", "Instrument", "Long" } },
        { {}, {} },
        { { "Other", "Synth" }, { "Other", "Synth" } },
    };
    for (const Case& c : cases) {
        AttributeSet target { "stale" };
        EXPECT_EQ(normalizeAttributeSet(c.in, target), 0);
        EXPECT_EQ(target, c.out);
        AttributeSet same = c.in; // source and target one set
        normalizeAttributeSet(same, same);
        EXPECT_EQ(same, c.out);
    }
}

TEST_F(SoundConverterTest, Lookups)
{
    std::string category = "unchanged";
    EXPECT_TRUE(categoryOfValue(3, "Organ", category));
    EXPECT_EQ(category, "Type");
    EXPECT_TRUE(categoryOfValue(3, "Plates", category));
    EXPECT_EQ(category, "Reverb");
    EXPECT_TRUE(categoryOfValue(3, "Electric Piano", category));
    EXPECT_EQ(category, "Piano/Keys");
    category = "unchanged";
    EXPECT_FALSE(categoryOfValue(3, "Synth Lead Nothing", category));
    EXPECT_FALSE(categoryOfValue(2, "Organ", category));
    EXPECT_EQ(category, "unchanged");

    const std::vector<std::string>* vocoder = categoryValues(3, kEffectKindIndex, "Vocoder");
    ASSERT_NE(vocoder, nullptr);
    EXPECT_TRUE(vocoder->empty());
    EXPECT_EQ(categoryValues(3, kEffectKindIndex, "Genre"), nullptr);
    EXPECT_EQ(categoryValues(4, kInstrumentKindIndex, "Type"), nullptr);

    const std::vector<std::string>* multitrack = categoryValues(3, kInstrumentKindIndex, "Multitrack");
    ASSERT_NE(multitrack, nullptr);
    ASSERT_EQ(multitrack->size(), 18u);
    EXPECT_EQ(multitrack->front(), "Avantgarde");
    EXPECT_EQ(categoryValues(3, kInstrumentKindIndex, "Type")->size(), 19u);
    EXPECT_EQ(categoryValues(3, kInstrumentKindIndex, "SubType")->size(), 160u);
    EXPECT_EQ(categoryValues(3, kEffectKindIndex, "SubType")->size(), 69u);
    const std::vector<std::string>* effectModes = categoryValues(3, kEffectKindIndex, "Mode");
    ASSERT_EQ(effectModes->size(), 15u);
    EXPECT_EQ(effectModes->back(), "Lead");
    EXPECT_TRUE(isCategoryValue(3, "Mode", "Surround"));
    EXPECT_FALSE(isCategoryValue(3, "Mode", "Plates"));

    EXPECT_EQ(categoryIndexSize(3, kInstrumentKindIndex), 198u);
    EXPECT_EQ(categoryIndexSize(3, kEffectKindIndex), 103u);
    EXPECT_EQ(obsoleteValueCount(3, kInstrumentKindIndex), 38u);
    EXPECT_EQ(obsoleteValueCount(3, kEffectKindIndex), 57u);

    AttributeSet set { "Warm", "Long" };
    EXPECT_FALSE(removeObsoleteValues(2, kInstrumentKindIndex, set));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(removeObsoleteValues(3, kEffectKindIndex, set));
    EXPECT_TRUE(set.empty());
}

TEST_F(SoundConverterTest, StartChecksAndExit)
{
    QV::GP::Assertion::setThrowing(true);
    const auto lineOf = [](uint32_t version, uint32_t build) {
        try {
            initSoundConverter(version, build);
        } catch (const QV::GP::Assertion::exception& e) {
            EXPECT_STREQ(e.file(), "init_soundconverter");
            return e.line();
        }
        return 0;
    };
    const int twice = lineOf(kSoundConverterInterfaceVersion, 0xF0002);
    EXPECT_NE(twice, 0);

    exitSoundConverter();
    EXPECT_EQ(categoryValues(3, kInstrumentKindIndex, "Type"), nullptr);
    std::string category;
    EXPECT_TRUE(categoryOfValue(3, "Plates", category)); // the index stays
    const int badVersion = lineOf(0x1000001, 0xF0002);
    const int badLow = lineOf(kSoundConverterInterfaceVersion, 0xF0003);
    const int badHigh = lineOf(kSoundConverterInterfaceVersion, 0x1F0002);
    EXPECT_NE(badVersion, 0);
    EXPECT_NE(badLow, 0);
    EXPECT_NE(badHigh, 0);
    EXPECT_NE(badVersion, twice);
    EXPECT_NE(badLow, badVersion);
    EXPECT_NE(badHigh, badLow);

    // A second start enters the same tables again.
    EXPECT_EQ(lineOf(kSoundConverterInterfaceVersion, 0xF0002), 0);
    EXPECT_EQ(categoryIndexSize(3, kInstrumentKindIndex), 198u);
    EXPECT_EQ(categoryValues(3, kInstrumentKindIndex, "Type")->size(), 19u);
    QV::GP::Assertion::setThrowing(false);
}

} // namespace
