// The effect synchronisation of buses, send positions and output strips:
// parameter blocks become primary objects, which the control thread
// configures, and secondary objects, which the audio thread renders and which
// take their primary's parameters between blocks.

#include "engine/effects/effect_irc.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_reverb.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/engine_support.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/spin_counter.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// Brings sound objects in line with parameter blocks in one order throughout: retire objects of
// the wrong class, build the missing ones, apply the blocks to the primaries, then let the
// secondaries copy them. The copy runs directly when nothing renders; otherwise it goes through an
// engine job, or through a pending entry that the audio thread picks up under a spin counter. Live
// flags decide which objects take part, so they are cleared before an object is destroyed. Latency
// is recomputed after each sync and passed up to the program or the rack. A sample rate change
// updates the existing objects first and then runs the same sync.
constexpr int32_t kGEQFilterType = 91;

// The filter type that is really the G-EQ: the block becomes a G-EQ block,
// its settings reset unless the owner keeps them (a bus does).
void convertGEQFilter(BParFX* block, bool keepSettings) noexcept
{
    // A null block is accepted and left alone, so callers can pass a slot lookup straight in.
    if (!block || block->type != BParFX::kFilter || block->filter.type != kGEQFilterType)
        return;
    // The type changes here, so the conversion happens once and a second call finds nothing to do.
    // It has to run before the wanted class id is compared, or the position would be judged by the
    // old filter type.
    block->type = BParFX::kSSLGEQ;
    if (!keepSettings)
        block->sslGEQ = BParFXSSLGEQ {};
}

BEffectBase* effectIn(const BSoundObjSlot& slot) noexcept
{
    // An unchecked downcast: the rows may hold nothing but BEffectBase objects. An empty slot
    // gives null, which createPosition relies on to tell whether there is a secondary.
    return static_cast<BEffectBase*>(slot.object);
}

// Whether the audio thread cannot be rendering: the engine is locked, has not
// processed yet, or its host reports processing stopped.
bool audioHeldOff(BEngine& engine) noexcept
{
    const SyncJobExecutor& jobs = engine.jobQueue();
    if (!jobs.isRunning() || jobs.isLocked())
        return true;
    const BHostProcessingState* host = engine.hostInterface();
    // Without a host interface nothing says that processing has stopped, so the answer is false
    // and callers go through jobs or pending entries.
    return host && !host->isProcessing();
}

// The delay lines of a new primary are external: it never renders, so they
// never allocate. The class is asked, not assumed from the type: the effect
// layer may make its own.
void flagDelayLines(BEffectBase& effect) noexcept
{
    if (auto* mod = dynamic_cast<BEffectMod*>(&effect))
        mod->line.external = 1;
    else if (auto* delay = dynamic_cast<BEffectDelay*>(&effect))
        delay->line.external = 1;
    else if (auto* reverb = dynamic_cast<BEffectReverb*>(&effect)) {
        // Every line of the reverb needs the flag, the pre-delay included; one left out would
        // still count as internal.
        for (BMultiChannelDelayLine& line : reverb->allPassLines)
            line.external = 1;
        for (BMultiChannelDelayLine& line : reverb->combLines)
            line.external = 1;
        reverb->preDelayLine.external = 1;
    }
}

