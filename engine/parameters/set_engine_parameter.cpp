// The parameter setter's entry, its value conversion, the effect-slot
// writes both paths share and the instrument path (instrument fields, its
// insert chain, buses and send slots, the rack slot, the output strips and
// the script controls).
#include "engine/parameters/set_engine_parameter.h"

#include "engine/base/sync_job_executor.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/effect_fields.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/parameters/set_engine_parameter_write.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/render/fx_data_collector.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/speaker_setups.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace parwrite {

// The tempo was read once at the setter's entry, so a write repeated over several buses converts
// with the same tempo on each of them.
float Write::converted(const BNoteValue* companion) const
{
    BParValueRequest request = BParValueRequest::forTag(tag, kind, tempo);
    return request.inputToPhysical(value, companion);
}

bool isInsertEffectTag(BParTag tag) noexcept { return (tag >= 14 && tag <= 239) || (tag >= 429 && tag <= 483); }
bool isSendEffectTag(BParTag tag) noexcept { return (tag >= 242 && tag <= 292) || (tag >= 486 && tag <= 503); }

// Two slots compare equal when they hold the same class and, for filters, the same filter type as
// well. A class numbered 3 that is not the filter gives 0x40300. A missing or empty slot gives -1,
// which the multi-bus write takes as "nothing to match".
int32_t classSignature(const BParFX* fx) noexcept
{
    if (fx == nullptr || fx->type == BParFX::kNone)
        return -1;
    return 0x40000 | (fx->type * 256 + (fx->type == BParFX::kFilter ? fx->filter.type : 0));
}

namespace {

// The class a described insert-effect tag writes on: 0 for any class; -1
// for a tag that is none. Only the filter tags are guarded (by the filter
// type): every class owns its own fields.
bool isFilterTag(BParTag tag) noexcept { return tag >= 20 && tag <= 57; }

// A refused text leaves the block's cutoff as it was, and the false return keeps the instrument
// path from re-syncing. "abc" parsed as 0 is refused, while "0.0" stores 0, because its first
// character shows that the zero was meant.
bool writeCutoffText(Write& w, BParFX& fx, const SlotPlace& place)
{
    const char* text = w.text();
    if (text == nullptr)
        return false;
    const float cutoff = w.services.parseCutoffText(w.engine, w.address, place.groupIndex, place.bus, w.column, text);
    // A text the live filter could not read parses as 0; a real 0 is typed.
    if (cutoff == 0.0f && text[0] != '0' && text[0] != '-')
        return false;
    fx.filter.cutoff = cutoff;
    return true;
}

} // namespace

bool writeInsertEffectTag(Write& w, BParFX& fx, const SlotPlace& place, bool groupPath)
{
    const BParTag tag = w.tag;
    // Tag 15 carries the "on" sense, so 0 bypasses the effect. The raw tag 431 carries the bypass
    // itself, so there 1 bypasses it.
    if (tag == 15) {
        fx.bypass = w.rawByte() == 0;
        return true;
    }
    // This guard stands before the cutoff text branch, so a text is also refused when the slot's
    // filter type does not have the tag's field.
    if (isFilterTag(tag) && !filterTagFits(tag, fx.filter.type))
        return false;
    if (tag == 20 && w.kind == BParValueRequest::kText)
        return writeCutoffText(w, fx, place);
    const bool groupOnly = tag == 61 || tag == 62 || tag == 212 || (tag >= 221 && tag <= 236);
    if (groupOnly && !groupPath)
        return false;
    // One value drives both channels of the send levels, so left and right stay equal after this
    // write.
    if (tag == 212) {
        const float d = w.converted();
        fx.sendLevels.levels[0] = d;
        fx.sendLevels.levels[1] = d;
        return true;
    }
    float* field = tag == 61 ? &fx.dyx.morph : tag == 62 ? &fx.dyx.dry : insertEffectField(fx, tag);
    if (field == nullptr)
        return false;
    float d = w.converted();
    // The group's Lo-Fi reads 16 bits as its "off" setting 0.
    if (tag == 133 && groupPath && d > 15.0f)
        d = 0.0f;
    *field = d;
    // Set after the field is stored. writeInstrumentOnce clears the flag before it writes, so a
    // request left by an earlier write is not taken for one of this write.
    if (tag >= 213 && tag <= 220)
        fx.resetRequest = true;
    return true;
}

