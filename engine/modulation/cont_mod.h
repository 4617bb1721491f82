#pragma once
// The modulator family: BContMod, the base of every modulator, and the
// templates that join a modulator class T to N target records (N = 1 .. 16).
//
// An object is built in three layers: the modulator part T (on BContMod, on
// BSoundObj), then BContModTargets<T,N> with the N target records, built from
// the first, then the final class BContModWithTargets<T,N>, known by the
// family names (BLfoSineWithTargets<N>, BArp32StepWithTargets<N>, ...).
// Teardown runs the other way: target records N .. 1, the modulator part,
// BContMod (its shared block goes back to its pool), BSoundObj. A failure
// while the records are built unwinds what was built, in reverse.
//
// Each target record owns its compiled program through BContModTargetProgram;
// a voice copy (cloneInto) shares the prototype's programs and shared block
// as views.
//
// Threads: see sound_obj.h. The prototypes are built and configured by the
// group synchronisation on a control thread; the render threads run voice
// copies and, for shared modulators, the prototypes.

#include "engine/modlang/mod_program.h"
#include "engine/model/sound_obj.h"

#include <cstdint>
#include <cstring>
#include <memory>

class BModTarget;
class BVoice;
struct BModBufferManager;
struct BModOutputSlot;
struct BModDisplayEntry;

// What a target record owns of its program: the compiled Mod program the
// target's values go through. Tests put probes in its place.
class BContModTargetProgram {
public:
    virtual ~BContModTargetProgram() = default;
    // The program; null for an object that holds none.
    virtual ModProgram* modProgram() noexcept = 0;

    // The engine the program runs for (its built-in functions consult it);
    // not owned, null until the modulator's setEngine.
    void* engine = nullptr;
};

// The usual holder: one Mod program whose tables come from the global
// object pool. Aligned to a cache line, so that the holder's class word and
// the program's flags and registers (ModProgram's first fields) share one.
class alignas(64) BContModProgram final : public BContModTargetProgram {
public:
    ModProgram* modProgram() noexcept override { return &program; }

    ModProgram program;
};

// One target of a modulator: where its values go and through which program.
class BContModTarget {
public:
    BContModTarget() noexcept = default;
    // A voice copy: the same values and a view of the prototype's program
    // (used, never deleted, by the copy).
    BContModTarget(const BContModTarget& prototype) noexcept;
    BContModTarget& operator=(const BContModTarget&) = delete;
    // Deletes the program it owns.
    ~BContModTarget();

    // Takes ownership of `program` (null: no program), deleting the one it
    // owned before. Control thread.
    void adoptProgram(std::unique_ptr<BContModTargetProgram> program) noexcept;
    BContModTargetProgram* program() const noexcept { return program_; }
    bool ownsProgram() const noexcept { return ownsProgram_; }
    // The holder's program (null: none), read off the usual holder, whose
    // program is its member, without the call through its table: the voice
    // render asks for it for every target of every block, and the table's
    // entry cost two dependent loads and a test each time.
    ModProgram* modProgram() const noexcept
    {
        if (usualHolder_)
            return &static_cast<BContModProgram*>(program_)->program;
        return program_ ? program_->modProgram() : nullptr;
    }

    // Modulation destination id; 0 none.
    int32_t destination = 0;
    // The slot of the destination's owner, for destinations that take one.
    int8_t subIndex = 0;
    // From the parameter entry; bit 0x02 inverts.
    uint8_t flags = 0;
    // From the parameter entry (carried by the program).
    int16_t smoothing = 0;
    float intensity = 0.0f;

private:
    BContModTargetProgram* program_ = nullptr;
    bool ownsProgram_ = false;
    // program_ is a BContModProgram: set with it, kept by a copy.
    bool usualHolder_ = false;

public:
    // The program's latest one-lane answer for this target (`out`) and
    // what it was taken with: the program's lane generation, or'ed with 1
    // under the inverted flag (0: nothing kept), and the three words. The
    // record is the voice's own copy, so only the thread rendering the
    // voice reads or writes it; a copy starts with nothing kept. Last, so
    // that the fields every block's questions read keep their places.
    struct KeptLane {
        uint32_t tag = 0;
        uint32_t in = 0;
        uint32_t signal = 0;
        uint32_t scale = 0;
        uint32_t out = 0;
    };
    KeptLane keptLane;
};
static_assert(sizeof(BContModTarget) <= 48, "a voice keeps many target records");