// Builds a position's objects: the primary and, when the type has one and
// `withSecondary`, the secondary; each gets its class id and the rate. Answers
// the render object (the secondary when it exists), or null when no primary
// could be made.
template <int32_t N>
BEffectBase* createPosition(BEffectObjectRows<N>& rows, int32_t p, int32_t classId, int32_t type,
    BEffectOwner owner, bool withSecondary, BEngine* engine)
{
    // Works without an engine too: the default services build the objects, the rate is 0 and a
    // convolution gets no job queue.
    BEffectServices& services = engine ? engine->effectServices() : defaultEffectServices();
    rows.primary[p].release();
    // The old primary is already gone at this point, so a failure leaves the position without one.
    // Callers skip the position when they get null.
    if (!services.createEffect(rows.primary[p], classId, owner, 0))
        return nullptr;
    if (withSecondary && effectHasSecondary(type)) {
        rows.secondary[p].release();
        services.createEffect(rows.secondary[p], classId, owner, 0);
    }
    BEffectBase& primary = *effectIn(rows.primary[p]);
    flagDelayLines(primary);
    // The convolution swaps each new engine in through the engine's jobs.
    if (auto* irc = dynamic_cast<BEffectIRC*>(&primary))
        irc->setJobQueue(engine ? &engine->jobQueue() : nullptr);
    // Reads the slot, not the result of the creation above. With `withSecondary` false this finds
    // a secondary that was there before, which then becomes the render object again; with an empty
    // slot the primary renders.
    BEffectBase* secondary = effectIn(rows.secondary[p]);
    BEffectBase& render = secondary ? *secondary : primary;
    const float rate = engine ? engine->sampleRate : 0.0f;
    // When there is no secondary both entries are the same object, and it simply takes the same
    // values twice. The live flags are not touched here: the caller sets them once the objects are
    // ready.
    for (BEffectBase* e : { &render, &primary }) {
        e->classId = classId;
        e->setSampleRate(rate);
    }
    return &render;
}

// Secondary takes primary's parameters where both are live.
template <int32_t N> bool handOverPosition(BEffectObjectRows<N>& rows, int32_t p) noexcept
{
    BSoundObjSlot& primary = rows.primary[p];
    BSoundObjSlot& secondary = rows.secondary[p];
    // Both sides must be live. A new object that has not been activated yet is passed over, as is
    // a position whose type has no secondary.
    if (!primary.live || !primary.object || !secondary.live || !secondary.object)
        return false;
    secondary.object->copyParameters(*primary.object);
    return true;
}

// Every slot holding an object becomes live, after each secondary took its
// primary's parameters. True when some secondary did.
template <int32_t N> bool activateRows(BEffectObjectRows<N>& rows) noexcept
{
    bool copied = false;
    for (int32_t p = 0; p < N; ++p) {
        // The copy comes before the flags, so a secondary already has its parameters when it first
        // counts as live. It asks for objects, not live flags, because activating new ones is the
        // point.
        if (rows.primary[p].object && rows.secondary[p].object) {
            rows.secondary[p].object->copyParameters(*rows.primary[p].object);
            copied = true;
        }
        // Also clears the flag of an empty slot, so after this call live and holding an object
        // mean the same.
        rows.primary[p].live = rows.primary[p].object != nullptr;
        rows.secondary[p].live = rows.secondary[p].object != nullptr;
    }
    return copied;
}

// Enters a position into a pending list: the first free entry or the one
// already holding it; nothing when every entry holds another position.
template <int32_t N> void enterPending(int8_t (&list)[N], int32_t position) noexcept
{
    // Entries fill from the front and are all cleared together, so there are no gaps and the first
    // match is the right one. With {3, -1, -1}, position 3 changes nothing, while position 5 gives
    // {3, 5, -1}.
    for (int8_t& entry : list)
        if (entry == position || entry == -1) {
            entry = int8_t(position);
            return;
        }
}

// The audio side of a pending list; true when some secondary took over.
template <int32_t N, int32_t M>
bool handOverPending(BEffectObjectRows<N>& rows, int8_t (&list)[M], std::atomic<int32_t>& counter) noexcept
{
    // Must not wait: the control thread can hold the counter while it waits for a job that the
    // audio thread runs, and both would then stand still. On failure the list stays as it is, for
    // a later call to take.
    if (!tryAcquireSpinCounter(counter))
        return false;
    bool copied = false;
    for (int8_t& entry : list) {
        // The call stands before `|| copied` on purpose. The other way round, the first success
        // would short-circuit the remaining positions out of their copy.
        if (entry >= 0 && entry < N)
            copied = handOverPosition(rows, entry) || copied;
        // The entry is freed even when nothing was copied, for instance because the position has
        // no live secondary.
        entry = -1;
    }
    releaseSpinCounter(counter);
    return copied;
}

