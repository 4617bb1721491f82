// The common output stage of the modulators: each target's program turns the
// modulator's values into its destination's values, accumulating with every
// earlier writer of the same destination in this voice render.
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/still_target.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

constexpr float kSilence = 1e-4f;

// Whether every depth a block's ticks read is zero, of either sign: the
// depth input's n values when there is one, else the target's own depth.
inline bool depthsAllZero(const float* source, int32_t n, float intensity) noexcept
{
    constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
    uint32_t bits = 0;
    if (source) {
        for (int32_t k = 0; k < n; ++k)
            bits |= std::bit_cast<uint32_t>(source[k]);
    } else {
        bits = std::bit_cast<uint32_t>(intensity);
    }
    return (bits & kMagnitude) == 0;
}

// Whether + 0 would not give `x` back bit for bit on a render thread that
// flushes: anything but a normal value (exponent 1 .. 254) or +0. Tested on
// the bits: one added to the exponent leaves its seven upper bits clear only
// for exponents 0 and 255 (the carry out of 255 goes to the sign), an add
// and a mask where an unsigned range test took a bias and a compare.
inline uint32_t lostBits(float x) noexcept
{
    const uint32_t word = std::bit_cast<uint32_t>(x);
    return uint32_t(((word + 0x00800000u) & 0x7F000000u) == 0u) & uint32_t(word != 0u);
}

// lostBits of any of n ticks (1 .. 32), four at a time and a last four
// over ticks already tested: the loop the compiler made of the test tick by
// tick blended each four into its result with three more operations.
inline bool anyLostBits(const float* values, int32_t n) noexcept
{
    if (n < 4) {
        uint32_t lost = 0;
        for (int32_t k = 0; k < n; ++k)
            lost |= lostBits(values[k]);
        return lost != 0;
    }
    const __m128i bias = _mm_set1_epi32(0x00800000);
    const __m128i exponentTop = _mm_set1_epi32(0x7F000000);
    const __m128i zero = _mm_setzero_si128();
    const auto four = [&](const float* at) noexcept {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i edge = _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(word, bias), exponentTop), zero);
        return _mm_andnot_si128(_mm_cmpeq_epi32(word, zero), edge);
    };
    __m128i lost = four(values + n - 4);
    for (int32_t k = 0; k + 4 <= n; k += 4)
        lost = _mm_or_si128(lost, four(values + k));
    return _mm_movemask_epi8(lost) != 0;
}

// std::fill_n over a block's ticks (at most 32), four at a time: the
// library's fill ran one tick at a time on every target of every block. The
// whole fours are one jump into a run of stores, and a count that is not a
// multiple of four ends with one store of its last four ticks, over ticks
// the fours already hold: a loop spent more on its count and its set-up
// than on the four stores of a full block's 16 ticks.
inline void fillTicks(float* out, int32_t n, float value) noexcept
{
    // A whole block's 16 ticks, the count of nearly every call: four stores
    // without the jump into the run.
    if (n == 16) {
        const __m128 v = _mm_set1_ps(value);
        _mm_storeu_ps(out, v);
        _mm_storeu_ps(out + 4, v);
        _mm_storeu_ps(out + 8, v);
        _mm_storeu_ps(out + 12, v);
        return;
    }
    if (n < 4) {
        for (int32_t k = 0; k < n; ++k)
            out[k] = value;
        return;
    }
    const __m128 v = _mm_set1_ps(value);
    switch (n >> 2) {
    default:
        _mm_storeu_ps(out + 28, v);
        [[fallthrough]];
    case 7:
        _mm_storeu_ps(out + 24, v);
        [[fallthrough]];
    case 6:
        _mm_storeu_ps(out + 20, v);
        [[fallthrough]];
    case 5:
        _mm_storeu_ps(out + 16, v);
        [[fallthrough]];
    case 4:
        _mm_storeu_ps(out + 12, v);
        [[fallthrough]];
    case 3:
        _mm_storeu_ps(out + 8, v);
        [[fallthrough]];
    case 2:
        _mm_storeu_ps(out + 4, v);
        [[fallthrough]];
    case 1:
        _mm_storeu_ps(out, v);
    }
    if (n & 3)
        _mm_storeu_ps(out + n - 4, v);
}