// Where a first writer takes a destination's unmodulated value from: the
// engine answers for the voice's group (for an intensity pseudo-destination
// 201 + j, the static intensity of target j of the internal modulator in slot
// subIndex). Render thread; must not allocate or lock.
class BModBaseValues {
public:
    virtual ~BModBaseValues() = default;
    virtual float destinationBaseValue(
        const BVoice* voice, int32_t destination, int32_t subIndex) noexcept = 0;
};

// The arguments of one modulator's output into its targets for one voice and
// block.
class BContMod;

struct BModRenderArgs {
    // Base values of first writers; null gives 0.
    BModBaseValues* engine = nullptr;
    const BVoice* voice = nullptr;
    // One value per tick; may be null when signalIsConstant is set.
    const float* signal = nullptr;
    // The render thread's current stamp (never 0) and its buffers.
    uint32_t stamp = 1;
    BModBufferManager* pool = nullptr;
    // Ticks of the voice's part of the block, 1 .. 32.
    int32_t count = 1;
    // Per internal modulator position of the voice's group (0 ..
    // kModulatedPositions - 1), the target count of the voice's modulator
    // there (0: none): a destination-18 target writes one entry per target
    // of the modulator its sub-index names. May be null when no target aims
    // at 18.
    static constexpr int32_t kModulatedPositions = 16;
    const int16_t* positionTargetCounts = nullptr;
    // The modulator's slot in its group (0 .. 47).
    int32_t slotIndex = 0;
    // The modulator's value stands at constantValue() for the whole block.
    bool signalIsConstant = false;
    // The monitored voice's table of 3,504 entries by key, or null.
    BModDisplayEntry* monitor = nullptr;
    // Set when the modulator generated only the block's last value
    // (generateDeferred): every entry of `signal` holds it. A target that
    // needs the others has them written into `deferredValues` (the buffer
    // `signal` points at) by deferredSignal->generateDeferredValues first.
    BContMod* deferredSignal = nullptr;
    float* deferredValues = nullptr;
};

// Where a running modulator stands: the stage (envelopes; 0 for the others)
// and the fraction (0 up to, not including, 1) of that stage done, or the
// phase of an LFO.
struct BEnvelopePosition {
    double fraction = 0.0;
    int32_t stage = 0;
    // The running segment's recursion of an envelope that has one (the
    // flexible envelope, which keeps its value in `fraction` and its packed
    // position word in `stage`).
    float segmentFactor = 0.0f;
    float segmentStep = 0.0f;
};

// The operations are declared in the family's slot order; a class overrides
// only what differs from the answer given here.
class BContMod : public BSoundObj {
public:
    static constexpr int32_t kMaxTargets = 16;
    static constexpr int32_t kRenderContexts = 16;

    // Stores the rate (Hz; the modulators run at the engine's rate / 32) and
    // clears the block counter and the voice count.
    void setSampleRate(float rate) noexcept override
    {
        sampleRate = rate;
        blockCounter = 0;
        voiceCount = 0;
    }

    // Takes the bypass byte and raises refresh; between objects with the same
    // target count also each target's intensity and invert bit (0x02). The
    // source is an object of the same class.
    void copyParameters(BSoundObj& source) noexcept override;

