// Flexible envelopes, numbered LFOs and the modulation routings of an SFZ
// region.

#include "sampleimport/formats/sfz/sfz_modulation.h"
#include "sampleimport/writer/zantrel_struct.h"

#include "sfz_test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace morvex {
namespace {

// Checks how the LFO, envelope and controller opcodes of a region become modulation entries of a
// zone. read() fills the shared state in a fixed order: the opcode lists, then the routing texts
// and flex_, then the zone's mods. GetSFZLFOParams and GetSFZFlexEnvelope are not part of read(),
// so the tests that need them call them afterwards with a prefix that read() left in flex_. A test
// that reads several texts resets zone_ and flex_ itself.
class SfzModulation : public test::SfzTest {
protected:
    // Runs the three readers over the first region of `text` as the region
    // translation does.
    void read(const std::string& text)
    {
        lists_ = region(text).lists;
        GetSFZFlexRoutings(lists_, routings_, flex_);
        // The slot index is the LFO number, so lfo1 fills routings_[1] and 128 slots cover 0 to
        // 127. The count must hold after repeated calls too, since the vector is never cleared
        // here. A failure leaves only read(), not the calling test.
        ASSERT_EQ(routings_.size(), 128u);
        EXPECT_EQ(GetSFZModulations(zone_, lists_, routings_, flex_), 2);
    }
    // The fields of a CMod under test, gathered so that whole lists compare with == and print on
    // failure. A lowest of -100 with a span of 201 fits a range of -100 to 100 with both ends
    // counted.
    struct Routing {
        int32_t target, source, amount, lowest, span;
        bool operator==(const Routing&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Routing& r)
        {
            return out << "(" << r.target << ", " << r.source << ", " << r.amount << ", " << r.lowest << ", "
                       << r.span << ")";
        }
    };
    std::vector<Routing> routings() const
    {
        std::vector<Routing> all;
        // Only the first modCount entries are in use; their order is kept, so the expected lists
        // depend on it.
        for (int32_t i = 0; i < zone_.modCount; ++i) {
            const CMod& m = zone_.mods[static_cast<std::size_t>(i)];
            all.push_back({ m.target, m.source, m.amount, m.amountMin, m.amountSpan });
        }
        return all;
    }