// The latency of the live primaries whose block is not bypassed: summed, or
// the largest.
template <int32_t N, class Blocks>
int32_t chainLatency(const BEffectObjectRows<N>& rows, Blocks block, bool largest) noexcept
{
    // With latencies of 64, 0 and 128 the sum is 192 and the largest 128. Buses and strips ask for
    // the sum, send positions for the largest. Empty, bypassed or not yet live positions count as
    // nothing, so call this after the live flags are up to date.
    int32_t total = 0;
    for (int32_t p = 0; p < N; ++p) {
        const BSoundObjSlot& slot = rows.primary[p];
        const BParFX* b = block(p);
        if (!slot.live || !slot.object || !b || b->bypass)
            continue;
        const int32_t l = effectIn(slot)->latency();
        total = largest ? std::max(total, l) : total + l;
    }
    return total;
}

// Permutes both rows: position i takes the objects of position order[i]; a
// table that is not a permutation of 0 .. N - 1 changes nothing.
template <int32_t N> void permuteRows(BEffectObjectRows<N>& rows, const int16_t (&order)[N]) noexcept
{
    // Checked completely before anything moves. With a duplicate such as {0, 0, 1} one slot would
    // be moved from twice and another position's object would be lost.
    bool seen[N] = {};
    for (int16_t from : order) {
        if (from < 0 || from >= N || seen[from])
            return;
        seen[from] = true;
    }
    for (BSoundObjSlot* row : { rows.primary, rows.secondary }) {
        // The whole row is moved aside first, since permuting in place would overwrite slots still
        // to be read. With order {2, 0, 1} the row A, B, C becomes C, A, B. Both rows use the same
        // table, which keeps each primary beside its secondary.
        BSoundObjSlot before[N];
        for (int32_t i = 0; i < N; ++i)
            before[i] = std::move(row[i]);
        for (int32_t i = 0; i < N; ++i)
            row[i] = std::move(before[order[i]]);
    }
}

// Gives every live object of both rows the new sample rate; true when one
// took it.
template <int32_t N> bool updateRowsSampleRate(BEffectObjectRows<N>& rows, float rate) noexcept
{
    bool updated = false;
    for (int32_t p = 0; p < N; ++p) {
        // A position without a live primary is skipped as a whole, its secondary included.
        if (!rows.primary[p].live || !rows.primary[p].object)
            continue;
        rows.primary[p].object->updateSampleRate(rate);
        if (rows.secondary[p].live && rows.secondary[p].object)
            rows.secondary[p].object->updateSampleRate(rate);
        updated = true;
    }
    return updated;
}

// Runs `body` at once with `direct` or without an engine, else as a job.
template <class F> void publish(BEngine* engine, bool direct, F&& body)
{
    // The body is passed by reference and callers capture their locals by reference, so it must
    // have finished when this returns.
    if (direct || !engine)
        body();
    else
        engine->jobQueue().runSync(body);
}

// Retires a live position whose objects no longer match the block's class:
// both live flags cleared and the owner's count of positions lowered (at once
// with `direct`, else by a job), then both objects destroyed. True when it
// did.
template <int32_t N>
bool retireMismatched(BEffectObjectRows<N>& rows, int32_t p, const BParFX* block, BEngine* engine,
    bool direct, int32_t& liveCount)
{
    const BSoundObjSlot& primary = rows.primary[p];
    // Only live positions are retired. An object that never went live is replaced later, when
    // createPosition releases the slot.
    if (!primary.live || !primary.object || primary.object->classId == wantedEffectClassId(block))
        return false;
    // Flags and count change in one step, so the audio thread never sees a cleared position still
    // counted. The flags go first: once the job has run, no block uses the objects.
    publish(engine, direct, [&rows, p, &liveCount]() noexcept {
        rows.primary[p].live = false;
        rows.secondary[p].live = false;
        --liveCount;
    });
    // Destroyed here on the calling thread and not inside the job, which keeps the destruction out
    // of the render.
    rows.primary[p].release();
    rows.secondary[p].release();
    return true;
}

} // namespace