// The return value and `written` answer different questions. The return says that the tag belongs
// to the raw range 429..483, and so must not be tried as a described tag. `written` says that the
// block took the value, and only then does the instrument path re-sync.
bool writeEffectRawTag(Write& w, BParFX& fx, bool& written)
{
    const BParTag tag = w.tag;
    written = false;
    if (tag < 429 || tag > 483)
        return false;
    if (tag == 429) {
        // The new class must be stored before setFilterType runs. A filter type that is already
        // set survives the class change; only type 0 is replaced, by 45.
        fx.type = w.rawInt();
        if ((fx.type == BParFX::kFilter || fx.type == BParFX::kSSLGEQ) && fx.filter.type == 0)
            fx.setFilterType(45);
        written = true;
        return true;
    }
    // On another class the tag is still claimed but nothing is written. setFilterType can also
    // turn a type down, and its result then suppresses the re-sync.
    if (tag == 430) {
        if (fx.type == BParFX::kFilter || fx.type == BParFX::kSSLGEQ)
            written = fx.setFilterType(w.rawInt());
        return true;
    }
    if (tag == 431) {
        fx.bypass = w.rawByte() != 0;
        written = true;
        return true;
    }
    if (tag == 465) {
        fx.surroundPanner.changed = w.rawByte();
        written = true;
        return true;
    }
    // The point tags need a point: -1 names none.
    const int32_t point = w.selector == -1 ? -1 : w.selector >> 16;
    // The C++ type of the visited field picks the reader: bool and one-byte fields take a byte,
    // floating-point fields a float, the rest an integer. A new field in the visitor thus needs no
    // case here, but its type fixes the form in which callers must pass the value. `inverted`
    // flips a bool whose tag has the opposite sense.
    written = visitRawEffectField(fx, tag, point, [&](auto& field, bool inverted) {
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, bool>)
            field = (w.rawByte() != 0) != inverted;
        else if constexpr (std::is_floating_point_v<Field>)
            field = w.rawFloat();
        else if constexpr (sizeof(Field) == 1)
            field = Field(w.rawByte());
        else
            field = Field(w.rawInt());
    });
    // The preset number has just been stored; the speaker positions are derived from it and would
    // otherwise still show the previous setup.
    if (written && tag == 475)
        applySpeakerPreset(fx.surroundPanner.speakers, fx.surroundPanner.presetSpeakerSetup);
    return true;
}

