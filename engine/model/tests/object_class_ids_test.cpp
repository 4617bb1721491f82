// The class id each position of a group wants, one table per family.

#include "engine/model/object_class_ids.h"

#include "engine/model/group_blocks.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

namespace {

TEST(ObjectClassIds, InternalModulatorsByTypeAndSubtype)
{
    // A row gives a subtype for each kind of modulator at once, though only the one that belongs
    // to the type may reach the id.
    struct Row {
        int32_t type, waveform, envelope, stepKind, glideMode;
        int32_t destination;
        int32_t wanted;
    };
    // The id is 0x10000 plus the type's number times 256 plus the subtype: an LFO with waveform 5
    // gives 0x10105. The envelope follower row also carries a waveform, an envelope and a glide
    // mode, yet its low byte stays 0.
    const Row rows[] = {
        {BParInternalMod::kLFO, 2, 0, 0, 0, 6, 0x10102},
        {BParInternalMod::kLFO, 5, 0, 0, 0, 30, 0x10105},
        {BParInternalMod::kEnvelope, 0, 2, 0, 0, 30, 0x10202},
        {BParInternalMod::kStepModulator, 0, 0, 0, 0, 30, 0x10300},
        {BParInternalMod::kEnvelopeFollower, 3, 1, 0, 1, 30, 0x10400},
        {BParInternalMod::kGlide, 0, 0, 0, 1, 30, 0x10501},
        {BParInternalMod::kLFO, 2, 0, 0, 0, 0, kNoClassId},   // no target names a destination
        {BParInternalMod::kNone, 2, 0, 0, 0, 30, kNoClassId}, // no type
    };
    for (const Row& row : rows) {
        BParInternalMod block;
        block.type = row.type;
        block.lfo.waveform = row.waveform;
        block.envelope.type = row.envelope;
        block.stepModulator.kind = row.stepKind;
        block.glide.mode = row.glideMode;
        // Two targets count but only the second gets a destination, so the search has to go past
        // the first.
        block.targetCount = 2;
        block.targets[1].destination = row.destination;
        EXPECT_EQ(wantedInternalModClassId(&block), row.wanted) << "type " << row.type;
    }
    EXPECT_EQ(wantedInternalModClassId(nullptr), kNoClassId);

    // The second target has a destination, but with a count of 1 it is outside the part that is
    // looked at.
    BParInternalMod beyondCount;
    beyondCount.type = BParInternalMod::kLFO;
    beyondCount.targetCount = 1;
    beyondCount.targets[1].destination = 30;
    EXPECT_FALSE(internalModInUse(&beyondCount)) << "only the block's own targets count";
}

TEST(ObjectClassIds, ExternalSourcesCarryTheControllerInTheTopByte)
{
    struct Row {
        int32_t sourceType, source;
        uint8_t controller;
        int32_t wanted;
    };
    // A MIDI controller number is shifted up by 24 bits, so 7 gives 0x07020104. 200 is 0xC8, which
    // sets the sign bit, hence the cast from an unsigned constant. With source 7 the controller 9
    // is dropped.
    const Row rows[] = {
        {BParExternalMod::kExternalSource, BParExternalMod::kMidiController, 7, 0x07020104},
        {BParExternalMod::kExternalSource, BParExternalMod::kMidiController, 200, int32_t(0xC8020104u)},
        {BParExternalMod::kExternalSource, 7, 9, 0x20107}, // velocity: no controller
        {BParExternalMod::kExternalSource, 0, 0, kNoClassId},
        {BParExternalMod::kZoneEnvelope, 0, 0, 0x20200},
        {0, 3, 0, kNoClassId},
    };
    for (const Row& row : rows) {
        BParExternalMod block;
        block.sourceType = row.sourceType;
        block.source = row.source;
        block.ccNumber = row.controller;
        block.targetCount = 1;
        block.targets[0].destination = 40;
        EXPECT_EQ(wantedExternalModClassId(&block), row.wanted) << row.sourceType << "/" << row.source;
        // The same block loses its id as soon as its one target names no destination, whatever the
        // source is.
        block.targets[0].destination = 0;
        EXPECT_EQ(wantedExternalModClassId(&block), kNoClassId) << "without a destination";
    }
}

TEST(ObjectClassIds, SourceModesAndEffects)
{
    // The range runs past both ends of the modes that have a class, and mode 3 is a gap inside it.
    for (int32_t mode = -1; mode <= 9; ++mode) {
        for (bool dc : {false, true}) {
            BParSrcMode block;
            block.type = mode;
            block.dcFilter = dc;
            const bool wants = mode == 1 || mode == 2 || (mode >= 4 && mode <= 8);
            // Mode 5 with the DC filter gives 0x30000 + 5 * 256 + 1 = 0x30501.
            EXPECT_EQ(wantedSourceModeClassId(block), wants ? 0x30000 + mode * 256 + (dc ? 1 : 0) : kNoClassId)
                << mode << " dc " << dc;
        }
    }

    // An effect block as constructed has no type yet and is treated like a null pointer.
    BParFX fx;
    EXPECT_EQ(wantedEffectClassId(&fx), kNoClassId);
    EXPECT_EQ(wantedEffectClassId(nullptr), kNoClassId);
    fx.type = BParFX::kFilter;
    fx.filter.type = 22;
    // 0x40000 + 8 * 256 + 22, where 22 is 0x16 in the low byte.
    EXPECT_EQ(wantedEffectClassId(&fx), 0x40816);
    // filter.type still holds 22 here, and the low byte must be 0 all the same.
    fx.type = BParFX::kDelay;
    EXPECT_EQ(wantedEffectClassId(&fx), 0x42000) << "the filter type counts only for type 8";
}

} // namespace