// The program's one-lane answer for the three words, given again from
// the target's record where the same program form, inverted flag and words
// gave it before (a controller or velocity target that stands still block
// after block), else run and kept.
inline uint32_t keptLaneAnswer(BContModTarget& target, ModProgram& program, uint32_t in, uint32_t signal,
                               uint32_t scale) noexcept
{
    BContModTarget::KeptLane& kept = target.keptLane;
    const uint32_t generation = program.laneGeneration();
    const uint32_t tag = generation | ((program.flags() & ModProgram::kInvertedFlag) ? 1u : 0u);
    if (generation != 0 && tag == kept.tag && in == kept.in && signal == kept.signal && scale == kept.scale)
        return kept.out;
    const uint32_t out = program.runLane(in, signal, scale);
    if (generation != 0)
        kept = {tag, in, signal, scale, out};
    return out;
}

// Runs the modulate handler (not at all where the run would change
// nothing); an empty handler runs nothing and leaves the primed bit as it
// was. Answers whether anything ran.
bool runModulate(ModProgram& program) noexcept
{
    if (!program.block(ModProgram::kModulate))
        return false;
    program.runModulateUnlessSettled();
    program.setFlags(program.flags() | ModProgram::kPrimedFlag);
    return true;
}

struct TargetPass {
    ModProgram& program;
    const BModRenderArgs& args;
    float constantLevel;
    float intensity;
    const float* source;
    // Raised while the signal holds only the block's last value.
    bool& deferred;
    // The target's record, where a one-lane answer may be kept (null: none
    // kept).
    BContModTarget* record = nullptr;

    // The full values of a deferred signal, before a use of any but the last.
    void takeFullSignal() const noexcept
    {
        if (!deferred)
            return;
        deferred = false;
        args.deferredSignal->generateDeferredValues(args.deferredValues, args.count);
    }

    float signalAt(int32_t k) const noexcept
    {
        return args.signalIsConstant || !args.signal ? constantLevel : args.signal[k];
    }

    // One evaluation whose $out fills the whole block.
    void runOnce(float* buffer) const noexcept
    {
        program.setRegisterValue(ModProgram::kSignal, constantLevel);
        program.setRegisterValue(ModProgram::kIntensity, intensity);
        runModulate(program);
        fillTicks(buffer, args.count, program.registerValue(ModProgram::kOut));
    }

    // One evaluation per tick; `accumulate` takes $in from the buffer. The
    // primed bit is set once after the ticks: no statement reads it.
    void runPerTick(float* buffer, bool accumulate) const noexcept
    {
        if (runFlat(buffer, accumulate))
            return;
        takeFullSignal();
        if (runInLanes(buffer, accumulate))
            return;
        const ModPStatement* modulate = program.block(ModProgram::kModulate);
        // A pure block run on the words of the tick before leaves what it
        // left then: only a change of one of the three runs it again.
        const bool pure = program.ticksArePure();
        bool ran = false;
        for (int32_t k = 0; k < args.count; ++k) {
            const uint32_t in = accumulate ? std::bit_cast<uint32_t>(buffer[k]) : program.registerWord(ModProgram::kIn);
            const uint32_t signal = std::bit_cast<uint32_t>(signalAt(k));
            const uint32_t scale = std::bit_cast<uint32_t>(source ? source[k] : intensity);
            if (pure && ran && in == program.registerWord(ModProgram::kIn)
                && signal == program.registerWord(ModProgram::kSignal)
                && scale == program.registerWord(ModProgram::kIntensity)) {
                buffer[k] = program.registerValue(ModProgram::kOut);
                continue;
            }
            program.setRegisterWord(ModProgram::kIn, in);
            program.setRegisterWord(ModProgram::kSignal, signal);
            program.setRegisterWord(ModProgram::kIntensity, scale);
            if (modulate) {
                ModProgram::runList(program, modulate);
                buffer[k] = program.registerValue(ModProgram::kOut);
                ran = true;
            } else {
                buffer[k] = 0.0f;
            }
        }
        if (modulate)
            program.setFlags(program.flags() | ModProgram::kPrimedFlag);
    }