// --- Buses ---------------------------------------------------------------------

void BInsertBus::syncEffectObjects(
    bool direct, bool audioHeld, bool useLock, int32_t position, bool allPositions)
{
    // Only the upper bound is refused; a negative position stands for all of them.
    if (position >= kEffectPositions)
        return;
    BEngine* engine = engine_;
    BEffectServices& services = engine ? engine->effectServices() : defaultEffectServices();
    // The counter protects the pending list against handOverPendingParameters. With `direct` or
    // `audioHeld` nothing competes for it, so it is not taken.
    BSpinCounterGuard guard(spinCounter, useLock && !direct && !audioHeld);

    // A pending reorder uses up the whole call: the objects move with their positions, and no
    // block is compared or applied. Comparing classes against blocks that were already reordered
    // would retire objects that only need to move.
    if (reorderPending) {
        publish(engine, direct, [this]() noexcept { permuteRows(effects, reorder); });
        reorderPending = false;
        return;
    }

    // `allPositions` outranks `position`: with position 2 the loops cover 2 alone, but with the
    // flag set they cover the entire chain.
    const bool one = position >= 0 && !allPositions;
    const int32_t first = one ? position : 0;
    const int32_t last = one ? position : kEffectPositions - 1;
    // Starting as changed without the lock rules out the pending list further down, which may only
    // be written with the counter held.
    bool changed = !useLock;
    bool isNew[kEffectPositions] = {};

    for (int32_t p = first; p <= last; ++p) {
        BParFX* block = effectBlocks.slot(p);
        convertGEQFilter(block, true);
        // As in handOverPending, the call comes first so that an earlier change does not skip it.
        changed = retireMismatched(effects, p, block, engine, direct, liveCount) || changed;
    }

    for (int32_t p = first; p <= last; ++p) {
        const BParFX* block = effectBlocks.slot(p);
        BSoundObjSlot& primary = effects.primary[p];
        // What is still live after the pass above has the wanted class and is kept; only its
        // parameters are refreshed below.
        if (!block || block->type == BParFX::kNone || (primary.live && primary.object))
            continue;
        changed = true;
        // A new object stays out of the render until activateRows, after its block has been
        // applied and its state reset.
        primary.live = false;
        effects.secondary[p].live = false;
        BEffectBase* render = createPosition(
            effects, p, wantedEffectClassId(block), block->type, BEffectOwner::bus, true, engine);
        if (!render)
            continue;
        if (render->needsThreadBuffers() || render->needsSecondThreadBuffers())
            render->prepareThreadBuffers(channelCount, kProcessBufferFrames);
        // Remembered because the new objects are not live yet, and the next loop would otherwise
        // skip them.
        isNew[p] = true;
        ++liveCount;
        for (BEffectBase* e : { render, effectIn(primary) }) {
            e->setChannelCount(channelCount);
            e->snapGains();
        }
    }

    for (int32_t p = first; p <= last; ++p) {
        BParFX* block = effectBlocks.slot(p);
        BSoundObjSlot& primarySlot = effects.primary[p];
        const bool forced = isNew[p] || allPositions;
        if (!block || block->type == BParFX::kNone || !primarySlot.object || !(primarySlot.live || forced))
            continue;
        // The request is one-shot: read and cleared together, so the next sync does not act on it
        // again.
        const bool resetRequested = block->resetRequest;
        block->resetRequest = false;
        BEffectBase& primary = *effectIn(primarySlot);
        services.applyBlock(primary, *block, engine ? engine->tempo() : 0.0f);
        BSoundObjSlot& secondarySlot = effects.secondary[p];
        // The forced case accepts a secondary that is not live yet, so that a freshly built pair
        // is reset together.
        BEffectBase* secondary
            = secondarySlot.object && (secondarySlot.live || forced) ? effectIn(secondarySlot) : nullptr;

        // New objects, and all of them with `allPositions`, are reset in full. So are existing
        // ones when audio is held and the bus was never initialised. In the other cases the state
        // is kept: while audio may run only a requested reset goes on, and it reaches the gains
        // alone.
        bool resetNow = true;
        if (!forced) {
            if (!audioHeld) {
                if (!resetRequested)
                    continue;
                resetNow = false;
            } else if (initialised) {
                resetNow = false;
            }
        }
        if (resetNow) {
            primary.reset();
            if (secondary) {
                secondary->reset();
                // The gains come from the primary after its reset, so both objects start from the
                // same values.
                secondary->copyGains(primary);
            }
        }
        if (resetNow || audioHeld) {
            // After a full reset, or with audio held, the gains are snapped only on request or
            // when the bus is being initialised with audio held.
            if (!resetRequested && !(audioHeld && !initialised))
                continue;
        }
        primary.snapGains();
        if (secondary && secondary != &primary)
            secondary->copyGains(primary);
    }

    if (direct || audioHeld) {
        // Once set, `initialised` stays set. activateRows stands first so that it runs even then.
        initialised = activateRows(effects) || initialised;
    } else if (!changed && position >= 0) {
        // Only parameters of one position changed, so the control thread need not wait: the audio
        // thread copies them when it next takes the list. New objects cannot go this way, because
        // the list copies between live slots and sets no flags.
        enterPending(pending, position);
    } else {
        engine->jobQueue().runSync([this]() noexcept { initialised = activateRows(effects) || initialised; });
    }

    // Comes after the activation, since only live primaries count.
    latency = chainLatency(
        effects, [this](int32_t p) { return effectBlocks.slot(p); }, false);
    if (program)
        program->updateLatency();
}