namespace {

// The send-type slot rows 243..291 and 486..500; true when written.
bool writeSendEffectTag(Write& w, BParFX& fx)
{
    const BParTag tag = w.tag;
    switch (tag) {
    case 243: fx.bypass = w.rawByte() == 0; return true;
    case 244:
    case 245: fx.outLevel = w.converted(); return true;
    case 246: fx.outLevelDry = w.converted(); return true;
    case 486: fx.type = w.rawInt(); return true;
    case 487: fx.bypass = w.rawByte() != 0; return true;
    case 488: fx.outPartition = w.rawInt(); return true;
    default: break;
    }
    // The three arrays share the index tag - 489 and must keep the same order: tag 490 gives index
    // 1, the flanger in each of them. The class check comes first, so a note value never lands in
    // the fields of an effect the slot does not hold.
    if (tag >= 489 && tag <= 492) {
        static constexpr int32_t kClasses[] = {BParFX::kChorus, BParFX::kFlanger, BParFX::kPhaser, BParFX::kDelay};
        if (fx.type != kClasses[tag - 489])
            return false;
        BNoteValue* notes[] = {&fx.chorus.noteValueSpeed, &fx.flanger.noteValueSpeed, &fx.phaser.noteValueSpeed,
                               &fx.delay.noteValueTime};
        float* fields[] = {&fx.chorus.speed, &fx.flanger.speed, &fx.phaser.speed, &fx.delay.time};
        notes[tag - 489]->setNoteIndex(w.rawInt(), fields[tag - 489]);
        return true;
    }
    if (tag >= 493 && tag <= 500) {
        if (fx.type != BParFX::kConvolution)
            return false;
        BParFXIRC& irc = fx.irc;
        switch (tag) {
        case 493: irc.reverse = w.rawByte() != 0; break;
        // The block keeps the crossover as a float; its raw value is an
        // integer (milliseconds).
        case 494: irc.er_lr_XPoint = float(w.rawInt()); break;
        case 495: irc.bypassLatencyCompensation = w.rawByte() != 0; break;
        case 496: irc.autoGain = w.rawByte() != 0; break;
        case 497: irc.envActive = w.rawByte() != 0; break;
        // The divisor is a 32-bit float copy: 1.5 and 2.5 are divisors too.
        case 498: irc.sampleRateDecFactor = w.rawFloat(); break;
        case 499: irc.convolutionBlockSize = w.rawInt(); break;
        default: irc.preserveLengthIR = w.rawByte() != 0; break;
        }
        return true;
    }
    // Each range belongs to one class. Tags in the gaps, such as 253 or 266, keep -1 and are
    // refused below, as is a tag whose class is not the one in the slot.
    int32_t cls = -1;
    if (tag >= 250 && tag <= 252)
        cls = BParFX::kChorus;
    else if (tag >= 255 && tag <= 259)
        cls = BParFX::kFlanger;
    else if (tag >= 262 && tag <= 265)
        cls = BParFX::kPhaser;
    else if (tag == 268 || tag == 269)
        cls = BParFX::kGainer;
    else if (tag >= 272 && tag <= 276)
        cls = BParFX::kReverb;
    else if (tag >= 279 && tag <= 282)
        cls = BParFX::kDelay;
    else if (tag >= 285 && tag <= 291)
        cls = BParFX::kConvolution;
    if (cls < 0 || fx.type != cls)
        return false;
    // sendEffectField fills in the companion note value along with the field, so it has to run
    // before the conversion, which uses both.
    BNoteValue* companion = nullptr;
    float* field = sendEffectField(fx, tag, &companion);
    if (field == nullptr)
        return false;
    *field = w.converted(companion);
    // Marks the write so that the caller skips the re-sync unless `resync` was asked for. The raw
    // convolution tags 493..500 returned earlier and do not set the mark, so they re-sync at once.
    if (cls == BParFX::kConvolution)
        w.deferred = true;
    return true;
}

// The instrument's own fields, its buses and its rack slot; true when written.
bool writeProgramTag(Write& w, BProgram* program, int32_t chain)
{
    BBank& rack = w.engine.rack();
    const int32_t slot = w.address / BProgramContainer::kPrograms;
    const BParTag tag = w.tag;
    // These tags address the rack slot that contains the program, so they are handled before the
    // null check and also work where the address has no program. Tags 308..311 pick aux sends
    // 0..3: tag 310 writes index 2.
    if (tag >= 305 && tag <= 311) {
        BProgramContainer* container = rack.slot(slot);
        if (container == nullptr || tag == 307)
            return false;
        if (tag == 305)
            container->volume = w.converted();
        else if (tag == 306)
            container->pan = w.converted();
        else
            rack.auxSends[slot][tag - 308] = w.converted();
        return true;
    }
    if (program == nullptr)
        return false;
    // Chains 3..18 stand for buses 0..15, so chain - 3 is a valid index only after this test. The
    // bus tags below return false for another chain.
    const bool onBus = chain >= 3 && chain <= 18;
    switch (tag) {
    case 294: program->volume = w.converted(); return true;
    case 295: program->pan = w.converted(); return true;
    // The program keeps its tuning as a factor: a converted value of 1 is stored as 2, 0 as 1 and
    // -1 as 0.5.
    case 296: program->tune = std::exp2(w.converted()); return true;
    case 301:
    case 302:
        if (!onBus)
            return false;
        (tag == 301 ? program->buses[chain - 3].volume : program->buses[chain - 3].pan) = w.converted();
        return true;
    case 367:
        if (!onBus)
            return false;
        program->buses[chain - 3].output = w.rawInt();
        return true;
    case 369: program->lowKey = uint8_t(w.rawInt()); return true;
    case 370: program->highKey = uint8_t(w.rawInt()); return true;
    case 371: program->lowVelocity = uint8_t(w.rawInt()); return true;
    case 372: program->highVelocity = uint8_t(w.rawInt()); return true;
    // Tags 378..381 change settings that the system script is regenerated for. The mark only asks
    // for this; the setter's entry does it once the write is finished.
    case 378: program->cc64Mode = w.rawInt(); w.rebuildMark = true; return true;
    case 379: program->cc7MaxVolume = w.rawInt(); w.rebuildMark = true; return true;
    case 380: program->useStdCC_7_10 = w.rawByte() != 0; w.rebuildMark = true; return true;
    case 381: program->useStdCC_120_123 = w.rawByte() != 0; w.rebuildMark = true; return true;
    default: return false;
    }
}

// Turns an unoccupied slot into null, so the callers' null check covers both a missing and an
// empty slot.
BParFX* occupied(BEffectSlotArray& slots, int32_t column) noexcept
{
    return effectSlotOccupied(slots, column) ? slots.slot(column) : nullptr;
}

// The slot an effect tag writes at instrument level (null: none).
BParFX* instrumentSlot(Write& w, BProgram* program, int32_t chain)
{
    if (w.address >= kOutputSectionAddress) {
        if (w.column < 0 || w.column >= OutputPartition::kEffects)
            return nullptr;
        return &w.engine.rack().outputs.strips[w.address - kOutputSectionAddress].effects[w.column];
    }
    if (program == nullptr || w.column < 0 || w.column > 7)
        return nullptr;
    const bool onBus = chain >= 3 && chain <= 18;
    // An insert-type tag goes to the bus when the chain names one and otherwise to the insert
    // chain. Only the insert chain demands an occupied slot here; a bus slot is handed out even
    // when empty.
    if (isInsertEffectTag(w.tag)) {
        if (onBus)
            return program->buses[chain - 3].effectBlocks.slot(w.column);
        return occupied(program->insertBus.effectBlocks, w.column);
    }
    // A send-type effect can sit in the insert chain or on a bus too, so for these tags the chain
    // number decides the place.
    if (chain == 1)
        return occupied(program->insertBus.effectBlocks, w.column);
    if (onBus)
        return program->buses[chain - 3].effectBlocks.slot(w.column);
    return program->sendBlocks.slot(w.column);
}

// One pass of the instrument path for `chain` (the selector's low 16 bits,
// -1 kept); true when something was written.
bool writeInstrumentOnce(Write& w, BProgram* program, int32_t chain)
{
    const BParTag tag = w.tag;
    if (!isInsertEffectTag(tag) && !isSendEffectTag(tag)) {
        if (w.address >= kOutputSectionAddress)
            return false;
        return writeProgramTag(w, program, chain);
    }
    BParFX* fx = instrumentSlot(w, program, chain);
    if (fx == nullptr)
        return false;
    // Cleared before the write, because writeInsertEffectTag may set it again for this very value.
    // The occupied send slot in the same column is cleared as well, whichever chain is being
    // written.
    fx->resetRequest = false;
    if (program != nullptr && w.column >= 0 && w.column <= 7)
        if (BParFX* send = occupied(program->sendBlocks, w.column))
            send->resetRequest = false;
    const SlotPlace place{-1, chain >= 3 && chain <= 18 ? chain - 3 : -1};
    bool written = false;
    if (isSendEffectTag(tag))
        written = writeSendEffectTag(w, *fx);
    else if (!writeEffectRawTag(w, *fx, written))
        written = writeInsertEffectTag(w, *fx, place, false);
    if (!written)
        return false;

    if (w.address >= kOutputSectionAddress) {
        // A deferred write has already changed the block; only the live effect is left to follow
        // later. Returning true still reports the change.
        if (w.deferred && !w.resync)
            return true;
        // For these three tags the strip is re-synced under the engine lock, and syncOutputStrip
        // is told so through its last argument. The setter drops the same tags on the engine
        // thread, so the audio callback does not get here to wait for the lock.
        const bool lockEngine = tag == 495 || tag == 498 || tag == 499;
        // The guard releases the lock when this block is left, after syncOutputStrip has returned.
        // With a null engine it does nothing, which covers the tags that take no lock.
        struct EngineLock {
            BEngine* engine;
            ~EngineLock()
            {
                if (engine)
                    engine->unlockEngine();
            }
        } guard{nullptr};
        if (lockEngine) {
            w.engine.lockEngine(false);
            guard.engine = &w.engine;
        }
        w.services.syncOutputStrip(w.engine, false, w.onEngineThread, w.exclusive, w.address - kOutputSectionAddress,
                                   w.column, lockEngine);
        return true;
    }
    const bool onBus = chain >= 3 && chain <= 18;
    // The re-sync must go to the same chain that instrumentSlot chose, so a change to the choice
    // there has to be repeated here.
    if (isInsertEffectTag(tag)) {
        if (onBus)
            w.services.syncBus(w.engine, *program, chain - 3, false, w.onEngineThread, w.exclusive, w.column, false);
        else
            w.services.syncInsertChain(w.engine, *program, false, w.onEngineThread, w.exclusive, w.column, false);
        return true;
    }
    if (w.deferred && !w.resync)
        return true;
    if (chain == 1)
        w.services.syncInsertChain(w.engine, *program, false, w.onEngineThread, w.exclusive, w.column, false);
    else if (chain == 0)
        w.services.syncSendSlots(w.engine, *program, false, w.onEngineThread, w.exclusive, w.column);
    else if (onBus)
        w.services.syncBus(w.engine, *program, chain - 3, false, w.onEngineThread, w.exclusive, w.column, false);
    return true;
}

// Tags 551..5676 on an instrument: one value of a script control.
void writeScriptControl(Write& w)
{
    if (w.column < 0 || w.column >= kScriptSlotCount)
        return;
    static constexpr int32_t kBanks[][2] = {{kScriptKnobTagBase, kScriptControlKnob},
                                            {kScriptSliderTagBase, kScriptControlSlider},
                                            {kScriptSwitchTagBase, kScriptControlSwitch},
                                            {kScriptXYTagBase, kScriptControlXY}};
    struct {
        int32_t kind = -1;
        int32_t control = -1;
    } decoded;
    // Tag 2350 with column 2 is slider 2350 - 1833 - 512 = 5. The same tag with column 1 gives 261
    // and is refused below, so the tag and the column must agree on the slot. The banks do not
    // overlap, so at most one entry matches.
    for (const auto& bank : kBanks) {
        if (w.tag >= bank[0] && w.tag < bank[0] + kScriptTagBankSize) {
            decoded.kind = bank[1];
            decoded.control = w.tag - bank[0] - kScriptControlsPerSlot * w.column;
        }
    }
    // A number outside the slot's 256 belongs to another slot: nothing.
    if (decoded.kind < 0 || decoded.control < 0 || decoded.control >= kScriptControlsPerSlot)
        return;
    // Controls the script has not declared are ignored, so no value is stored and no callback is
    // requested for them.
    if (decoded.control >= w.engine.scriptControlCount(w.address, w.column, decoded.kind))
        return;
    // The value is read as a float whatever the value kind says: a position from 0 to 1, not the
    // control's own number.
    const float v = *static_cast<const float*>(w.value);
    if (decoded.kind == kScriptControlXY) {
        w.services.setScriptXYValue(w.engine, w.address, w.column, decoded.control,
                                    std::clamp(double(v), 0.0, 1.0), w.selector);
    } else {
        int32_t stored = v >= 0.5f ? 1 : 0;
        if (decoded.kind != kScriptControlSwitch) {
            const int32_t lo = ScriptProcessor::controlProperty(w.engine, w.address, w.column, decoded.kind,
                                                                decoded.control, 21, 0)
                                   .asInt();
            const int32_t hi = ScriptProcessor::controlProperty(w.engine, w.address, w.column, decoded.kind,
                                                                decoded.control, 22, 0)
                                   .asInt();
            // Computed in double and rounded to the nearest integer, with halves going away from
            // zero. With a range of -10 to 10, a position of 0.25 gives -10 + 20 * 0.25 = -5.
            const double scaled = double(lo) + double(hi - lo) * double(v);
            stored = int32_t(std::round(scaled));
        }
        w.services.setScriptControlValue(w.engine, w.address, w.column, decoded.kind, decoded.control, stored);
    }
    // Reported after the store, so the requested callback finds the new value.
    w.services.reportScriptControlChange(w.engine, w.address, w.column, decoded.kind, decoded.control);
}

void writeInstrumentParameter(Write& w)
{
    BBank& rack = w.engine.rack();
    BProgram* program = w.address < kOutputSectionAddress ? rack.program(w.address) : nullptr;
    const BParTag tag = w.tag;
    // Handled before the selector is split, because for an XY pad the selector is the axis and not
    // a chain. Output strips have no program and so no script controls: the tag is dropped there.
    if (tag >= kScriptKnobTagBase && tag <= kScriptXYTagBase + kScriptTagBankSize - 1) {
        if (program != nullptr)
            writeScriptControl(w);
        return;
    }
    // The surround points need a point in the selector's high half.
    if (((tag >= 476 && tag <= 478) || (tag >= 480 && tag <= 482)) && w.selector == -1)
        return;
    // The low half is the chain and the high half the surround point: 0x00020005 means chain 5,
    // which is bus 2, and point 2. A selector of -1 must stay -1, since masking it would give
    // chain 65535.
    const int32_t chain = w.selector == -1 ? -1 : (w.selector & 0xFFFF);
    const bool busTag = (tag >= 14 && tag <= 239) || tag == 301 || tag == 302 || tag == 367 || (tag >= 429 && tag <= 483);
    // The write spreads over the buses only when the program edits them together, the caller did
    // not ask for a single target, the tag exists on a bus and the chain names one. In every other
    // case one pass is enough.
    if (program == nullptr || !program->editAllBuses || w.singleTarget || !busTag || chain < 3 || chain > 18) {
        writeInstrumentOnce(w, program, chain);
        return;
    }
    const int32_t addressed = chain - 3;
    const bool effectTag = isInsertEffectTag(tag);
    int32_t signature = -1;
    if (effectTag) {
        if (w.column < 0 || w.column > 7)
            return;
        const BParFX* own = program->buses[addressed].effectBlocks.slot(w.column);
        // Taken before the loop, since tags 429 and 430 change the class or filter type while it
        // runs. The other buses are compared with what the addressed slot held at the start. An
        // empty addressed slot ends the write.
        signature = classSignature(own);
        if (signature < 0)
            return;
    }
    const int32_t high = w.selector & ~0xFFFF;
    for (int32_t turn = 0; turn < BProgram::kBuses; ++turn) {
        // The addressed bus takes the last turn, the last bus its turn.
        int32_t bus = turn;
        // With bus 3 addressed the order is 0, 1, 2, 15, 4 to 14, 3. With bus 15 addressed it is
        // simply 0 to 15.
        if (turn == addressed)
            bus = BProgram::kBuses - 1;
        else if (turn == BProgram::kBuses - 1)
            bus = addressed;
        if (effectTag && classSignature(program->buses[bus].effectBlocks.slot(w.column)) != signature)
            continue;
        // Each pass reads its target from the selector, so the bus is put into the low half while
        // the surround point in the high half is kept. The addressed bus comes last, so the
        // selector ends with its original value.
        w.selector = high | (bus + 3);
        writeInstrumentOnce(w, program, bus + 3);
    }
}

} // namespace

} // namespace parwrite