    // The ticks of a one-assignment pure block (a volume envelope's scaled
    // level, most targets without smoothing) evaluated node by node over
    // the whole block: the same words as the runs tick by tick, the
    // registers as the last tick leaves them.
    bool runInLanes(float* buffer, bool accumulate) const noexcept
    {
        if (!program.runsInLanes())
            return false;
        const int32_t n = args.count;
        if (runUniformLanes(buffer, accumulate))
            return true;
        // The rows are read in place; the buffer takes the results over
        // its own accumulated values.
        float inFill[ModProgram::kMaxLanes];
        float signalFill[ModProgram::kMaxLanes];
        float scaleFill[ModProgram::kMaxLanes];
        const float* in = buffer;
        if (!accumulate) {
            fillTicks(inFill, n, program.registerValue(ModProgram::kIn));
            in = inFill;
        }
        const float* signal = args.signal;
        if (args.signalIsConstant || !args.signal) {
            fillTicks(signalFill, n, constantLevel);
            signal = signalFill;
        }
        const float* scale = source;
        if (!source) {
            fillTicks(scaleFill, n, intensity);
            scale = scaleFill;
        }
        const uint32_t lastIn = std::bit_cast<uint32_t>(in[n - 1]);
        const uint32_t lastSignal = std::bit_cast<uint32_t>(signal[n - 1]);
        const uint32_t lastScale = std::bit_cast<uint32_t>(scale[n - 1]);
        program.runLanes(in, signal, scale, n, buffer);
        program.setRegisterWord(ModProgram::kIn, lastIn);
        program.setRegisterWord(ModProgram::kSignal, lastSignal);
        program.setRegisterWord(ModProgram::kIntensity, lastScale);
        program.setRegisterWord(ModProgram::kOut, std::bit_cast<uint32_t>(buffer[n - 1]));
        program.setFlags(program.flags() | ModProgram::kPrimedFlag);
        return true;
    }

    // The lane form when every tick sees the same three words (a velocity
    // or a controller that stands still over an accumulated constant, the
    // most common case): the block is pure, so one lane gives every tick's
    // $out and the registers and table input the last tick would leave.
    bool runUniformLanes(float* buffer, bool accumulate) const noexcept
    {
        const int32_t n = args.count;
        // A moving row mostly differs at its second tick: that one is
        // looked at first, the rest in vector registers.
        const auto uniform = [n](const float* values) noexcept {
            const uint32_t first = std::bit_cast<uint32_t>(values[0]);
            if (n > 1 && std::bit_cast<uint32_t>(values[1]) != first)
                return false;
            uint32_t differs = 0;
            for (int32_t k = 2; k < n; ++k)
                differs |= std::bit_cast<uint32_t>(values[k]) ^ first;
            return differs == 0;
        };
        const bool constantSignal = args.signalIsConstant || !args.signal;
        if ((!constantSignal && !uniform(args.signal)) || (source && !uniform(source))
            || (accumulate && !uniform(buffer)))
            return false;
        const uint32_t in = accumulate ? std::bit_cast<uint32_t>(buffer[0]) : program.registerWord(ModProgram::kIn);
        const uint32_t signal = std::bit_cast<uint32_t>(constantSignal ? constantLevel : args.signal[0]);
        const uint32_t scale = std::bit_cast<uint32_t>(source ? source[0] : intensity);
        const uint32_t out = record ? keptLaneAnswer(*record, program, in, signal, scale)
                                    : program.runLane(in, signal, scale);
        fillTicks(buffer, n, std::bit_cast<float>(out));
        program.setRegisterWord(ModProgram::kIn, in);
        program.setRegisterWord(ModProgram::kSignal, signal);
        program.setRegisterWord(ModProgram::kIntensity, scale);
        program.setRegisterWord(ModProgram::kOut, out);
        program.setFlags(program.flags() | ModProgram::kPrimedFlag);
        return true;
    }

