// Which destinations an effect block or a modulator block accepts, and which
// parameter tags belong to a module class: the tables' edges, for pruning
// stale modulation targets and automation.
#include "engine/parameters/module_class_parameters.h"

#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each class is probed just inside and just outside its tags, so a bound that moves by one fails:
// 143 belongs to class 0x40700 while 142 and 144 do not.
TEST(ModuleClassParameters, TagsBelongToTheirModuleClasses)
{
    struct Case {
        int32_t tag;
        // Read from the right, the hex digits give a subtype byte, a class byte and a family byte.
        // 0x42100 is family 4, class 0x21 = 33, subtype 0, and 0x10202 is family 1, class 2,
        // subtype 2.
        int32_t classId;
        bool expected;
    };
    // Rows with a nonzero low byte show where the subtype counts. Tag 58 is accepted for filter
    // 0x40858, whose subtype is 0x58, but 316 is accepted for 0x10200 and refused for 0x10202. The
    // 0x7F020104 row shows that the top byte must be ignored when the class is matched.
    const Case cases[] = {
        {143, 0x40700, true},   // saturation
        {143, 0x40800, false},  // not a filter tag
        {142, 0x40700, false},
        {144, 0x40700, false},
        {20, 0x40805, true},    // filter, any type
        {58, 0x40858, true},
        {59, 0x40800, false},
        {15, 0x41F00, true},    // every effect
        {247, 0x40200, true},
        {248, 0x40200, false},
        {316, 0x10200, true},   // AHDSR
        {316, 0x10202, false},  // DBD is subtype 2
        {324, 0x10202, true},
        {329, 0x10500, true},   // glide
        {332, 0x10103, true},   // LFO of any waveform
        {341, 0x10400, true},   // envelope follower
        {347, 0x10300, true},
        {352, 0x10101, true},   // every internal modulator
        {352, 0x20104, true},   // every external source
        {352, 0x7F020104, true}, // controller number in the top byte
        {353, 0x20104, false},
        {347, 0x20104, false},
        {2, 0x30101, true},     // source modes
        {11, 0x30500, true},
        {12, 0x30500, false},
        {2, 0x40800, false},
        {291, 0x42100, true},   // class 33
        {292, 0x42100, false},
        {143, 0x50700, false},  // no such family
    };
    // The tag is streamed before std::hex, so a failure prints it in decimal and the class in hex,
    // the way the rows are written.
    for (const Case& c : cases)
        EXPECT_EQ(isParameterOfModuleClass(c.tag, c.classId), c.expected) << c.tag << " " << std::hex << c.classId;
}

// Acceptance depends on the effect's type and, for a filter, on the filter type as well:
// destination 24 is refused for filter type 1 and accepted for type 2.
TEST(ModuleClassParameters, EffectBlocksAcceptTheirDestinations)
{
    struct Case {
        int32_t type;
        // Only the kFilter rows vary this; rows of other effects leave it at 0.
        int32_t filterType;
        int32_t destination;
        bool expected;
    };
    // The last accepted number is often paired with the first refused one. Filter type 87 takes 36
    // but not 37, and kTape takes 77 but not 78.
    const Case cases[] = {
        {BParFX::kSendLevels, 0, 105, true}, // "sc bus 1"
        {BParFX::kSendLevels, 0, 97, true},
        {BParFX::kSendLevels, 0, 122, false},
        {BParFX::kFilter, 1, 24, false},     // a type-1 filter has no cutoff modulation
        {BParFX::kFilter, 2, 24, true},
        {BParFX::kFilter, 83, 25, true},
        {BParFX::kFilter, 66, 24, false},    // a formant filter binds talk, size and sharp instead
        {BParFX::kFilter, 67, 25, false},
        {BParFX::kFilter, 66, 27, true},     // talk
        {BParFX::kFilter, 67, 28, true},     // size
        {BParFX::kFilter, 66, 29, true},     // sharp
        {BParFX::kFilter, 45, 27, false},
        {BParFX::kFilter, 57, 26, true},     // the state-variable pairs' bandwidth
        {BParFX::kFilter, 59, 26, true},
        {BParFX::kFilter, 45, 26, false},
        {BParFX::kFilter, 84, 25, false},
        {BParFX::kFilter, 86, 31, true},     // one band
        {BParFX::kFilter, 86, 34, false},
        {BParFX::kFilter, 87, 36, true},
        {BParFX::kFilter, 87, 37, false},
        {BParFX::kFilter, 88, 39, true},
        {BParFX::kFilter, 19, 43, true},     // 3x2 versatile
        {BParFX::kFilter, 82, 48, true},
        {BParFX::kFilter, 81, 47, false},
        {BParFX::kShaper, 0, 83, true},
        {BParFX::kSSLGEQ, 0, 72, true},
        {BParFX::kTape, 0, 77, true},
        {BParFX::kTape, 0, 78, false},
        {BParFX::kStereoSpread, 0, 80, true},
        {BParFX::kSurroundPanner, 0, 94, true},
        {BParFX::kLoFi, 0, 24, false},
        {BParFX::kNone, 0, 2, false},
    };
    for (const Case& c : cases) {
        // A new block for each row keeps settings of an earlier row from influencing the answer.
        BParFX block;
        block.type = c.type;
        block.filter.type = c.filterType;
        EXPECT_EQ(block.acceptsDestination(c.destination), c.expected)
            << "type " << c.type << "/" << c.filterType << " destination " << c.destination;
    }
}

