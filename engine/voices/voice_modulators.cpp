// The modulator stage of the voice render (see voice_render.h): each of the
// voice's modulators in its group's order, prepared for the voice and run
// into the thread's modulation buffer set under the voice serial; the
// envelope follower's audio feed; the amplitude envelope's end.

#include "engine/voices/voice_render.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/still_target.h"
#include "engine/voices/voice_mod_inputs.h"
#include "voice.h"

#include <algorithm>

namespace {

BContMod* copyAt(const BVoice& voice, int32_t index) noexcept
{
    if (index < 0 || index >= voice.modulatorCopyCount || index >= BVoice::kMaxModulatorCopies)
        return nullptr;
    return static_cast<BContMod*>(voice.modulatorCopies[index]);
}

// The copy a map entry names (mapModulatorCopies): -1 or an index below
// the copy count, which only the voice's start sets.
BContMod* mappedCopy(const BVoice& voice, int8_t index) noexcept
{
    return index < 0 ? nullptr : static_cast<BContMod*>(voice.modulatorCopies[index]);
}

static_assert(BModRenderArgs::kModulatedPositions == BGroup::kInternalModulators,
              "a depth target names an internal modulator's position");

// The voice's copy of each group position (-1: none) and, with
// `targetCounts`, the target count of the copy at each internal position
// (0: none), which a target on that modulator's depths (destination 18)
// writes entries for: one pass over the copies, where looking at every
// target record of every modulator each block found a depth target on
// about one modulator in six. Inline, so that each caller's form keeps only
// the steps it asks for.
__attribute__((always_inline)) inline void mapModulatorCopies(const BVoice& voice,
                                                               int8_t (&copyOf)[BGroup::kModulators],
                                                               int16_t* targetCounts = nullptr) noexcept
{
    std::fill(std::begin(copyOf), std::end(copyOf), int8_t(-1));
    if (targetCounts)
        std::fill_n(targetCounts, BGroup::kInternalModulators, int16_t(0));
    // Read once: the map's byte stores could alias the count.
    const int32_t count = std::min<int32_t>(voice.modulatorCopyCount, BVoice::kMaxModulatorCopies);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t position = voice.modulatorPositions[i];
        if (position >= BGroup::kModulators)
            continue;
        copyOf[position] = int8_t(i);
        if (targetCounts && position < BGroup::kInternalModulators)
            if (BContMod* copy = static_cast<BContMod*>(voice.modulatorCopies[i])) {
                targetCounts[position] = int16_t(modulatorTargetCount(modulatorClassFacts(*copy)));
                // The first target record of an envelope or LFO lies past
                // the lines the copies' hints bring (their class fields end
                // at byte 272 or later), and the walk reaches these
                // modulators after the voice's sources: asked for now, it
                // has come in by then.
                const char* record = reinterpret_cast<const char*>(copy) + copy->targetRecordsOffset;
                __builtin_prefetch(record);
                __builtin_prefetch(record + sizeof(BContModTarget) - 1);
            }
    }
}

// One of a modulator's value questions (givesValue, isConstant,
// becameConstant, constantValue), asked in line of the classes most modulators are, whose
// answers are final there, and through the virtual table of the others: the
// walk's calls through the table went to another class from one modulator
// to the next. `facts` are the modulator's (modulatorClassFacts).
template <class Ask>
__attribute__((always_inline)) inline auto askModulator(BContMod& mod, uint16_t facts, Ask ask) noexcept
{
    if (mod.externalSource)
        return ask(static_cast<BExtMod&>(mod));
    if (facts & kModFactAHDSR)
        return ask(static_cast<BEnvelopeAHDSR&>(mod));
    if (facts & kModFactLfo)
        return ask(static_cast<BLfoBase&>(mod));
    return ask(mod);
}

// A modulator the render runs: present, not bypassed and holding a value.
bool runs(const BContMod* mod) noexcept
{
    return mod && !mod->bypassed && mod->givesValue();
}

// Whether one of a modulator's `count` target records aims at the volume:
// modulatesVolume read off the records the walk holds.
bool targetsVolume(const BContModTarget* records, int32_t count) noexcept
{
    constexpr int32_t kVolumeDestination = 2;
    for (int32_t t = 0; records && t < count; ++t)
        if (records[t].destination == kVolumeDestination)
            return true;
    return false;
}

// An amplitude envelope: enabled, an envelope or zone envelope with a volume
// target.
bool isAmplitudeEnvelope(BContMod& mod) noexcept
{
    return !mod.bypassed && (modulatorClassFacts(mod) & (kModFactEnvelope | kModFactZoneEnvelope))
        && mod.modulatesVolume();
}

// The display record when `voice` is the newest voice of the active group of
// the instrument open in the editor; null otherwise.
BModDisplayEntry* displayRecordFor(BEngine& engine, const BVoice& voice) noexcept
{
    const BGroup* group = voice.group;
    if (!group || !voice.program || group->voiceList != &voice || voice.address < 0
        || voice.address != FocusedInstrument(engine)
        || voice.program->editor.activeGroupIdx != voice.groupIndex)
        return nullptr;
    return engine.modDisplayBanks[engine.modDisplayBank & 1];
}