    SFZOpcodeLists lists_;
    std::vector<std::u16string> routings_;
    FlexEnvLFOStruct flex_;
    CZantrelStruct zone_;
};

TEST_F(SfzModulation, NumberedLfoToCutoff)
{
    read("<region> sample=a.wav lfo1_cutoff=1200 lfo1_wave=6 lfo1_freq=2");
    // The text holds target and amount pairs joined by bars; 1 is the target that the cutoff entry
    // below carries.
    EXPECT_EQ(routings_[1], u"1|1200");
    EXPECT_TRUE(flex_.lfoFilter);
    EXPECT_FALSE(flex_.lfoPitch || flex_.lfoAmp || flex_.egAmp);
    EXPECT_EQ(flex_.lfoFilterPrefix, u"lfo1");
    GetSFZLFOParams(zone_, lists_, flex_.lfoFilterPrefix, 2);
    // The last argument of GetSFZLFOParams counts from zero, so 2 fills lfo3.
    EXPECT_EQ(zone_.lfo3.waveform, 11);
    EXPECT_FLOAT_EQ(zone_.lfo3.frequency, 2.0f);
    EXPECT_EQ(zone_.lfo3.on, 1);
    EXPECT_EQ(routings(), (std::vector<Routing> { { 1, 26, 1200, -100, 201 } }));
}

TEST_F(SfzModulation, OneLfoToPitchAndVolume)
{
    read("<region> sample=a.wav lfo2_pitch=50 lfo2_volume=3");
    EXPECT_EQ(routings_[2], u"4|50|2|3");
    // One numbered LFO drives two zone LFOs: pitch takes source 7 with lfo1, volume source 8 with
    // lfo2.
    EXPECT_EQ(routings(), (std::vector<Routing> { { 4, 7, 50, -2400, 4801 }, { 2, 8, 3, -100, 201 } }));
    EXPECT_EQ(zone_.lfo1.on, 1);
    EXPECT_EQ(zone_.lfo2.on, 1);
    EXPECT_EQ(zone_.lfo3.on, 0);
}

TEST_F(SfzModulation, LfoNumbersOutsideTheTableAreIgnored)
{
    // 200 lies past the last slot, lfo_pitch has no number, and lfo1pitch lacks the underscore
    // after it.
    read("<region> sample=a.wav lfo200_pitch=50 lfo_pitch=20 lfo1pitch=3");
    for (const std::u16string& text : routings_)
        EXPECT_EQ(text, u"");
    EXPECT_FALSE(flex_.lfoPitch);
    EXPECT_TRUE(routings().empty());
}

TEST_F(SfzModulation, FlexibleEnvelopePoints)
{
    read("<region> sample=a.wav eg1_amplitude=100 eg1_time0=0 eg1_level0=0 eg1_time1=0.5 eg1_level1=1 "
         "eg1_sustain=1 eg1_time3=9");
    ASSERT_TRUE(flex_.egAmp);
    EXPECT_EQ(flex_.egAmpPrefix, u"eg1");
    GetSFZFlexEnvelope(zone_, lists_, flex_.egAmpPrefix, CZantrelStruct::kVolumeEnv);
    const CEnv& env = *zone_.GetFlexEnv(CZantrelStruct::kVolumeEnv);
    EXPECT_EQ(env.endIndex, 1) << "eg1_time2 is missing, so the envelope ends at point 1";
    EXPECT_FLOAT_EQ(env.times[0], 0.0f);
    EXPECT_EQ(env.levels[0], 0);
    EXPECT_FLOAT_EQ(env.times[1], 0.5f);
    // A level of 1 is full scale, stored as 127.
    EXPECT_EQ(env.levels[1], 127);
    EXPECT_EQ(env.loopIndex, 1);
}

TEST_F(SfzModulation, ControllerAftertouchAndKeyRoutings)
{
    // Controller n appears as source 256 + n, so cc7 gives 263. Only the first controller of an
    // opcode is used, and an amount of 0 or controller 300 adds no entry.
    const struct {
        const char* opcodes;
        std::vector<Routing> expected;
    } cases[] = {
        { "cutoff_cc1=2400", { { 1, 257, 2400, -9600, 19201 } } },
        { "cutoff_cc1=2400 cutoff_cc7=1200", { { 1, 257, 2400, -9600, 19201 } } },
        { "cutoff_cc300=2400", {} },
        { "gain_cc7=-6", { { 2, 263, -6, -144, 193 } } },
        { "fil_keytrack=0", {} },
        { "fil_keytrack=100", { { 1, 6, 100, -1200, 2401 } } },
        { "fil_random=500 cutoff_chanaft=300 cutoff_polyaft=0",
            { { 1, 20, 500, -9600, 19201 }, { 1, 3, 300, -9600, 19201 } } },
        { "pitchlfo_depthcc1=50 amplfo_freqchanaft=2 fillfo_depthpolyaft=-30",
            { { 15, 257, 50, -1200, 2401 }, { 17, 3, 2, -200, 401 }, { 49, 16, -30, -1200, 2401 } } },
        // Without an LFO target opcode nothing of the routing texts counts.
        { "lfo1_wave=3", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcodes);
        // Entries and flags of the previous row would otherwise still be there when this row is
        // compared.
        zone_ = CZantrelStruct();
        flex_ = FlexEnvLFOStruct();
        read(std::string("<region> sample=a.wav ") + c.opcodes);
        EXPECT_EQ(routings(), c.expected);
    }
}

} // namespace
} // namespace morvex
