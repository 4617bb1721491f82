// The operations every modulator shares: the capability answers of each
// class, the base voice start on the target programs, and the envelope's
// operations reached through the family's base.
#include "engine/modulation/tests/modulator_classes.h"

#include "engine/model/sound_obj_slot.h"
#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// The expected answers, one letter per query in this order: isLfo,
// isEnvelope, isZoneEnvelope, hasStepInputs, isGlide, needsVoiceAudio,
// hasSpeedInput, canRunFree, isMultiStageEnvelope, keepsRunningPhase.
template <class M> const char* expectedCapabilities()
{
    if constexpr (std::is_base_of_v<BLfoBase, M>)
        return "L.....SF.K";
    else if constexpr (std::is_base_of_v<BArp32Step, M>)
        return "...P..SF.K";
    else if constexpr (std::is_base_of_v<BEnvelopeOstrel, M>)
        return ".E.....FM.";
    else if constexpr (std::is_base_of_v<BEnvelopeBase, M>)
        return ".E.....F..";
    else if constexpr (std::is_base_of_v<BZEnvMod, M>)
        return "..Z.......";
    else if constexpr (std::is_base_of_v<BGlide, M>)
        return "....G.....";
    else if constexpr (std::is_base_of_v<BEnvFollowA, M>)
        return ".....V....";
    else
        return "..........";
}

std::string capabilities(const BContMod& m)
{
    const bool answers[] = { m.isLfo(), m.isEnvelope(), m.isZoneEnvelope(), m.hasStepInputs(), m.isGlide(),
        m.needsVoiceAudio(), m.hasSpeedInput(), m.canRunFree(), m.isMultiStageEnvelope(),
        m.keepsRunningPhase() };
    const char letters[] = "LEZPGVSFMK";
    std::string out;
    for (size_t i = 0; i < std::size(answers); ++i)
        out += answers[i] ? letters[i] : '.';
    return out;
}

// One class's checks through the modulator's virtual interface, built in a
// slot as a group builds it: one body for every class.
void checkSlots(void (*create)(BSoundObjSlot&), int32_t n, const std::type_info& type, const char* expected)
{
    SCOPED_TRACE(type.name());
    BSoundObjSlot slot;
    create(slot);
    ASSERT_NE(slot.object, nullptr);
    BContMod& mod = static_cast<BContMod&>(*slot.object);
    EXPECT_EQ(capabilities(mod), expected);
    EXPECT_EQ(mod.targetCount(), n);

    // Voice start: each program forgets it ran and evaluates tick by tick;
    // the other state bits stay; refresh drops.
    for (int32_t i = 0; i < n; ++i) {
        auto holder = std::make_unique<BContModProgram>();
        holder->program.setFlags(
            static_cast<uint8_t>(ModProgram::kPrimedFlag | ModProgram::kInvertedFlag | (i & 1)));
        mod.target(i)->adoptProgram(std::move(holder));
    }
    mod.refresh = 1;
    mod.start(0);
    EXPECT_EQ(mod.refresh, 0);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(mod.target(i)->program()->modProgram()->flags(),
            ModProgram::kTailFlag | ModProgram::kInvertedFlag | (i & 1))
            << i;
}

using ContModSlots = soundobjtest::GlobalPools;

TEST_F(ContModSlots, CapabilitiesAndVoiceStartForEveryClass)
{
    modtest::forEveryModulatorClass([](auto type) {
        using M = typename decltype(type)::type;
        checkSlots(&soundobjtest::createInSlot<M>, M::kTargetCount, typeid(M), expectedCapabilities<M>());
    });
}

TEST_F(ContModSlots, DefaultsOfTheBase)
{
    BLfoSineWithTargets<2> lfo;
    BContMod& mod = lfo;
    EXPECT_TRUE(mod.hasEnded());
    EXPECT_TRUE(mod.givesValue());
    EXPECT_FALSE(mod.becameConstant());
    EXPECT_EQ(mod.noteValue(), 0.0f);
    // A class without its own generation writes its constant value (0) into
    // every tick asked for and nothing beyond.
    std::vector<float> out(6, 9.0f);
    mod.generate(out.data(), 5);
    EXPECT_EQ(out, (std::vector<float> { 0, 0, 0, 0, 0, 9 }));

    BExtModWithTargets<1> source;
    source.writeNow(0.25f);
    out.assign(3, 9.0f);
    static_cast<BContMod&>(source).generate(out.data(), 3);
    EXPECT_EQ(out, (std::vector<float> { 0.25f, 0.25f, 0.25f }));
}

// The voice render's walk reads and writes these of every modulator each
// block: in the object's first cache line, they cost one line a modulator
// where they lay over three.
TEST_F(ContModSlots, TheFieldsTheWalkTakesEveryBlockLieInTheFirst64Bytes)
{
    BExtModWithTargets<1> source;
    BContMod& mod = source;
    const char* base = reinterpret_cast<const char*>(&mod);
    // Where each field ends, in bytes from the object's start.
    const auto end = [base](const auto& field) {
        return reinterpret_cast<const char*>(&field) + sizeof(field) - base;
    };
    const std::pair<const char*, std::ptrdiff_t> fields[] = {
        { "bypassed", end(mod.bypassed) },
        { "slotIndex", end(mod.slotIndex) },
        { "targetRecordsOffset", end(mod.targetRecordsOffset) },
        { "targetRecordCount", end(mod.targetRecordCount) },
        { "externalSource", end(mod.externalSource) },
        { "refresh", end(mod.refresh) },
        { "classFacts", end(mod.classFacts) },
        { "tickOvershoot", end(mod.tickOvershoot) },
    };
    for (const auto& [name, byteEnd] : fields)
        EXPECT_LE(byteEnd, 64) << name;
}

TEST_F(ContModSlots, EnvelopeThroughTheBase)
{
    BEnvelopeAHDSRWithTargets<1> env;
    BContMod& mod = env;
    mod.setSampleRate(1378.125f);
    env.setParameters(0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f);
    env.targets[0].adoptProgram(std::make_unique<BContModProgram>());
    env.targets[0].program()->modProgram()->setFlags(ModProgram::kPrimedFlag);
    env.refresh = 1;

    mod.start(0);
    EXPECT_EQ(env.refresh, 0);
    EXPECT_EQ(env.targets[0].program()->modProgram()->flags(), ModProgram::kTailFlag)
        << "the envelope's start runs the base start";
    EXPECT_FALSE(mod.hasEnded());
    EXPECT_TRUE(mod.isConstant());
    EXPECT_FLOAT_EQ(mod.constantValue(), 0.5f);

    // A zero release ends within the call.
    mod.release(0);
    float out[4] = {};
    mod.generate(out, 4);
    EXPECT_TRUE(mod.hasEnded());
    EXPECT_EQ(out[3], 0.0f);

    BEnvelopePosition at;
    mod.getPosition(at);
    EXPECT_EQ(at.stage, BEnvelopeAHDSR::kEnd);

    // The hand-over takes only an AHDSR's state.
    BEnvelopeAHDSRWithTargets<3> other;
    other.setSampleRate(1378.125f);
    other.setParameters(0.0f, 10.0f, 0.0f, 10.0f, 0.5f, 10.0f);
    other.start(0);
    BLfoSineWithTargets<1> lfo;
    mod.copyRunningState(lfo);
    EXPECT_EQ(env.stage, BEnvelopeAHDSR::kEnd);
    mod.copyRunningState(other);
    EXPECT_EQ(env.stage, BEnvelopeAHDSR::kAttack);
    EXPECT_EQ(env.ticksLeft, other.ticksLeft);
}

} // namespace