    // The ticks of a program of the form $out := $in + X × $intensity while
    // every tick's intensity is a zero (a depth source standing at 0): the
    // product is a zero whatever the signal does, and $in + ±0 is $in for
    // any finite $in but -0 and the subnormals (a flushing render thread
    // would read those as 0). When every tick meets that, the buffer gets
    // what the ticks would write, and the registers what the last tick
    // leaves, without running them; otherwise answers false, nothing changed.
    bool runFlat(float* buffer, bool accumulate) const noexcept
    {
        if (!program.addsScaledSignal())
            return false;
        const int32_t n = args.count;
        if (!depthsAllZero(source, n, intensity))
            return false;
        // A deferred signal's values are bounded by its class.
        bool signalsBounded = true;
        if (deferred) {
        } else if (args.signalIsConstant || !args.signal) {
            signalsBounded = std::fabs(constantLevel) <= ModProgram::kScaledSignalBound;
        } else {
            for (int32_t k = 0; k < n; ++k)
                signalsBounded &= std::fabs(args.signal[k]) <= ModProgram::kScaledSignalBound;
        }
        if (!signalsBounded)
            return false;
        // Normal (exponent 1 .. 254) or +0 (lostBits), tick by tick: the
        // four-at-a-time form here moved the inlining of the whole stage.
        float in = program.registerValue(ModProgram::kIn);
        if (accumulate) {
            uint32_t lost = 0;
            for (int32_t k = 0; k < n; ++k)
                lost |= lostBits(buffer[k]);
            if (lost)
                return false;
            in = buffer[n - 1];
        } else {
            if (lostBits(in))
                return false;
            fillTicks(buffer, n, in);
        }
        program.setRegisterValue(ModProgram::kIn, in);
        program.setRegisterValue(ModProgram::kSignal, signalAt(n - 1));
        program.setRegisterValue(ModProgram::kIntensity, source ? source[n - 1] : intensity);
        program.setRegisterValue(ModProgram::kOut, in);
        program.setFlags(program.flags() | ModProgram::kPrimedFlag);
        return true;
    }
};

} // namespace

static_assert(ModProgram::kMaxLanes >= kControlBufferFrames, "a block of ticks fits the lanes");