// The render arguments that hold for every modulator of one voice render:
// the walk fills them once, each modulator only its own fields.
BModRenderArgs voiceRenderArgs(BEngine& engine, BVoice& voice, BThreadClock& clock, BModBufferManager& pool,
                               int32_t steps, const int16_t* positionTargetCounts,
                               BModDisplayEntry* monitor) noexcept
{
    BModRenderArgs args;
    args.engine = &engine;
    args.voice = &voice;
    args.stamp = clock.renderSerial;
    args.pool = &pool;
    args.count = std::clamp(steps, 1, kControlBufferFrames);
    args.positionTargetCounts = positionTargetCounts;
    args.monitor = monitor;
    return args;
}

// RunVoiceModulator's body, also taken by the voice's modulator walk
// itself: a call per modulator and block cost more than its bookkeeping.
// `args` holds the voice's fields (voiceRenderArgs); the modulator's own are
// written here. `facts`: the modulator's class facts.
__attribute__((always_inline)) inline void runModulator(BContMod& modulator, uint16_t facts,
                                                        BModBufferManager& pool, BModRenderArgs& args) noexcept
{
    const int32_t steps = args.count;
    bool constant = askModulator(modulator, facts, [](auto& m) { return m.isConstant(); });
    float* values = nullptr;
    BContMod* deferred = nullptr;
    // The first target's depth input where the block is deferred.
    const BModOutputSlot* depthInput = nullptr;
    if (!constant) {
        if (pool.nextBuffer < kModPoolBuffers && pool.controlBuffers[pool.nextBuffer]) {
            values = pool.controlBuffers[pool.nextBuffer++];
            // Values every target scales by a zero depth are not computed
            // unless a target turns out to need them. Only the LFOs have
            // that deferred form; the others are not asked.
            // The LFO classes are BLfoBase's (kModFactLfo). Their deferred
            // block writes the last value only: the copies wait for a
            // target that reads them (below).
            if ((facts & kModFactLfo)
                && modTargetsMayIgnoreSignal(modulator, pool, args.stamp, modulator.slotIndex, steps, &depthInput)
                && static_cast<BLfoBase&>(modulator).generateDeferredLast(values, steps))
                deferred = &modulator;
            else
                modulator.generate(values, steps);
            constant = askModulator(modulator, facts, [](auto& m) { return m.becameConstant(); });
        } else {
            // No buffer left for this voice: the targets take the
            // modulator's constant value this block.
            ++pool.refusedClaims;
            constant = true;
        }
    }
    args.signal = values;
    args.slotIndex = modulator.slotIndex;
    args.signalIsConstant = constant;
    args.deferredSignal = deferred;
    args.deferredValues = deferred ? values : nullptr;
    // A still modulator with one target (most sources) most often needs no
    // more than one settled evaluation: render's general stage only where
    // that shortcut does not take it.
    if (constant && modulator.targetRecordCount == 1) {
        BContModTarget& target = *modulator.targetRecords();
        ModProgram* program = nullptr;
        BModOutputSlot* slot = nullptr;
        if (const int32_t key = stillModTargetKey(target, args, program, slot); key >= 0) {
            const float level = askModulator(modulator, facts, [](auto& m) { return m.constantValue(); });
            renderStillModTarget(modulator, target, *program, key, slot, args, level);
            return;
        }
    }
    if (deferred) {
        // The flat form reads the last value only and writes nothing where
        // it declines; the general stage is handed every entry holding it,
        // as a deferred signal promises. It takes what the deferral's
        // question found rather than asking it again.
        if (modulator.targetRecordCount == 1
            && renderDeferredFlatModTarget(modulator, *modulator.targetRecords(), depthInput, args))
            return;
        std::fill_n(values, steps - 1, values[steps - 1]);
    } else if (!constant && modulator.targetRecordCount == 1
               && renderMovingModTarget(modulator, *modulator.targetRecords(), args)) {
        return;
    }
    modulator.render(args);
}

} // namespace

void RunVoiceModulator(BContMod& modulator, BEngine& engine, BVoice& voice, BThreadClock& clock,
                       BModBufferManager& pool, int32_t steps, const int16_t* positionTargetCounts,
                       BModDisplayEntry* monitor) noexcept
{
    BModRenderArgs args = voiceRenderArgs(engine, voice, clock, pool, steps, positionTargetCounts, monitor);
    runModulator(modulator, modulatorClassFacts(modulator), pool, args);
}