    // A voice copy of a shared instance takes over its master's running state
    // at voice start (the LFOs and the step modulator).
    virtual bool keepsRunningPhase() const noexcept { return false; }
    // Writes `count` (0 or more) values, one per tick. The base writes
    // constantValue(). Render thread.
    virtual void generate(float* out, int32_t count) noexcept;
    // Places the running position; answers the factor the class applies to
    // the position's start level (0 where nothing moves).
    virtual float seek(const BEnvelopePosition& position) noexcept
    {
        (void)position;
        return 0.0f;
    }
    // Reads the running position (the base leaves `position` as it is).
    virtual void getPosition(BEnvelopePosition& position) const noexcept { (void)position; }
    // Moves the running state on by `ticks`; nothing in any class yet.
    virtual void advance(int32_t ticks) noexcept { (void)ticks; }
    // What the target programs' note handlers see as $signal at voice start.
    virtual float noteValue() const noexcept { return 0.0f; }
    // Whether the value stands still for the block (the render then needs no
    // generated values). Render thread.
    virtual bool isConstant() const noexcept { return false; }
    // In place of generate where the block's values may go unused (every
    // target scales them by a zero depth): moves the running state on as
    // generate would and writes the last tick's value, exactly as generate
    // would write it, into every entry; the values must be bounded by
    // ModProgram::kScaledSignalBound. Answers false, changing nothing, where
    // the class has no such form (the base). Render thread.
    virtual bool generateDeferred(float* out, int32_t count) noexcept
    {
        (void)out;
        (void)count;
        return false;
    }
    // After generateDeferred of the same block: writes the values generate
    // would have written, the running state left as generate leaves it.
    virtual void generateDeferredValues(float* out, int32_t count) noexcept
    {
        (void)out;
        (void)count;
    }
    // Asked after generate: the block came out flat at constantValue().
    virtual bool becameConstant() const noexcept { return false; }
    // The value used for a constant block or a silent target; 0 in the base.
    virtual float constantValue() const noexcept { return 0.0f; }
    // Nothing in any class.
    virtual void auxHook() noexcept { }
    // Voice start: clears refresh and, in every target's program, clears
    // has-run and sets tail, so that the first block fetches the
    // destination's base value and evaluates tick by tick. Classes that
    // override it call it first. Render thread; `offset` in ticks.
    virtual void start(int32_t offset) noexcept;
    // Release request `offset` (0 or more) ticks into the next block.
    virtual void release(int32_t offset) noexcept { (void)offset; }
    // Whether the modulator stands in its final stage.
    virtual bool hasEnded() const noexcept { return true; }
    // False while the modulator has no value to give (a source waiting for
    // its first message, a release velocity before its voice's release):
    // the voice render skips it. One question, which the walk asks of
    // every modulator every block.
    virtual bool givesValue() const noexcept { return true; }
    // Takes over the running state of `other`, an object of the same class
    // (a shared instance's hand-over); the base takes nothing.
    virtual void copyRunningState(const BContMod& other) noexcept { (void)other; }

    // What the class is; constant per class. Each is true only in the class
    // that overrides it and in that class's descendants (isLfo: BLfoBase,
    // isEnvelope: BEnvelopeBase, hasSpeedInput: BContModWithFreq's kinds):
    // the voice render casts on them without a run-time type search.
    virtual bool isLfo() const noexcept { return false; }
    virtual bool isExternalSource() const noexcept { return false; }
    virtual bool isEnvelope() const noexcept { return false; }
    virtual bool isZoneEnvelope() const noexcept { return false; }
    virtual bool hasStepInputs() const noexcept { return false; }
    virtual bool isGlide() const noexcept { return false; }
    virtual bool needsVoiceAudio() const noexcept { return false; }
    virtual bool hasSpeedInput() const noexcept { return false; }
    // Whether the class can run as one shared instance for its group (LFOs,
    // envelopes and the step modulator can; the sources and followers follow
    // each voice).
    virtual bool canRunFree() const noexcept { return false; }
    virtual bool isMultiStageEnvelope() const noexcept { return false; }

    // The target-list operations on the modulator block's records: `entries`
    // holds `count` records (more than targetCount() are not read; 0 or less
    // changes nothing). Control thread.
    // Copies destination, sub-index, flags, smoothing and intensity.
    virtual void setTargets(const BModTarget* entries, int32_t count) noexcept;
    // Copies only the intensities.
    virtual void setIntensities(const BModTarget* entries, int32_t count) noexcept;
    // Writes this block's values into the destination buffers of every
    // target (render thread; allocates nothing). Clears `refresh`.
    virtual void render(const BModRenderArgs& args) noexcept = 0;
    // Hands the engine (not owned; null: none) to the program of each of the
    // N targets.
    virtual void setEngine(void* engine) noexcept;
    // Target record `index`; null outside 0 .. targetCount() - 1.
    virtual BContModTarget* target(int32_t index) noexcept = 0;
    // Whether the N targets match the first N records: the same destination,
    // the same sub-index where the destination names an object, and the same
    // bits 0x02 and 0x04 of the flags.
    virtual bool targetsMatch(const BModTarget* entries) noexcept;
    // True when a target's destination is volume (2).
    virtual bool modulatesVolume() noexcept;
    // N of BContModTargets<T,N>.
    virtual int32_t targetCount() const noexcept = 0;
    // The first target record without a call through the virtual table (the
    // voice render's walk asks it of every modulator each block); null
    // where the class did not say where its records lie.
    BContModTarget* targetRecords() noexcept
    {
        return targetRecordsOffset ? reinterpret_cast<BContModTarget*>(reinterpret_cast<char*>(this)
                                                                        + targetRecordsOffset)
                                   : nullptr;
    }