void renderModTargets(BContMod& mod, BContModTarget* targets, int32_t count, const BModRenderArgs& args) noexcept
{
    if (!args.pool || args.count < 1 || args.count > kControlBufferFrames)
        return;
    BModBufferManager& pool = *args.pool;
    bool deferred = args.deferredSignal && args.deferredValues && args.signal == args.deferredValues
        && !args.signalIsConstant;
    for (int32_t i = 0; i < count; ++i) {
        BContModTarget& target = targets[i];
        ModProgram* program = target.modProgram();
        // Only the first target of a call sees a raised refresh.
        const bool refresh = mod.refresh != 0;
        mod.refresh = 0;
        if (!program)
            continue;
        program->setFlags(static_cast<uint8_t>((program->flags() & 0xC0) | (target.flags & 0x3F)));

        const int32_t destination = target.destination;
        const bool intensityTarget = destination == kModIntensityDestination;
        int32_t entries = 1;
        if (intensityTarget) {
            // A modulator has at most 16 targets: more entries would reach
            // the keys of destinations 217 and 218. A position outside the
            // table names no modulator.
            const int32_t position = target.subIndex;
            entries = args.positionTargetCounts && position >= 0 && position < BModRenderArgs::kModulatedPositions
                ? std::min<int32_t>(args.positionTargetCounts[position], BContMod::kMaxTargets)
                : 0;
        }
        // A target whose destination or counted sub-index lies outside the
        // table would write another destination's entry: never rendered
        // (modDestinationKey's test, the object-index question asked once).
        const bool objectIndexed = destinationHasObjectIndex(destination);
        if (destination < 0 || destination >= kModDestinationCount
            || (objectIndexed && (target.subIndex < 0 || target.subIndex > 15)))
            continue;
        const bool refreshBase = refresh || entries > 1 || !(program->flags() & ModProgram::kPrimedFlag);

        const float* source = nullptr;
        bool sourceConstant = false;
        if (args.slotIndex >= 0 && args.slotIndex <= 15) {
            if (const BModOutputSlot* input =
                    findModBuffer(pool, (kModFirstIntensityKey + i) * 16 + args.slotIndex, args.stamp)) {
                source = input->buffer;
                sourceConstant = input->inUse != 0;
                if (intensityTarget) {
                    // The writes below may land on the input's own buffer.
                    float* scratch = modScratchBuffer(pool);
                    std::copy_n(source, args.count, scratch);
                    source = scratch;
                }
            }
        }

        const int32_t subIndex = target.subIndex;
        for (int32_t j = 0; j < entries; ++j) {
            bool silent = target.intensity < kSilence;
            if (source)
                silent = silent && sourceConstant && std::fabs(source[0]) < kSilence;
            const int32_t d = intensityTarget ? kModFirstIntensityKey + j : destination;
            const int32_t key = d * 16 + (objectIndexed ? target.subIndex : 0);
            const bool tail = (program->flags() & ModProgram::kTailFlag) != 0;
            TargetPass pass{*program, args, 0.0f, target.intensity, source, deferred, &target};

            BModOutputSlot* slot = findModBuffer(pool, key, args.stamp);
            if (slot) {
                if (!args.signalIsConstant || tail)
                    slot->inUse = 0;
                pass.constantLevel = mod.constantValue();
                if (!source && slot->inUse) {
                    program->setRegisterValue(ModProgram::kIn, slot->buffer[0]);
                    pass.runOnce(slot->buffer);
                } else {
                    pass.runPerTick(slot->buffer, true);
                }
            } else {
                slot = claimModBuffer(pool, key, args.stamp, (silent || args.signalIsConstant) && !tail);
                if (!slot)
                    continue;
                if (refreshBase) {
                    const float base = args.engine ? args.engine->destinationBaseValue(args.voice, d, subIndex) : 0.0f;
                    program->setRegisterValue(ModProgram::kIn, base);
                }
                pass.constantLevel = mod.constantValue();
                if (!source && slot->inUse)
                    pass.runOnce(slot->buffer);
                else
                    pass.runPerTick(slot->buffer, false);
            }
            if (args.monitor) {
                args.monitor[key].value = slot->buffer[0];
                args.monitor[key].count = 7;
            }
        }
    }
}

void renderStillModTarget(BContMod& mod, BContModTarget& target, ModProgram& program, int32_t key,
                          BModOutputSlot* slot, const BModRenderArgs& args, float level) noexcept
{
    BModBufferManager& pool = *args.pool;
    const bool refresh = mod.refresh != 0;
    mod.refresh = 0;
    program.setFlags(static_cast<uint8_t>((program.flags() & 0xC0) | (target.flags & 0x3F)));
    const bool tail = (program.flags() & ModProgram::kTailFlag) != 0;
    if (slot) {
        // As the general stage: a target that keeps its tail writes its
        // ticks one by one, and the slot no longer marks one still value.
        if (tail)
            slot->inUse = 0;
        program.setRegisterValue(ModProgram::kIn, slot->buffer[0]);
    } else {
        const bool refreshBase = refresh || !(program.flags() & ModProgram::kPrimedFlag);
        slot = claimModBuffer(pool, key, args.stamp, !tail);
        if (!slot)
            return;
        if (refreshBase) {
            const float base =
                args.engine ? args.engine->destinationBaseValue(args.voice, key >> 4, target.subIndex) : 0.0f;
            program.setRegisterValue(ModProgram::kIn, base);
        }
    }
    if (tail) {
        // runUniformLanes' evaluation of a block whose ticks see one set of
        // words.
        const uint32_t in = program.registerWord(ModProgram::kIn);
        const uint32_t signal = std::bit_cast<uint32_t>(level);
        const uint32_t scale = std::bit_cast<uint32_t>(target.intensity);
        const uint32_t out = keptLaneAnswer(target, program, in, signal, scale);
        fillTicks(slot->buffer, args.count, std::bit_cast<float>(out));
        program.setRegisterWord(ModProgram::kSignal, signal);
        program.setRegisterWord(ModProgram::kIntensity, scale);
        program.setRegisterWord(ModProgram::kOut, out);
        program.setFlags(program.flags() | ModProgram::kPrimedFlag);
    } else {
        bool deferred = false;
        const TargetPass pass{program, args, level, target.intensity, nullptr, deferred};
        pass.runOnce(slot->buffer);
    }
    if (args.monitor) {
        args.monitor[key].value = slot->buffer[0];
        args.monitor[key].count = 7;
    }
}