void BInsertBus::compensateLatency()
{
    if (!program)
        return;
    // Each compensating effect is told the latency in front of it. Say the program's bus latency
    // is 300 and this bus has 100 of it: the count starts at 200, and with effects of 60 and 40
    // the first sees 200 and the second 260. A bus with a negative index starts from the full 300.
    int32_t running = program->busLatency();
    if (index >= 0)
        running -= latency;
    for (int32_t p = 0; p < kEffectPositions; ++p) {
        const BSoundObjSlot& primary = effects.primary[p];
        if (!primary.live || !primary.object)
            continue;
        BEffectBase& effect = *effectIn(primary);
        if (effect.compensatesLatency()) {
            // The value has to reach the object that renders, which is the secondary wherever
            // there is one.
            BEffectBase* target = effects.secondary[p].object ? effectIn(effects.secondary[p]) : &effect;
            // Written by a job because the audio thread reads it. The pointer and the number are
            // captured by value, as `running` goes on changing in this loop.
            publish(engine_, false, [target, running]() noexcept { target->delayCompensation = running; });
        }
        // Added after the hand-over, so an effect's own latency counts only for those behind it.
        running += effect.latency();
    }
}

bool BInsertBus::handOverPendingParameters() noexcept
{
    // False covers both a busy counter and a list without anything to copy; `initialised` is left
    // alone in either case.
    if (!handOverPending(effects, pending, spinCounter))
        return false;
    initialised = true;
    return true;
}

void BInsertBus::updateSampleRate()
{
    // The objects take the rate first, then the sync applies their blocks again at that rate.
    // Without an engine the sync runs as `direct`, which needs neither the counter nor a job.
    updateRowsSampleRate(effects, engine_ ? engine_->sampleRate : 0.0f);
    syncEffectObjects(engine_ == nullptr || audioHeldOff(*engine_), false, true, -1, false);
}

// --- Programs: insert chain and send positions -----------------------------------

void BProgram::syncInsertEffectObjects(
    bool direct, bool audioHeld, bool useLock, int32_t position, bool allPositions)
{
    insertBus.syncEffectObjects(direct, audioHeld, useLock, position, allPositions);
}