    // The modulator's place among its group's modulators (0 .. 47); -1 until set.
    int32_t slotIndex = -1;
    // Where the class's target records lie, in bytes from this base (0: not
    // known, ask target()). A copy has the layout of its prototype, so it
    // keeps the value.
    uint16_t targetRecordsOffset = 0;
    // How many records lie there (0 where the offset is 0), for the
    // questions the render asks of a modulator's targets without a call
    // through the virtual table.
    uint8_t targetRecordCount = 0;
    // Filled with the class facts (modulatorClassFacts), which have no bit
    // left for it: isExternalSource(), whose value questions the voice
    // render's walk asks in line. A copy keeps it.
    uint8_t externalSource = 0;
    // What the voice render's walk reads or writes of every modulator each
    // block lies with the fields above in the object's first 64 bytes; the
    // shared modulator's block and the pass stamps, which the walk does not
    // read, come after them. The class's own fields and target records
    // follow from byte 168.
    // Runs as one instance for the whole group.
    uint8_t shared = 0;
    // Raised when the settings were copied in; the render clears it.
    uint8_t refresh = 0;
    // The class predicates (isLfo, isEnvelope, ...) as bits, filled by the
    // voice render on its first use of the object and read from then on
    // instead of asking them through the virtual table every block; 0 until
    // filled. They depend on the class alone, so a copy keeps them.
    uint16_t classFacts = 0;
    // Playing voices that copy this prototype; never below 0.
    int32_t voiceCount = 0;
    int32_t blockCounter = 0;
    // Ticks × 32 minus the block's frames, written by the voice render.
    int32_t tickOvershoot = 0;
    // While the modulator runs free: the data of sharedBlock, which its
    // voices read; null otherwise. Set by the group's activation.
    const void* sharedOutput = nullptr;
    // The values a shared modulator generates for its group; owned, from the
    // global object pool, empty until used.
    BSoundObjBlock sharedBlock;
    // Per render context, the pass whose values were generated last.
    int32_t passStamps[kRenderContexts] = {};

    // A free-running instance's running state is the one its last voice
    // handed back when it ended: the engine's tick then (frames / 32), plus
    // 1, kept in the last word of the shared block; 0 when no voice has
    // handed one back or there is no block. Audio thread.
    uint32_t handedBackTick() const noexcept
    {
        uint32_t tick = 0;
        if (sharedBlock.data() && sharedBlock.size() >= sizeof tick)
            std::memcpy(&tick, static_cast<const unsigned char*>(sharedBlock.data()) + sharedBlock.size() - sizeof tick,
                        sizeof tick);
        return tick;
    }
    void setHandedBackTick(uint32_t tick) noexcept
    {
        if (sharedBlock.data() && sharedBlock.size() >= sizeof tick)
            std::memcpy(static_cast<unsigned char*>(sharedBlock.data()) + sharedBlock.size() - sizeof tick, &tick,
                        sizeof tick);
    }

protected:
    // Writes the link once more as its last step.
    BContMod() noexcept { link = this; }
    BContMod(const BContMod&) noexcept = default;
};

// The base of the modulators with a speed (the LFOs and the step modulator):
// a position that an increment moves on once per tick.
class BContModWithFreq : public BContMod {
public:
    // Both store the rate (ticks per second) and make the tick period
    // 1 / rate; a rate of 0 or below keeps the period. setSampleRate also
    // clears the block counter. Control thread, not while audio runs.
    void setSampleRate(float rate) noexcept override
    {
        BContMod::setSampleRate(rate);
        takePeriod(rate);
    }
    void updateSampleRate(float rate) noexcept override
    {
        BContMod::updateSampleRate(rate);
        takePeriod(rate);
    }

    // Sets the speed to `hz`: increment = hz × tick period, and the
    // normalised speed (the base value of the speed input) from hz.
    void setSpeed(float hz) noexcept;