namespace {

// renderFlatModTarget past the tests of the program's form, the depth
// destination and the zero depths: `input` the depth input (null: the
// target's intensity).
bool renderFlatModTargetOf(BContMod& mod, BContModTarget& target, ModProgram* program,
                           const BModOutputSlot* input, const BModRenderArgs& args) noexcept
{
    const int32_t n = args.count;
    const int32_t destination = target.destination;
    if (destination < 0 || destination >= kModDestinationCount)
        return false;
    const bool objectIndexed = destinationHasObjectIndex(destination);
    if (objectIndexed && (target.subIndex < 0 || target.subIndex > 15))
        return false;
    BModBufferManager& pool = *args.pool;
    const float* source = input ? input->buffer : nullptr;
    const bool sourceConstant = input && input->inUse != 0;
    const int32_t key = destination * 16 + (objectIndexed ? target.subIndex : 0);
    BModOutputSlot* slot = findModBuffer(pool, key, args.stamp);
    if (slot) {
        if (anyLostBits(slot->buffer, n))
            return false;
    } else {
        const bool silent = target.intensity < kSilence
            && (!source || (sourceConstant && std::fabs(source[0]) < kSilence));
        const uint8_t flags = program->flags();
        if (mod.refresh != 0 || !(flags & ModProgram::kPrimedFlag) || (silent && !(flags & ModProgram::kTailFlag))
            || lostBits(program->registerValue(ModProgram::kIn)))
            return false;
    }

    mod.refresh = 0;
    program->setFlags(static_cast<uint8_t>((program->flags() & 0xC0) | (target.flags & 0x3F)));
    float in = 0.0f;
    if (slot) {
        slot->inUse = 0;
        in = slot->buffer[n - 1];
    } else {
        slot = claimModBuffer(pool, key, args.stamp, false);
        if (!slot)
            return true;
        in = program->registerValue(ModProgram::kIn);
        fillTicks(slot->buffer, n, in);
    }
    program->setRegisterValue(ModProgram::kIn, in);
    program->setRegisterValue(ModProgram::kSignal, args.signal[n - 1]);
    program->setRegisterValue(ModProgram::kIntensity, source ? source[n - 1] : target.intensity);
    program->setRegisterValue(ModProgram::kOut, in);
    program->setFlags(program->flags() | ModProgram::kPrimedFlag);
    if (args.monitor) {
        args.monitor[key].value = slot->buffer[0];
        args.monitor[key].count = 7;
    }
    return true;
}

} // namespace

