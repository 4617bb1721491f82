// The voice modulation inputs (see voice_mod_inputs.h).

#include "engine/voices/voice_mod_inputs.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelope_dbd.h"
#include "engine/modulation/envelope_flex.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/mod_sources.h"
#include "engine/parameters/exp2_table.h"
#include "engine/voices/voice_start.h"
#include "voice.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

namespace {

// Modulation destination numbers as modInput takes them. kFirstStep, kFirstLevel and kFirstTime
// each begin a run of consecutive numbers, so the loops below reach entry i by adding i: level 3
// is 183, time 3 is 193.
constexpr int32_t kFrequency = 19;
constexpr int32_t kPulseWidth = 20;
constexpr int32_t kPitchDestination = 6;
constexpr int32_t kSpeed = 14;
constexpr int32_t kFirstStep = 125;
constexpr int32_t kPlayPos = 160;
constexpr int32_t kPhase = 164;
constexpr int32_t kAttack = 168, kHold = 169, kDecay = 170, kRelease = 171, kSustain = 173;
constexpr int32_t kDecay1 = 175, kDecay2 = 176, kBreak = 178;
constexpr int32_t kFirstLevel = 180, kFirstTime = 190;

// The buffer of (destination, subIndex) in this voice render, or null.
const float* modInput(BModBufferManager& pool, uint32_t stamp, int32_t destination, int32_t subIndex) noexcept
{
    // The pool key packs both numbers as destination × 16 + subIndex, so a larger sub-index would
    // land on the next destination: 19 with 16 gives 320, the key of 20 with 0.
    if (subIndex < 0 || subIndex > 15)
        return nullptr;
    BModOutputSlot* slot = findModBuffer(pool, destination * 16 + subIndex, stamp);
    return slot ? slot->buffer : nullptr;
}

BContMod* voiceModulatorIn(BVoice& voice, int32_t slot) noexcept
{
    // Bounded by the voice's own count and by the array's capacity, so a bad slot yields null
    // instead of a read past modulatorCopies. Callers test for null.
    if (slot < 0 || slot >= voice.modulatorCopyCount || slot >= BVoice::kMaxModulatorCopies)
        return nullptr;
    return static_cast<BContMod*>(voice.modulatorCopies[slot]);
}

// Copies the block's per-32-frame values of `destination` into the
// thread's speed buffer as 2^(scale × v); false without such a buffer.
bool fillSpeedBuffer(BEngine& engine, BModBufferManager& pool, int32_t thread, uint32_t stamp,
                     int32_t destination, float scale, int32_t frames) noexcept
{
    const float* values = modInput(pool, stamp, destination, 0);
    float* speed = engine.speedBuffers[thread];
    if (!values || !speed)
        return false;
    // One value per started 32 frames: 32 frames give 1, 33 give 2. Zero frames still give 1,
    // because -1 / 32 truncates to 0.
    const int32_t count = std::clamp((frames - 1) / 32 + 1, 0, kBlockFrames);
    // With scale 1 a value of 1 doubles the speed; with scale 2 it quadruples it and -0.5 halves
    // it. A value of 0 leaves the speed at 1.
    for (int32_t i = 0; i < count; ++i)
        speed[i] = QV::DSP::fastPow2(scale * values[i]);
    return true;
}

// The class predicates of the modulators (isLfo, isEnvelope, hasSpeedInput,
// isAHDSR, ...) are true in the class that declares the override and its
// descendants only, so the cast behind one needs no search of the type
// tree: that search compared type names for every modulator of every voice
// and block.
template <class To, class From>
To* modulatorAs(From* mod) noexcept
{
    // Checked only in builds with assertions; elsewhere a predicate that answers true outside its
    // class hierarchy makes the static_cast undefined.
    assert(dynamic_cast<To*>(mod) == static_cast<To*>(mod));
    return static_cast<To*>(mod);
}

} // namespace