// Checks the request, settles the special tags and passes the rest to the instrument or group
// path. The result is -1 only for a tag in 0..363 without a descriptor. 0 does not prove that
// something was written, because refused and ignored writes return it too.
int32_t SetEngineParameter(BEngine& engine, int32_t address, BParTag tag, int32_t valueKind, const void* value,
                           int32_t column, int32_t groupIndex, int32_t selector, bool singleTarget, bool pushNow,
                           bool resync)
{
    using namespace parwrite;
    if (tag >= 0 && tag <= 363 && describedParameter(tag) == nullptr)
        return -1;
    if (value == nullptr || tag < 0)
        return 0;
    const float tempo = engine.tempo();

    // An input of -0.3 becomes 0.3 on tag 352 and 1 on tag 537, each through a call of its own.
    // Tag 356 reaches its rows by adding 16 to the column, so column 2 becomes 18. NaN counts as
    // inverted.
    if (tag == 355 || tag == 356) {
        // The signed intensity is the row's intensity and its invert bit.
        const float x = BParValueRequest::forTag(tag, valueKind, tempo).inputToPhysical(value, nullptr);
        const float magnitude = std::fabs(x);
        const int32_t inverted = (x < 0.0f || std::isnan(x)) ? 1 : 0;
        const int32_t sourceColumn = tag == 355 ? column : column + 16;
        SetEngineParameter(engine, address, 352, BParValueRequest::kPhysical, &magnitude, sourceColumn, groupIndex,
                           selector, singleTarget, pushNow, resync);
        SetEngineParameter(engine, address, 537, BParValueRequest::kPhysical, &inverted, sourceColumn, groupIndex,
                           selector, singleTarget, pushNow, resync);
        return 0;
    }
    // Recorded before the address is checked, so a write refused further down still counts as the
    // last touch. Raw tags above 363 leave the record alone. For tags 355 and 356 it is the nested
    // call that records, under tag 352 and the shifted column. Selectors from 16 up are folded
    // down: 19 is kept as 3.
    if (tag <= 363) {
        LastTouchedParameter& last = engine.lastTouchedParameter;
        last.valid = 1;
        last.changed = 1;
        last.address = address;
        last.groupIndex = groupIndex;
        last.column = column;
        last.selector = selector >= 16 ? selector - 16 : selector;
        last.tag = tag;
    }

    const bool onEngineThread = engine.jobQueue().isEngineThread();
    // Reloading samples, analysing, sizing the time-stretch pool and locking
    // the engine have no place inside the audio callback; scripts send these
    // through the "Script" worker.
    if (onEngineThread &&
        (tag == 403 || tag == 409 || tag == 412 || tag == 495 || tag == 498 || tag == 499))
        return 0;
    if (address < 0 || address >= kOutputSectionAddress + BOutputConfiguration::kStrips)
        return 0;

    if (tag == 547) {
        // One routing level, of the group or (group below 0) of the
        // instrument: the selector carries the channel in bits 16..23, the
        // entry in bits 0..15 and its set in bits 24..27. The editor's edit
        // gesture comes the same way, with the edited parameter's chain in
        // bits 16..23 (0xFF none) and its tag in bits 0..15: its controller
        // assignments take the edited value.
        if (address < kOutputSectionAddress) {
            float level;
            std::memcpy(&level, value, sizeof level);
            // A selector of 0x01020003 means set 1, channel 2 and entry 3.
            engine.setOutputRoutingLevel(level, address, groupIndex < 0 ? -1 : groupIndex, column,
                                         (selector >> 16) & 0xFF, selector & 0xFFFF, (selector >> 24) & 0xF, true);
            const int32_t chain = (selector >> 16) & 0xFF;
            engine.followEditedParameter(address, groupIndex < 0 ? -1 : groupIndex, column, chain == 0xFF ? -1 : chain,
                                         selector & 0xFFFF);
        }
        return 0;
    }

    // The eighth field from the front, the selector, is rewritten during multi-bus writes, so
    // later code should use the parameter for the original. The exclusive flag is set on the
    // engine thread even with pushNow, so the audio thread does not ask for a synchronous engine
    // job.
    Write w{engine, parameterWriteServices(engine), address, tag, valueKind, value, column, groupIndex, selector,
            singleTarget, resync, onEngineThread, onEngineThread || !pushNow, tempo};
    // An output strip address takes the instrument path even when a group index was passed along.
    if (address >= kOutputSectionAddress || groupIndex < 0)
        writeInstrumentParameter(w);
    else
        writeGroupParameter(w);

    // Done here and not in the field writer, so the program already holds the new setting when its
    // scripts are regenerated. The key colours come second because they are to reflect the rebuilt
    // script.
    if (w.rebuildMark && address < kOutputSectionAddress) {
        w.services.rebuildSystemScript(engine, address);
        if (BProgram* program = engine.rack().program(address))
            w.services.refreshKeyColours(*program);
    }
    return 0;
}