void BProgram::syncFxSlotObjects(bool direct, bool audioHeld, bool useLock, int32_t position)
{
    if (position >= kSendPositions)
        return;
    BEngine* engine = engine_;
    BEffectServices& services = engine ? engine->effectServices() : defaultEffectServices();
    BSpinCounterGuard guard(sendSpinCounter, useLock && !direct && !audioHeld);

    const int32_t first = position >= 0 ? position : 0;
    const int32_t last = position >= 0 ? position : kSendPositions - 1;
    bool changed = !useLock;

    for (int32_t p = first; p <= last; ++p) {
        changed = retireMismatched(sends, p, sendBlocks.slot(p), engine, direct, liveSendCount) || changed;
    }

    for (int32_t p = first; p <= last; ++p) {
        const BParFX* block = sendBlocks.slot(p);
        BSoundObjSlot& primarySlot = sends.primary[p];
        // Send positions build effects only for types from kPhaser to kGainer; a block of another
        // type leaves the position without a new object.
        if (!block || block->type < BParFX::kPhaser || block->type > BParFX::kGainer
            || (primarySlot.live && primarySlot.object))
            continue;
        changed = true;
        // A secondary that is still live may be rendering, so it is not replaced; only the missing
        // primary is built.
        const bool withSecondary = !(sends.secondary[p].live && sends.secondary[p].object);
        BEffectBase* render = createPosition(
            sends, p, wantedEffectClassId(block), block->type, BEffectOwner::send, withSecondary, engine);
        if (!render)
            continue;
        BEffectBase& primary = *effectIn(primarySlot);
        // Set on both, because the primary itself renders when the type has no secondary.
        primary.dryDisabled = 1;
        render->dryDisabled = 1;
        // The bus's width, here on the control thread, so that the render
        // never resizes a delay line (a secondary still live keeps its own).
        primary.setChannelCount(channelCount);
        if (withSecondary)
            render->setChannelCount(channelCount);
        for (int32_t t = 0; t < render->busBuffers.elementCount(); ++t)
            render->bindToBusBuffer(t, channelCount);
        primary.reset();
        if (render != &primary) {
            render->reset();
            render->copyGains(primary);
        }
        ++liveSendCount;
        // The flags are set here, position by position, because the loop and the hand-over below
        // work on live slots only and would pass over the new objects.
        publish(engine, direct, [this, p]() noexcept {
            sends.primary[p].live = true;
            sends.secondary[p].live = sends.secondary[p].object != nullptr;
        });
    }

    for (int32_t p = first; p <= last; ++p) {
        const BParFX* block = sendBlocks.slot(p);
        if (block && sends.primary[p].live && sends.primary[p].object)
            services.applyBlock(*effectIn(sends.primary[p]), *block, engine ? engine->tempo() : 0.0f);
    }

    // Covers every send position, whichever one was asked for; a position without two live objects
    // is skipped.
    auto handOverAll = [this]() noexcept {
        for (int32_t p = 0; p < kSendPositions; ++p)
            handOverPosition(sends, p);
    };
    if (direct || audioHeld)
        handOverAll();
    else if (changed || position < 0)
        engine->jobQueue().runSync(handOverAll);
    else
        enterPending(sendPending, position);

    // Uses the largest value, not the sum: sends of 100 and 250 give 250.
    sendLatency = chainLatency(
        sends, [this](int32_t p) { return sendBlocks.slot(p); }, true);
    updateLatency();
}

void BProgram::handOverPendingSendParameters() noexcept
{
    handOverPending(sends, sendPending, sendSpinCounter);
}