uint16_t modulatorClassFacts(BContMod& mod) noexcept
{
    // The known bit keeps the cached word nonzero even for a class with no other fact. As the
    // predicates are not asked again, their answers must stay constant for the object's life.
    if (mod.classFacts & kModFactsKnown)
        return mod.classFacts;
    uint16_t facts = kModFactsKnown;
    const auto set = [&facts](bool on, uint16_t bit) {
        if (on)
            facts = uint16_t(facts | bit);
    };
    const int32_t targets = std::clamp(mod.targetCount(), 0, BContMod::kMaxTargets);
    // The count sits above the flag bits: 3 targets add 3 << 11 = 6144, and modulatorTargetCount
    // shifts the 3 back out.
    facts = uint16_t(facts | (targets << kModFactTargetShift));
    set(mod.isZoneEnvelope(), kModFactZoneEnvelope);
    set(mod.hasStepInputs(), kModFactStepInputs);
    set(mod.needsVoiceAudio(), kModFactVoiceAudio);
    set(mod.hasSpeedInput(), kModFactSpeedInput);
    if (mod.isLfo()) {
        set(true, kModFactLfo);
        set(modulatorAs<BLfoBase>(&mod)->hasPulseWidth(), kModFactPulseWidth);
    }
    if (mod.isEnvelope()) {
        set(true, kModFactEnvelope);
        const auto* envelope = modulatorAs<BEnvelopeBase>(&mod);
        set(envelope->isAHDSR(), kModFactAHDSR);
        set(envelope->isDBD(), kModFactDBD);
        set(envelope->isFlexible(), kModFactFlexible);
    }
    // Stored before classFacts, on the same first call; later calls return early and leave it
    // alone.
    mod.externalSource = mod.isExternalSource() ? 1 : 0;
    mod.classFacts = facts;
    return facts;
}

void bindVoiceModulatorInputs(BEngine& engine, int32_t thread, BVoice& voice, uint32_t stamp, int32_t slot) noexcept
{
    BContMod* mod = voiceModulatorIn(voice, slot);
    BModBufferManager* pool = engine.threadModBuffers(thread);
    // On this return the modulator keeps whatever input pointers it had; nothing is reset to null.
    if (!mod || !pool)
        return;
    bindModulatorInputs(*mod, modulatorClassFacts(*mod), *pool, stamp, voice.modulatorPositions[slot]);
}

namespace {

// The inputs of the step sequencer and of the DBD and flexible envelopes,
// out of line: few voices have them, and their loops and calls made every
// modulator's bind save and restore registers it otherwise never needs.
[[gnu::noinline]] void bindRareModulatorInputs(BContMod* mod, uint16_t facts, BModBufferManager& pool, uint32_t stamp,
                                               int32_t sub) noexcept
{
    const auto input = [&](int32_t destination) { return modInput(pool, stamp, destination, sub); };
    if (facts & kModFactStepInputs) {
        auto* steps = modulatorAs<BArp32Step>(mod);
        bool present = false;
        for (int32_t i = 0; i < BArp32Step::kMaxSteps; ++i) {
            // Written even when null, so that a pointer from an earlier block does not stay
            // behind. stepInputsPresent then tells whether at least one step has a buffer.
            steps->stepInputs[i] = input(kFirstStep + i);
            present = present || steps->stepInputs[i];
        }
        steps->stepInputsPresent = present;
    }
    auto* envelope = facts & kModFactEnvelope ? modulatorAs<BEnvelopeBase>(mod) : nullptr;
    // A step modulator that is no envelope leaves here with its steps bound. An envelope that
    // wants no inputs keeps its fields untouched.
    if (!envelope || !envelope->needsModulationInputs())
        return;
    if (facts & kModFactDBD) {
        // The array order is decay 1, decay 2, break, so destinations 175, 176 and 178 go to
        // indexes 0, 1 and 2.
        auto* dbd = modulatorAs<BEnvelopeDBD>(envelope);
        dbd->modulationInput[0] = input(kDecay1);
        dbd->modulationInput[2] = input(kBreak);
        dbd->modulationInput[1] = input(kDecay2);
    } else if (facts & kModFactFlexible) {
        auto* flex = modulatorAs<BEnvelopeOstrel>(envelope);
        for (int32_t i = 0; i < 8; ++i)
            flex->setTimeInput(i, input(kFirstTime + i));
        for (int32_t i = 0; i < 8; ++i)
            flex->setLevelInput(i, input(kFirstLevel + i));
    }
}

} // namespace