    // Where the modulator stands: an LFO's phase in cycles (normally 0 .. 1),
    // the step modulator's place in its table in steps.
    double position = 0.0;
    // Added to the position per tick (cycles or steps).
    double increment = 0.0;
    // Seconds per tick: multiplies a frequency into the increment.
    float samplePeriod = 1.0f / 44100.0f;
    // This block's normalised speed per tick (0 .. 1), or null when the speed
    // is not modulated.
    const float* speedInput = nullptr;
    // The set speed, normalised (0 .. 1).
    float normalisedSpeed = 0.0f;

protected:
    BContModWithFreq() noexcept = default;
    BContModWithFreq(const BContModWithFreq&) noexcept = default;

    // The increment for a normalised speed v (clamped to 0 .. 1): the Hz of
    // v × tick period, in single precision. Render thread.
    double incrementFor(float v) const noexcept;

private:
    void takePeriod(float rate) noexcept
    {
        if (rate > 0.0f)
            samplePeriod = static_cast<float>(1.0 / static_cast<double>(rate));
    }
};

// The common output stage behind every render(): writes the block's values of
// `mod` through each of its `count` targets into the destination buffers.
void renderModTargets(
    BContMod& mod, BContModTarget* targets, int32_t count, const BModRenderArgs& args) noexcept;

// Whether every target of `mod` is of the form $in + X × depth with a depth
// of ±0 on every tick of this block (its depth input in `pool` under `stamp`,
// or its intensity): then the output stage needs only the block's last value
// (generateDeferred), unless a base or earlier writer's value that + 0
// would not keep bit for bit sends it to the full values. Where it answers
// yes and `firstInput` is given, *firstInput is the first target's depth
// input (null: the target's intensity), for the output stage's flat form.
bool modTargetsMayIgnoreSignal(BContMod& mod, BModBufferManager& pool, uint32_t stamp, int32_t slotIndex,
                               int32_t count, const BModOutputSlot** firstInput = nullptr) noexcept;

// A modulator class T with its N target records.
template <class T, int32_t N> class BContModTargets : public T {
    static_assert(N >= 1 && N <= BContMod::kMaxTargets, "a modulator drives 1 to 16 targets");

public:
    static constexpr int32_t kTargetCount = N;

    int32_t targetCount() const noexcept override { return N; }
    BContModTarget* target(int32_t index) noexcept override
    {
        return index >= 0 && index < N ? &targets[index] : nullptr;
    }

    // Final: the voice render's walk takes a still target's shortcut
    // (still_target.h) in its place.
    void render(const BModRenderArgs& args) noexcept final { renderModTargets(*this, targets, N, args); }

    BContModTarget targets[N];

protected:
    BContModTargets() noexcept
    {
        this->targetRecordsOffset = uint16_t(reinterpret_cast<const char*>(targets)
                                             - reinterpret_cast<const char*>(static_cast<const BContMod*>(this)));
        this->targetRecordCount = uint8_t(N);
    }
    BContModTargets(const BContModTargets&) noexcept = default;
};

// The final class of every modulator object.
template <class T, int32_t N> class BContModWithTargets final : public BContModTargets<T, N> {
public:
    BContModWithTargets() noexcept = default;
    BContModWithTargets(const BContModWithTargets&) noexcept = default;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

// Each family's sixteen classes are compiled once, in the modulator factory;
// every other source that names one takes it from there instead of compiling
// its members, table and checks again (sixteen classes per family, fourteen
// families). A family header declares its instances with
// ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, T).
#define ZANTREL_MODULATOR_INSTANCES(X, T)                                                               \
    X(T, 1) X(T, 2) X(T, 3) X(T, 4) X(T, 5) X(T, 6) X(T, 7) X(T, 8) X(T, 9) X(T, 10) X(T, 11) X(T, 12) \
        X(T, 13) X(T, 14) X(T, 15) X(T, 16)
#define ZANTREL_EXTERN_MODULATOR_INSTANCE(T, N)                                                         \
    extern template class BContModTargets<T, N>;                                                        \
    extern template class BContModWithTargets<T, N>;
#define ZANTREL_DEFINE_MODULATOR_INSTANCE(T, N)                                                         \
    template class BContModTargets<T, N>;                                                               \
    template class BContModWithTargets<T, N>;