// Acceptance is read from the block's current settings, so one object can be switched between
// waveforms or envelope kinds and asked again.
TEST(ModuleClassParameters, ModulatorBlocksAcceptTheirDestinations)
{
    BParInternalMod lfo;
    lfo.type = BParInternalMod::kLFO;
    // Destination 20 depends on the waveform: refused for 0, accepted for the rectangle and multi
    // waveforms set below.
    lfo.lfo.waveform = 0; // sine
    EXPECT_FALSE(lfo.acceptsDestination(20));
    lfo.lfo.waveform = BParLFO::kRectangleWaveform;
    EXPECT_TRUE(lfo.acceptsDestination(20));
    lfo.lfo.waveform = BParLFO::kMultiWaveform;
    EXPECT_TRUE(lfo.acceptsDestination(20));
    EXPECT_TRUE(lfo.acceptsDestination(19));
    EXPECT_TRUE(lfo.acceptsDestination(18));
    // 125 is the first step destination tested on the step modulator below, so an LFO must refuse
    // it.
    EXPECT_FALSE(lfo.acceptsDestination(125));

    BParInternalMod steps;
    steps.type = BParInternalMod::kStepModulator;
    // 125 and 156 are the accepted ends of a span of 32 numbers, and 157 lies just past it.
    EXPECT_TRUE(steps.acceptsDestination(125));
    EXPECT_TRUE(steps.acceptsDestination(156));
    EXPECT_FALSE(steps.acceptsDestination(157));
    EXPECT_TRUE(steps.acceptsDestination(19));
    EXPECT_FALSE(steps.acceptsDestination(20));

    BParInternalMod envelope;
    // The block's type stays kEnvelope for the whole loop; only the nested envelope kind changes.
    envelope.type = BParInternalMod::kEnvelope;
    struct Case {
        int32_t kind;
        int32_t destination;
        bool expected;
    };
    // The elements spell out Case because a range-for over a braced list needs one type it can
    // deduce. The rows also cross the kinds: 168 is accepted for kAHDSR but refused for kDBD.
    for (const Case& c : {Case{BParEnv::kAHDSR, 168, true}, Case{BParEnv::kAHDSR, 173, true},
                          Case{BParEnv::kAHDSR, 172, false}, Case{BParEnv::kAHDSR, 175, false},
                          Case{BParEnv::kDBD, 178, true}, Case{BParEnv::kDBD, 177, false},
                          Case{BParEnv::kDBD, 168, false}, Case{BParEnv::kFlexible, 187, true},
                          Case{BParEnv::kFlexible, 190, true}, Case{BParEnv::kFlexible, 188, false},
                          Case{BParEnv::kFlexible, 19, false}}) {
        envelope.envelope.type = c.kind;
        EXPECT_EQ(envelope.acceptsDestination(c.destination), c.expected) << c.kind << " " << c.destination;
    }

    BParExternalMod source;
    // Asking through the base reference tests the answer that code holding just a BParModBase
    // would get.
    const BParModBase& asBase = source;
    EXPECT_TRUE(asBase.acceptsDestination(18));
    EXPECT_FALSE(asBase.acceptsDestination(19));
}

} // namespace
