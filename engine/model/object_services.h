#pragma once
// What the object synchronisation asks of the module layers while it
// rebuilds a group's modulators, source mode and insert effects and the
// effects of buses, send positions and output strips: how an object takes
// its parameter block, how targets get their Mod program text, in which
// order a group's modulators run, and which class an effect id makes.
//
// BModulatorServices and BEffectServices carry the behaviour the object
// model can give without those layers: a modulator's targets follow the
// block's target records, an effect its bypass, output levels and output
// partition; effect objects are made from the classes that exist. The
// modulation and effect layers derive from them and are handed to the
// engine (BEngine::setModulatorServices, setEffectServices).
//
// Threads: the functions marked noexcept may run on the audio thread inside
// a synchronous engine job and must not allocate, lock or wait; the others
// run on the synchronising (control) thread.

#include <cstdint>
#include <string>

class BContMod;
class BEffectBase;
class BGroup;
class BModTarget;
class BParFX;
class BParInternalMod;
class BParModBase;
class BParSrcMode;
class BSoundObj;
class BSoundObjSlot;

class BModulatorServices {
public:
    virtual ~BModulatorServices() = default;

    // The modulator takes every parameter of its block: the target records
    // (destination, sub-index, flags, smoothing, intensity) of its count and,
    // for an external block, the bypass switch. Raises the object's refresh
    // mark. Audio thread inside a job, or control thread on an object that
    // is not live.
    virtual void applyParameterBlock(BContMod& object, const BParModBase& block, bool internal) noexcept;
    // True when the block differs from what the object runs only in values
    // that the object may take while voices copy it: the same target count
    // and BContMod::targetsMatch (destinations, the sub-indices that name an
    // object, the invert and intensity-text flag bits).
    virtual bool acceptsWithoutRebuild(const BContMod& object, const BParModBase& block) const noexcept;
    // Applies such a block to a live object: only the intensities change
    // (setIntensities); everything else the block may hold went into the
    // target programs when they were built.
    virtual void applyParameterBlockDirect(BContMod& object, const BParModBase& block) noexcept;
    // The type-specific parameters of an internal block (LFO, envelope, step
    // modulator, envelope follower, glide) of `group` (whose engine gives
    // the tempo). The default takes the bypass switch and the envelopes'
    // and LFOs' parameters (engine/modulation/modulator_parameters.h).
    // Control thread.
    virtual void applyTypeParameters(BContMod& object, const BParInternalMod& block, const BGroup& group);
    // The Mod program text of target `target` of the group's modulator slot
    // `slot` when it keeps no stored text: generated from the target's
    // settings (engine/modulation/target_program_text.h).
    virtual std::string defaultFormula(const BGroup& group, int32_t slot, int32_t target, bool bipolar);
    // Gives target `index` of the object its Mod program: the text compiled
    // by the Mod language (engine/modlang/mod_language.h) and set up. Control
    // thread, on an object that is not live.
    virtual void setTargetFormula(BContMod& object, int32_t index, const std::string& text);
    // Clears the running state of an object that is not live (block
    // counter, tick overshoot, pass stamps). Control thread.
    virtual void resetRunningState(BContMod& object) noexcept;
    // Recomputes the group's modulation order (engine/modulation/modulator_order.h:
    // a modulator after those that modulate it). Audio thread inside a job,
    // or control thread while the group is not rendered.
    virtual void orderGroupModulators(BGroup& group) noexcept;

    // Builds the source-mode object of `classId` (family 3) in the slot;
    // false when no class serves it (the position stays empty). The
    // default builds the voice layer's mode classes
    // (engine/sourcemodes/source_mode_factory.h).
    virtual bool createSourceMode(BSoundObjSlot& slot, int32_t classId) noexcept;
    // The source mode of `group` takes its block (the default pushes it
    // with the group's engine rate and tempo). Control thread.
    virtual void applySourceModeBlock(BSoundObj& object, const BParSrcMode& block, const BGroup& group);
};

// Where an effect position lives: the classes differ a little between them.
enum class BEffectOwner : int32_t { group, bus, send, strip };

class BEffectServices {
public:
    virtual ~BEffectServices() = default;

    // Builds the class of effect id `classId` (family 4) for a position of
    // `owner` in the slot; `groupChannels` picks a group's XMT filter
    // width. False, with the slot left alone, when the id names no class
    // there (type 5 outside groups, filter types 20 and 80, send types below
    // 28, ...); false with the slot empty when the pool gave no object.
    virtual bool createEffect(
        BSoundObjSlot& slot, int32_t classId, BEffectOwner owner, int32_t groupChannels) noexcept;
    // Applies the block to the object (the effect parameter update without
    // a job queue): bypass, output level (through setOutputGain), dry
    // level, send partition, the send levels and the class parameters of
    // the compressor, gainer, inverter, limiter, delay, chorus, flanger,
    // phaser, reverb and rotator, whose note values convert at `tempo`
    // (beats per minute; 0 for the note values' default of 120); marks the
    // parameters changed. Control thread, on the primary.
    virtual void applyBlock(BEffectBase& object, const BParFX& block, float tempo = 0.0f) noexcept;
    // Whether the program runs in its drum product's mode, in which the
    // feedback compressors it builds drive input gain and make-up from one
    // macro value. False unless the program sets it when it starts.
    virtual bool drumProductMode() const noexcept { return drumProductMode_; }
    void setDrumProductMode(bool on) noexcept { drumProductMode_ = on; }

private:
    bool drumProductMode_ = false;
};

// The behaviour above, for an engine that was given no layer of its own.
BModulatorServices& defaultModulatorServices() noexcept;
BEffectServices& defaultEffectServices() noexcept;

// Whether an effect type renders from a second object that takes the
// primary's parameters between blocks (all but the surround panner and the
// convolution).
bool effectHasSecondary(int32_t type) noexcept;