// Hands over addresses of pool buffers, not copies of their values, so the binding is good only
// while those buffers hold this voice's block and has to be renewed for the next one.
void bindModulatorInputs(BContMod& modulator, uint16_t facts, BModBufferManager& pool, uint32_t stamp,
                         int32_t position) noexcept
{
    if (!modulatorTakesInputs(facts))
        return;
    BContMod* const mod = &modulator;
    const int32_t sub = position;
    const auto input = [&](int32_t destination) { return modInput(pool, stamp, destination, sub); };

    if (facts & kModFactSpeedInput)
        modulatorAs<BContModWithFreq>(mod)->speedInput = input(kFrequency);
    if (facts & kModFactLfo) {
        auto* lfo = modulatorAs<BLfoBase>(mod);
        lfo->phaseInput = input(kPhase);
        if (facts & kModFactPulseWidth)
            modulatorAs<BLfoBasePW>(lfo)->pulseWidthInput = input(kPulseWidth);
    }
    if (facts & kModFactAHDSR) {
        // The AHDSR's own answer, asked without the virtual table (the facts
        // name the class): the call kept every bind's registers saved.
        auto* ahdsr = modulatorAs<BEnvelopeAHDSR>(mod);
        // The qualified call always runs BEnvelopeAHDSR's version, so an override in a derived
        // class has no say here.
        if (!ahdsr->BEnvelopeAHDSR::needsModulationInputs())
            return;
        // Index 3 is sustain and index 4 release, although release has the lower destination
        // number (171 against 173). Sorting this list would swap the two inputs.
        const int32_t order[5] = {kAttack, kHold, kDecay, kSustain, kRelease};
        for (int32_t i = 0; i < 5; ++i)
            ahdsr->modulationInput[i] = input(order[i]);
        // An AHDSR also carries kModFactEnvelope and would otherwise go on into the rare path
        // below.
        return;
    }
    if (facts & (kModFactStepInputs | kModFactEnvelope))
        bindRareModulatorInputs(mod, facts, pool, stamp, sub);
}

void applyPlayPositionModulation(BEngine& engine, int32_t thread, BVoice& voice, uint32_t stamp) noexcept
{
    if (voice.playPositionApplied)
        return;
    // Set before the checks, so a buffer that first appears in a later block cannot make a
    // sounding voice jump.
    voice.playPositionApplied = 1;
    BModBufferManager* pool = engine.threadModBuffers(thread);
    if (voice.isAudition || !voice.zone || !voice.sample || !pool)
        return;
    const float* values = modInput(*pool, stamp, kPlayPos, 0);
    if (!values)
        return;
    const double range = zoneStartModRange(*voice.zone);
    // Only the offset is rounded, so the fraction survives: range 1000 and value 0.25 give
    // trunc(250.5) = 250, and a voice at 10.25 moves to 260.25.
    const double moved = std::trunc(range * double(values[0]) + 0.5) + double(voice.stream.position.frame) + voice.stream.position.fraction;
    const int32_t frameCount = voice.sample->playback.frameCount;
    const int32_t oldFrame = voice.stream.position.frame;
    // Written as a negated comparison so that NaN also ends at frame 0 instead of reaching the
    // integer conversion below.
    if (!(moved >= 0.0)) {
        voice.stream.position.frame = 0;
        voice.stream.position.fraction = 0.0f;
    } else if (moved >= double(frameCount)) {
        // The max keeps the frame at 0 for a sample without frames.
        voice.stream.position.frame = std::max(frameCount - 1, 0);
        voice.stream.position.fraction = 0.0f;
    } else {
        const double whole = std::floor(moved);
        voice.stream.position.frame = int32_t(whole);
        voice.stream.position.fraction = float(moved - whole);
    }
    // A shift that rounds to nothing skips the re-seat: range × value = 0.3 gives trunc(0.8) = 0.
    if (voice.group && voice.sourceModeCopy && voice.stream.position.frame != oldFrame)
        engine.voiceStartServices().reseatSourceMode(engine, voice);
}