void BProgram::updateSampleRate()
{
    if (!engine_)
        return;
    BEngine& engine = *engine_;
    // The tolerance keeps a rounding difference between the double and the float rate from taking
    // the lock for nothing.
    if (resourceManager && std::fabs(resourceManager->sampleRate() - double(engine.sampleRate)) > 0.01) {
        // Address 300 gives 300 / 128 = 2. The sign is tested separately because the division
        // truncates towards zero: -5 / 128 would be 0 and name the first slot. The lock ends with
        // this block, before the groups and buses are updated.
        EngineLock lock(engine, address < 0 ? -1 : address / 128);
        resourceManager->setSampleRate(engine.sampleRate);
    }
    for (int32_t i = 0; i < groupCount(); ++i)
        if (BGroup* g = group(i))
            g->updateSampleRate();
    for (BInsertBus& bus : buses)
        bus.updateSampleRate();
    insertBus.updateSampleRate();
    // Ahead of the sync, so that the blocks are applied to objects already at the new rate.
    updateRowsSampleRate(sends, engine.sampleRate);
    syncFxSlotObjects(audioHeldOff(engine), false, true, -1);
}

// --- Output strips ---------------------------------------------------------------

void OutputPartition::syncEffectObjects(
    BEngine& engine, bool stripHasSignal, bool force, bool audioHeld, bool useLock, int32_t position)
{
    if (position >= kEffects)
        return;
    BEffectServices& services = engine.effectServices();
    // The counter is taken only when the audio thread may be working on this strip: it has signal,
    // audio is not held and nothing is forced.
    const bool lockHeld = !force && !audioHeld && stripHasSignal && useLock;
    BSpinCounterGuard guard(spinCounter, lockHeld);
    // With `force` the position is ignored and the whole strip is torn down and built again.
    const int32_t first = position >= 0 && !force ? position : 0;
    const int32_t last = position >= 0 && !force ? position : kEffects - 1;
    bool rebuilt = false;

    for (int32_t p = first; p <= last; ++p) {
        convertGEQFilter(&effects[p], false);
        BSoundObjSlot& primary = effectObjects.primary[p];
        // `force` retires an object even when its class still fits.
        if (!primary.live || !primary.object
            || (!force && primary.object->classId == wantedEffectClassId(&effects[p])))
            continue;
        rebuilt = true;
        // The flags go down between blocks, and only after that are the objects destroyed on this
        // thread.
        engine.jobQueue().runSync([this, p]() noexcept {
            effectObjects.primary[p].live = false;
            effectObjects.secondary[p].live = false;
        });
        effectObjects.primary[p].release();
        effectObjects.secondary[p].release();
    }

    // Runs over all effects, not just the requested range, so a position left empty earlier is
    // filled as well.
    for (int32_t p = 0; p < kEffects; ++p) {
        const BParFX& block = effects[p];
        BSoundObjSlot& primarySlot = effectObjects.primary[p];
        if (block.type == BParFX::kNone || (primarySlot.live && primarySlot.object))
            continue;
        rebuilt = true;
        const bool withSecondary = !(effectObjects.secondary[p].live && effectObjects.secondary[p].object);
        BEffectBase* render = createPosition(effectObjects, p, wantedEffectClassId(&block), block.type,
            BEffectOwner::strip, withSecondary, &engine);
        if (!render)
            continue;
        BEffectBase& primary = *effectIn(primarySlot);
        if (render->needsSecondThreadBuffers())
            render->prepareThreadBuffers(numChannels, kProcessBufferFrames);
        primary.reset();
        if (render != &primary)
            render->reset();
        // The block is applied before the gains are snapped, so the effect starts at its set
        // values and does not glide towards them.
        services.applyBlock(primary, block, engine.tempo());
        for (BEffectBase* e : { render, &primary }) {
            e->setChannelCount(numChannels);
            e->snapGains();
        }
        engine.jobQueue().runSync([this, p]() noexcept {
            effectObjects.primary[p].live = true;
            effectObjects.secondary[p].live = effectObjects.secondary[p].object != nullptr;
        });
    }

    // Applied to all live primaries, again beyond the requested position; new ones simply take the
    // same block a second time.
    for (int32_t p = 0; p < kEffects; ++p)
        if (effectObjects.primary[p].live && effectObjects.primary[p].object)
            services.applyBlock(*effectIn(effectObjects.primary[p]), effects[p], engine.tempo());
    latency = chainLatency(
        effectObjects, [this](int32_t p) { return &effects[p]; }, false);

    // A strip the audio thread may be rendering is never changed from here:
    // its secondaries take over through the pending position or a job.
    auto handOverAll = [this]() noexcept {
        for (int32_t p = 0; p < kEffects; ++p)
            handOverPosition(effectObjects, p);
    };
    // Asked again here, since the engine may be held off even when the caller did not say so.
    if (audioHeld || audioHeldOff(engine))
        handOverAll();
    else if (!rebuilt && lockHeld && position >= 0)
        pendingPosition = int8_t(position);
    else
        engine.jobQueue().runSync(handOverAll);
}