bool renderMovingModTarget(BContMod& mod, BContModTarget& target, const BModRenderArgs& args) noexcept
{
    if (!args.pool || args.count < 1 || args.count > kControlBufferFrames || args.signalIsConstant || !args.signal
        || args.deferredSignal)
        return false;
    ModProgram* program = target.modProgram();
    const int32_t destination = target.destination;
    if (!program || !program->runsInLanes() || destination < 0 || destination >= kModDestinationCount
        || destination == kModIntensityDestination)
        return false;
    // The flat form's zero depth and a depth input are the general stage's.
    constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
    if (program->addsScaledSignal() && !(std::bit_cast<uint32_t>(target.intensity) & kMagnitude))
        return false;
    const bool objectIndexed = destinationHasObjectIndex(destination);
    if (objectIndexed && (target.subIndex < 0 || target.subIndex > 15))
        return false;
    BModBufferManager& pool = *args.pool;
    if (args.slotIndex >= 0 && args.slotIndex <= 15
        && findModBuffer(pool, kModFirstIntensityKey * 16 + args.slotIndex, args.stamp))
        return false;

    // renderModTargets' steps for this one target, in its order.
    const bool refresh = mod.refresh != 0;
    mod.refresh = 0;
    program->setFlags(static_cast<uint8_t>((program->flags() & 0xC0) | (target.flags & 0x3F)));
    const bool refreshBase = refresh || !(program->flags() & ModProgram::kPrimedFlag);
    const int32_t key = destination * 16 + (objectIndexed ? target.subIndex : 0);
    const bool tail = (program->flags() & ModProgram::kTailFlag) != 0;
    bool deferred = false;
    TargetPass pass{*program, args, 0.0f, target.intensity, nullptr, deferred, &target};
    BModOutputSlot* slot = findModBuffer(pool, key, args.stamp);
    if (slot) {
        // Moving values: the slot holds no still value from here on, and
        // the ticks take $in from it.
        slot->inUse = 0;
        pass.runInLanes(slot->buffer, true);
    } else {
        const bool silent = target.intensity < kSilence;
        slot = claimModBuffer(pool, key, args.stamp, silent && !tail);
        if (!slot)
            return true;
        if (refreshBase) {
            const float base =
                args.engine ? args.engine->destinationBaseValue(args.voice, destination, target.subIndex) : 0.0f;
            program->setRegisterValue(ModProgram::kIn, base);
        }
        pass.constantLevel = mod.constantValue();
        if (slot->inUse)
            pass.runOnce(slot->buffer);
        else
            pass.runInLanes(slot->buffer, false);
    }
    if (args.monitor) {
        args.monitor[key].value = slot->buffer[0];
        args.monitor[key].count = 7;
    }
    return true;
}

bool renderFlatModTarget(BContMod& mod, BContModTarget& target, const BModRenderArgs& args) noexcept
{
    const int32_t n = args.count;
    if (!args.pool || n < 1 || n > kControlBufferFrames || !args.deferredSignal || !args.deferredValues
        || args.signal != args.deferredValues || args.signalIsConstant)
        return false;
    ModProgram* program = target.modProgram();
    if (!program || !program->addsScaledSignal() || target.destination == kModIntensityDestination)
        return false;
    const BModOutputSlot* input = nullptr;
    if (args.slotIndex >= 0 && args.slotIndex <= 15)
        input = findModBuffer(*args.pool, kModFirstIntensityKey * 16 + args.slotIndex, args.stamp);
    // runFlat's tests, asked before anything is written.
    if (!depthsAllZero(input ? input->buffer : nullptr, n, target.intensity))
        return false;
    return renderFlatModTargetOf(mod, target, program, input, args);
}

bool renderDeferredFlatModTarget(BContMod& mod, BContModTarget& target, const BModOutputSlot* depthInput,
                                 const BModRenderArgs& args) noexcept
{
    // The walk's question found the program (its holder's line is in the
    // cache) and asked its form; a block that came out still is not flat.
    if (args.signalIsConstant)
        return false;
    return renderFlatModTargetOf(mod, target, target.modProgram(), depthInput, args);
}

bool modTargetsMayIgnoreSignal(BContMod& mod, BModBufferManager& pool, uint32_t stamp, int32_t slotIndex,
                               int32_t count, const BModOutputSlot** firstInput) noexcept
{
    // The records and their count as the class placed them: the LFOs ask
    // this every block, and the virtual count and record calls made it save
    // and restore its registers around each. A modulator that did not say
    // where its records lie keeps its full values.
    const BContModTarget* const records = mod.targetRecords();
    const int32_t targets = mod.targetRecordCount;
    if (!records || targets < 1 || targets > BContMod::kMaxTargets || slotIndex < 0 || slotIndex > 15 || count < 1
        || count > kControlBufferFrames)
        return false;
    for (int32_t i = 0; i < targets; ++i) {
        const BContModTarget& target = records[i];
        const ModProgram* program = target.modProgram();
        if (!program || !program->addsScaledSignal() || target.destination == kModIntensityDestination)
            return false;
        const BModOutputSlot* input = findModBuffer(pool, (kModFirstIntensityKey + i) * 16 + slotIndex, stamp);
        if (!depthsAllZero(input ? input->buffer : nullptr, count, target.intensity))
            return false;
        if (i == 0 && firstInput)
            *firstInput = input;
    }
    return true;
}