void PrefetchVoiceModulators(const BVoice& voice) noexcept
{
    const int32_t count = std::min<int32_t>(voice.modulatorCopyCount, BVoice::kMaxModulatorCopies);
    for (int32_t i = 0; i < count; ++i)
        if (const BSoundObj* copy = voice.modulatorCopies[i]) {
            // The object's first 64 bytes (class, bypass, the class facts
            // and every other field of the common modulator state the walk
            // reads: two lines where the copy, placed on 16 bytes, does not
            // start one) and the lines of the first fields of the classes
            // (a source's value and its wait for the first, an envelope's
            // stage, from byte 168) with a source's target record, which
            // the run reads next. Bytes 64 .. 167 (a shared modulator's
            // block, the pass stamps) are not read.
            const char* head = reinterpret_cast<const char*>(copy);
            __builtin_prefetch(head);
            __builtin_prefetch(head + 63);
            __builtin_prefetch(head + 168);
            __builtin_prefetch(head + 231);
        }
}

void PrefetchVoiceModulatorList(const BVoice& voice) noexcept
{
    // The count and the first sixteen pointers: the lists are short.
    __builtin_prefetch(&voice.modulatorCopyCount);
    __builtin_prefetch(&voice.modulatorCopies[0]);
    __builtin_prefetch(&voice.modulatorCopies[8]);
}

bool RunVoiceModulators(BEngine& engine, int32_t thread, BVoice& voice, BThreadClock& clock, int32_t frames,
                        bool fallback) noexcept
{
    voice.envelopeRunning = 0;
    const BGroup* group = voice.group;
    BModBufferManager* pool = thread < engine.processingThreads() ? engine.threadModBuffers(thread) : nullptr;
    if (!group || !pool || voice.modulatorCopyCount == 0)
        return false;

    int8_t copyOf[BGroup::kModulators];
    int16_t targetCounts[BGroup::kInternalModulators];
    mapModulatorCopies(voice, copyOf, targetCounts);

    const int32_t steps = (frames + 31) / 32;
    const int32_t overshoot = steps * 32 - frames;
    const uint32_t stamp = clock.renderSerial;
    BModRenderArgs args =
        voiceRenderArgs(engine, voice, clock, *pool, steps, targetCounts, displayRecordFor(engine, voice));
    // The facts of every modulator that ran, or-ed: whether one takes the
    // voice's audio is asked once after the walk.
    uint16_t factsRun = 0;
    for (int16_t position : group->modulationOrder) {
        // The order holds its placed slots first, then -1 to the end.
        if (position < 0)
            break;
        if (position >= BGroup::kModulators)
            continue;
        const int32_t index = copyOf[position];
        BContMod* mod = mappedCopy(voice, copyOf[position]);
        if (!mod || mod->bypassed)
            continue;
        const uint16_t facts = modulatorClassFacts(*mod);
        if (!askModulator(*mod, facts, [](auto& m) { return m.givesValue(); }))
            continue;
        factsRun = uint16_t(factsRun | facts);
        if ((facts & kModFactZoneEnvelope) && !prepareZoneEnvelope(engine, thread, voice, fallback, stamp, index, frames))
            continue;
        // Most modulators of a voice are sources, which take no input, and
        // an AHDSR envelope takes its inputs only as it starts or releases
        // (bindModulatorInputs' own first question, asked here in line).
        if (modulatorTakesInputs(facts)
            && (!(facts & kModFactAHDSR) || static_cast<BEnvelopeAHDSR*>(mod)->BEnvelopeAHDSR::needsModulationInputs()))
            bindModulatorInputs(*mod, facts, *pool, stamp, position);
        mod->tickOvershoot = overshoot;
        runModulator(*mod, facts, *pool, args);
        if (!mod->bypassed && (facts & (kModFactEnvelope | kModFactZoneEnvelope))) {
            // The records of a modulator lie in one array (BContModTargets).
            const int32_t targets = modulatorTargetCount(facts);
            const BContModTarget* records = nullptr;
            if (targets > 0)
                records = mod->targetRecords() ? mod->targetRecords() : mod->target(0);
            if (targetsVolume(records, targets) && !mod->hasEnded())
                voice.envelopeRunning = 1;
        }
    }
    return (factsRun & kModFactVoiceAudio) != 0;
}

void FeedVoiceAudio(BVoice& voice, const float* audio, int32_t frames) noexcept
{
    for (int32_t i = 0; i < voice.modulatorCopyCount && i < BVoice::kMaxModulatorCopies; ++i) {
        BContMod* mod = copyAt(voice, i);
        if (!runs(mod) || !(modulatorClassFacts(*mod) & kModFactVoiceAudio))
            continue;
        if (auto* follower = dynamic_cast<BEnvFollowA*>(mod))
            follower->feedAudio(audio, frames);
    }
}

void EndVoiceWithAmplitudeEnvelope(BVoice& voice) noexcept
{
    const BGroup* group = voice.group;
    if (!group)
        return;
    int8_t copyOf[BGroup::kModulators];
    mapModulatorCopies(voice, copyOf);
    for (int16_t position : group->modulationOrder) {
        if (position < 0)
            break;
        if (position >= BGroup::kModulators)
            continue;
        BContMod* mod = mappedCopy(voice, copyOf[position]);
        if (!mod || !isAmplitudeEnvelope(*mod))
            continue;
        voice.hasAmplitudeEnvelope = 1;
        if (!voice.envelopeRunning)
            voice.fadeState = BVoice::kFadeFinished;
        return;
    }
}