bool OutputPartition::updateSampleRate(float rate) noexcept
{
    // The engine uses the answer to decide whether voices and scripts must start again after a
    // rate change.
    return updateRowsSampleRate(effectObjects, rate);
}

void OutputPartition::handOverPendingParameters() noexcept
{
    // A busy counter leaves the pending position in place for a later call.
    if (!tryAcquireSpinCounter(spinCounter))
        return;
    if (pendingPosition >= 0 && pendingPosition < kEffects)
        handOverPosition(effectObjects, pendingPosition);
    pendingPosition = -1;
    releaseSpinCounter(spinCounter);
}

// --- The rack --------------------------------------------------------------------

void BBank::syncOutputEffectObjects(
    bool force, bool audioHeld, bool useLock, int32_t strip, int32_t position, bool allStrips)
{
    BEngine& engine = owner();
    // The narrow path for one effect of one strip. Strips without channels are not in use and are
    // skipped here and below.
    if (!force && strip >= 0 && strip < BOutputConfiguration::kStrips && position >= 0
        && outputs.strips[strip].numChannels > 0)
        outputs.strips[strip].syncEffectObjects(
            engine, stripSignal[strip], false, audioHeld, useLock, position);

    int32_t largest = 0;
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s) {
        OutputPartition& partition = outputs.strips[s];
        if (partition.numChannels <= 0)
            continue;
        if (allStrips)
            partition.syncEffectObjects(engine, stripSignal[s], force, audioHeld, useLock, -1);
        // Read after the strip's sync, which has just recomputed it.
        largest = std::max(largest, partition.latency);
    }
    // The usual case for a parameter change: no new maximum, so the delay buffers and the render
    // are left undisturbed.
    if (largest == largestLatency)
        return;

    // The order matters: suspend by a job, resize here, resume by a job. The buffers change size
    // on this thread, so the audio thread must have seen the flag before the first is touched.
    // With strip latencies of 0, 64 and 256, every buffer is sized for 256.
    engine.jobQueue().runSync([this]() noexcept { delaySuspended = true; });
    largestLatency = largest;
    for (BMultiChannelDelayBuffer& buffer : delayBuffers)
        sizeDelayBuffer(buffer, largest);
    engine.jobQueue().runSync([this]() noexcept { delaySuspended = false; });
}

// --- Groups: sample rate ---------------------------------------------------------

void BGroup::updateSampleRate()
{
    if (!engine_)
        return;
    const float rate = engine_->sampleRate;
    // Modulators run at a 32nd of the engine's rate: 48000 becomes 1500, and 44100 becomes
    // 1378.125, which is why the division is in floating point. The source mode and the effects
    // below take the full rate.
    for (BSoundObjSlot& slot : modulatorObjects)
        if (slot.live && slot.object)
            slot.object->updateSampleRate(rate / 32.0f);
    if (sourceModeObject.live && sourceModeObject.object)
        sourceModeObject.object->updateSampleRate(rate);
    for (BSoundObjSlot& slot : effectObjects)
        if (slot.live && slot.object)
            slot.object->updateSampleRate(rate);
    // Comes last, when the live objects already have the new rate.
    rebuildModulatorObjects(true, true, false, false);
}