bool prepareZoneEnvelope(BEngine& engine, int32_t thread, BVoice& voice, bool speedFromVoice, uint32_t stamp,
                         int32_t slot, int32_t frames) noexcept
{
    BContMod* mod = voiceModulatorIn(voice, slot);
    const int32_t sub = mod ? voice.modulatorPositions[slot] : -1;
    // The cheap predicate comes first, so the dynamic_cast runs only for modulators that claim to
    // be zone envelopes.
    auto* follower = mod && mod->isZoneEnvelope() ? dynamic_cast<BZEnvMod*>(mod) : nullptr;
    if (!follower || sub < BGroup::kInternalModulators || !voice.zone)
        return false;
    const BZoneLevelEnv* record = nullptr;
    // extModIdx counts from the first position after the internal modulators, so index 2 matches
    // position kInternalModulators + 2. The first matching envelope with point data wins.
    for (const BZoneLevelEnv& envelope : voice.zone->envelopes)
        if (envelope.pointData() && envelope.extModIdx + BGroup::kInternalModulators == sub) {
            record = &envelope;
            break;
        }
    if (!record)
        return false;

    follower->frames = frames;
    // Must be read before the call below, which sets the flag; read afterwards it would always be
    // true and the follower would never get its start position.
    const bool positionWasModulated = voice.playPositionApplied != 0;
    applyPlayPositionModulation(engine, thread, voice, stamp);
    // For a reversed voice this is the length of the played range: frames 100 to 1100 give 1000.
    follower->endFrame = voice.reversed ? voice.endFrame - voice.startFrame : 0;
    follower->envelope = record;
    if (!positionWasModulated && !voice.isAudition) {
        const double at = std::trunc(double(voice.stream.position.frame) + double(voice.stream.position.fraction));
        // Converting an out-of-range double to int32_t is undefined, hence the test; such a value,
        // or NaN, becomes INT32_MIN.
        follower->setPosition(at >= double(INT32_MIN) && at <= double(INT32_MAX) ? int32_t(at) : INT32_MIN);
    }
    // Reset before the early return, so a bypassed or unlocked envelope does not keep the speed of
    // an earlier block.
    follower->speedBuffer = nullptr;
    follower->rate = 1.0f;
    // An envelope whose speed is not locked to the voice runs one frame per
    // frame.
    if (follower->bypassed || !record->speedLock)
        return true;

    BModBufferManager* pool = engine.threadModBuffers(thread);
    const int32_t mode = voice.group ? voice.group->sourceMode.type : -1;
    const bool pitchSource = speedFromVoice || !voice.sourceModeCopy || (mode >= 6 && mode <= 8);
    // The thread has one speed buffer: the first envelope to get here fills it and later ones
    // share it while the in-use flag is set. This function sets both flags but never clears them.
    const bool firstOfBlock = !engine.speedBufferInUse[thread];
    if (pitchSource) {
        // The rate is a product of factors: a 22050 Hz sample in a 44100 Hz engine contributes
        // 0.5, and a pitchFactor of 2 brings that back to 1.
        float speed = float(engine.masterTuneValue());
        if (voice.sample && engine.dspSampleRate > 0.0f)
            speed *= float(voice.sample->playback.sampleRate) / engine.dspSampleRate * voice.sample->playback.factor;
        speed *= voice.pitchFactor * voice.notePitchFactor;
        if (voice.group)
            speed *= voice.group->tune;
        if (voice.program)
            speed *= voice.program->tune;
        speed *= voice.zone->zoneTune;
        // Loop tuning counts only while the voice is inside an active loop, so the rate can change
        // from one block to the next.
        if (voice.inActiveLoop())
            speed *= voice.loops[voice.stream.currentLoop].loopTuning;
        follower->rate = speed;
        if (firstOfBlock && pool && fillSpeedBuffer(engine, *pool, thread, stamp, kPitchDestination, 1.0f, frames))
            engine.speedBufferReady[thread] = 1;
    } else {
        follower->rate = engine.voiceStartServices().sourceModeSpeed(voice);
        if (firstOfBlock && pool && fillSpeedBuffer(engine, *pool, thread, stamp, kSpeed, 2.0f, frames))
            engine.speedBufferReady[thread] = 1;
    }
    // Set even when no buffer was filled, so later envelopes do not repeat the lookup; without the
    // ready flag they run at `rate` alone.
    engine.speedBufferInUse[thread] = 1;
    if (engine.speedBufferReady[thread])
        follower->speedBuffer = engine.speedBuffers[thread];
    return true;
}
