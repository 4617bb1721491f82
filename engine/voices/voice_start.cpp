// BEngine::startZoneVoice: a note's voice for one zone, from the pool to a
// prepared, counted and linked voice with the note's values applied;
// BEngine::clearActiveLists, which empties the voice, note and event lists of
// one instrument, one rack slot or the whole engine;
// BEngine::dropPendingEvents, its part for the events not dispatched yet; and
// BEngine::dropInstrumentEvents, what an instrument that goes takes along.

#include "engine/voices/voice_start.h"
#include "engine/midi/midi_routing.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/midi/note_release.h"
#include "engine/script/script_event.h"
#include "engine/script/script_waits.h"
#include "engine/voices/voice_limits.h"
#include "engine/voices/modes/source_mode_render.h"
#include "engine/voices/voice_morph_binding.h"
#include "engine/voices/voice_window_fill.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/modulation/external_source.h"
#include "engine/modulation/mod_sources.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "engine/voices/sinc_table.h"
#include "voice.h"

#include <algorithm>
#include <cstdint>

bool BVoiceStartServices::grantTimeStretchVoice(BProgram& program, BGroup& /*group*/, bool stereo) noexcept
{
    const TM3ResourceManager* pool = program.resourceManager;
    return pool && pool->isActive() && (!stereo || pool->channelCount() >= 2);
}

bool BVoiceStartServices::startSampleReading(BEngine& engine, BVoice& voice) noexcept
{
    return claimVoiceWindows(engine, voice);
}

namespace {

// Made with the program, not on first use: the first use may come on the
// audio thread, where registering the object's destructor for exit would
// allocate.
BVoiceStartServices gDefaultStartServices;

BVoiceStartServices& defaultStartServices() noexcept { return gDefaultStartServices; }

// The frames a note's start offset of `micros` skips at `rate`; 0 when the
// zone cannot give them (see BEngine::startZoneVoice).
int32_t startShiftFrames(const BZone& zone, const BGroup& group, int32_t micros, float rate) noexcept
{
    if (micros <= 0 || !zone.sample)
        return 0;
    const double f = double(rate) * double(micros) * 0.000001;
    const int64_t frames = int64_t(f);
    if (frames <= 0)
        return 0;
    const int64_t frameCount = zone.sample->startableFrameCount();
    if (!group.reverse) {
        if (group.sourceMode.type == BParSrcMode::kStreaming && frames >= zoneStartModRange(zone))
            return 0;
        return int64_t(zone.sampleStart) + frames < frameCount + zone.sampleEnd ? int32_t(frames) : 0;
    }
    return frameCount + zone.sampleEnd - frames > int64_t(zone.sampleStart) ? int32_t(frames) : 0;
}

void linkIntoNote(BVoice& voice, BNoteRecord& note) noexcept
{
    voice.note = &note;
    voice.notePrev = nullptr;
    voice.noteNext = note.voices;
    if (note.voices)
        note.voices->notePrev = &voice;
    note.voices = &voice;
}

// Whether a record of instrument `recordAddress` is one the clear names.
// Records of the preview (negative addresses) belong to no instrument.
bool addressMatches(int32_t recordAddress, int32_t address, bool wholeSlot) noexcept
{
    if (recordAddress < 0)
        return false;
    return (wholeSlot ? recordAddress / BProgramContainer::kPrograms : recordAddress) == address;
}

// Takes every record of `pool` out of its in-use list.
template <class T>
void emptyPool(ChunkedRecordPool<T>& pool) noexcept
{
    while (T* record = pool.inUseHead())
        pool.unlinkInUse(record);
}

// Takes every node of `queue` whose address `named` accepts out of it,
// calling `letGo` first for what the node holds.
template <class Named, class LetGo>
void dropNodes(BEngineEventQueue& queue, const Named& named, const LetGo& letGo) noexcept
{
    for (BEngineEvent* node = queue.inUseHead(); node;) {
        BEngineEvent* next = node->tail.next;
        if (named(node->address)) {
            letGo(*node);
            queue.unlinkInUse(node);
        }
        node = next;
    }
}

// Returns a note record that will not play on (a queued note dropped, a note
// killed) to the note pool, with nothing left pointing at it: its release
// node leaves the release queue, its voices let go of it and its key shows
// released on the keyboards. The keyboards lit the key that was played, not
// the one a script moved the note to.
void returnDroppedNote(BEngine& engine, BNoteRecord& note) noexcept
{
    if (BEngineEvent* release = note.release) {
        note.release = nullptr;
        if (!release->tail.free && release->note == &note)
            engine.engineEvents.releases.unlinkInUse(release);
    }
    markInstrumentKeyReleased(engine, note.address, note.playedKey >= 0 ? note.playedKey : note.key);
    returnReleasedNote(engine, note);
}

} // namespace

void unlinkVoiceFromNote(BVoice& voice) noexcept
{
    if (voice.note && voice.note->voices == &voice)
        voice.note->voices = voice.noteNext;
    if (voice.notePrev)
        voice.notePrev->noteNext = voice.noteNext;
    if (voice.noteNext)
        voice.noteNext->notePrev = voice.notePrev;
    voice.notePrev = voice.noteNext = nullptr;
    voice.note = nullptr;
}

void unlinkNoteVoice(BNoteRecord& note, BVoice& voice) noexcept
{
    if (voice.note == &note)
        unlinkVoiceFromNote(voice);
}

int32_t zoneStartModRange(const BZone& zone) noexcept
{
    if (zone.sampleStartModRange >= 0)
        return zone.sampleStartModRange;
    if (!zone.sample || zone.sample->isStreamed() || zone.suppressDerivedStartModRange)
        return 0;
    return zone.sample->startableFrameCount();
}

bool noteSourceValue(int32_t kind, int32_t key, int32_t velocity, bool releaseTrigger, int32_t counterSetting,
                     float keyTime, uint32_t& randomState, float& value) noexcept
{
    switch (kind) {
    case BExtMod::kKeyPosition:
        value = keyPositionSourceValue(key);
        return true;
    case BExtMod::kVelocity:
        value = midiByteSourceValue(velocity);
        return true;
    case BExtMod::kReleaseTriggerCounter:
        value = releaseTriggerSourceValue(releaseTrigger, counterSetting, keyTime);
        return true;
    case BExtMod::kConstant:
        value = 1.0f;
        return true;
    case BExtMod::kRandomUnipolar:
    case BExtMod::kRandomBipolar:
        value = randomSourceValue(randomState, kind);
        return true;
    default:
        return false;
    }
}

BVoiceStartServices& BEngine::voiceStartServices() const noexcept
{
    return voiceStartServices_ ? *voiceStartServices_ : defaultStartServices();
}

bool BEngine::startZoneVoice(int32_t address, int32_t zoneIndex, BNoteRecord& note, int32_t key,
                             int32_t velocity) noexcept
{
    BVoiceStartServices& services = voiceStartServices();
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    BGroup* group = zone ? program->group(zone->groupIndex) : nullptr;
    if (!group)
        return false;
    if (group->sourceMode.type == BParSrcMode::kTimeMachine3) {
        const bool stereo = zone->sample && zone->sample->playback.channelCount > 1;
        if (!services.grantTimeStretchVoice(*program, *group, stereo))
            return false;
    }

    key = std::clamp(key < 0 ? note.key : key, 0, 127);
    velocity = std::clamp(velocity < 0 ? note.velocity : velocity, 0, 127);

    // The group's per-note sources: their voices copy them when bound.
    const float keyTime = services.keyTimeSinceNoteOn(key);
    for (int32_t i = 0; i < BGroup::kExternalModulators; ++i) {
        auto* source = dynamic_cast<BExtMod*>(group->modulatorObjects[BGroup::kInternalModulators + i].object);
        float value = 0.0f;
        if (source && !source->bypassed
            && noteSourceValue(source->sourceKind, key, velocity, group->releaseTrigger, group->rlsTrigCounter, keyTime,
                               randomState, value))
            source->writeNow(value);
    }

    BVoice* voice = voicePool.allocate();
    if (!voice)
        return false;
    voice->reset();
    voice->stream.bind(this, voice);
    voice->lookAhead.bind(this, voice);
    voice->program = program;
    voice->zone = zone;
    voice->group = group;
    voice->key = key;
    voice->velocity = velocity;
    voice->stream.startOffset = std::max(note.startPosition, 0) / 1024;
    voice->forcePlain = (note.flags & BNoteRecord::kPlainReading) ? 1 : 0;
    // The note is the voice's start record. One marked never to terminate
    // gets no note-off: the voice's new modulators are asked their start
    // questions, and its envelopes run through their sustain.
    static_assert(BEngine::kNoteNeverTerminates == BVoice::kAskStartQuestions);
    voice->startFlags = uint8_t(note.flags & BEngine::kNoteNeverTerminates);

    // The start offset shifts this voice's own range; the zone, which the
    // editor reads without a lock, keeps its bounds.
    const BNoteScriptState& fromScripts = eventPools.noteScripts.read(note);
    const int32_t shift = startShiftFrames(*zone, *group, fromScripts.sampleStartOffset, dspSampleRate);
    if (!bindVoiceToZone(*voice, zoneIndex, address, shift) || !services.startSampleReading(*this, *voice)) {
        releaseVoiceWindows(*voice);
        voicePool.unlinkInUse(voice);
        return false;
    }
    setVoiceOutput(*voice, fromScripts.outputOverride != -1 ? fromScripts.outputOverride - 1 : group->outputTarget);
    voice->group = group;
    if (!activateVoice(*voice)) {
        releaseVoiceWindows(*voice);
        voicePool.unlinkInUse(voice);
        return false;
    }
    ++activeVoiceCount;
    linkIntoNote(*voice, note);

    services.setupZoneParameters(*this, *voice);
    bindMorphEffects(*this, *program, *voice, key, velocity);
    voice->gain *= fromScripts.volumeFactor;
    voice->notePitchFactor *= fromScripts.pitchFactor;
    voice->pan = std::clamp(voice->pan + fromScripts.panOffset, -1.0f, 1.0f);
    if (fromScripts.fadeTime > 0.0f) {
        voice->startFadeOut(0, fromScripts.fadeTime, (note.flags & BNoteRecord::kKillAtFadeEnd) != 0);
    } else if (fromScripts.fadeTime < 0.0f && voice->fadeState != BVoice::kFadeFinished) {
        voice->fadeLevel = 0.0f;
        voice->fadeDelay = 0;
        voice->fadeTime = std::max(-fromScripts.fadeTime, 1.0f);
        voice->fadeState = BVoice::kFadingIn;
        voice->fadeRampLeft = -1;
        voice->fadeKillAtEnd = 0;
    }
    voice->smoothedGain = voice->gain;

    const BSample& sample = *voice->sample;
    voice->startFrame = voice->startOffset;
    voice->endFrame = sample.startableFrameCount() + voice->endOffset;
    voice->stream.position.frame = voice->playStart;
    voice->stream.position.fraction = voice->playStartFraction;
    voice->stream.direction = voice->reversed ? -1 : 1;
    voice->loops = zone->loops;
    voice->selectLoop(0, false);
    sincTablesForQuality(group->interpQuality, voice->sincTables[0], voice->sincTables[1]);
    if (!voice->isAudition) {
        const float rateRatio =
            dspSampleRate > 0.0f ? float(sample.playback.sampleRate) / dspSampleRate : 1.0f;
        voice->pitchRatio = voice->pitchFactor * rateRatio * sample.playback.factor * float(masterTuneValue())
                            * group->tune * program->tune * zone->zoneTune;
        services.setupKeyedInserts(*this, *voice);
    }
    // Room for the new voice before it sounds.
    TimeMachineProSlots stretchSlots(*voice);
    enforceVoiceLimits(*this, *voice, &stretchSlots);
    voiceStarted = 1;
    return true;
}

void BEngine::clearActiveLists(int32_t address, bool wholeSlot) noexcept
{
    ChunkedRecordPool<BNoteRecord>& notes = eventPools.b;
    const auto clearNoteCounters = [this](int32_t noteAddress) {
        if (noteAddress < 0 || noteAddress >= BBank::kSlotCount * BProgramContainer::kPrograms)
            return;
        addressNoteCounts[noteAddress] = 0;
        if (BProgram* program = rack().program(noteAddress))
            program->dropNotes();
    };
    // Voices first: they point at their notes.
    for (BVoice* voice = voicePool.inUseHead(); voice;) {
        BVoice* next = voice->tail.next;
        const int32_t owner = voice->note ? voice->note->address : voice->address;
        if (address < 0 || addressMatches(owner, address, wholeSlot)) {
            unlinkVoiceFromNote(*voice);
            if (voice->group)
                voice->group->unlinkVoice(*voice);
            if (BProgram* program = voice->address >= 0 ? rack().program(voice->address) : nullptr)
                program->unlinkVoice(*voice);
            releaseVoiceWindows(*voice);
            voicePool.unlinkInUse(voice);
        }
        voice = next;
    }
    // The named instruments lose all their notes, queued ones too.
    for (BNoteRecord* note = notes.inUseHead(); note; note = note->tail.next)
        if (address < 0 || addressMatches(note->address, address, wholeSlot))
            clearNoteCounters(note->address);
    // Then the queued events, releases and waits among them, which point at
    // their notes too.
    dropPendingEvents(address, wholeSlot);
    // Script waits hold their notes: they go with them.
    for (ScriptWait* wait = eventPools.a.inUseHead(); wait;) {
        ScriptWait* next = wait->tail.next;
        if (address >= 0 && addressMatches(wait->address, address, wholeSlot)) {
            wait->event.note = nullptr;
            wait->released = 1;
            eventPools.a.unlinkInUse(wait);
        }
        wait = next;
    }
    for (BNoteRecord* note = notes.inUseHead(); note;) {
        BNoteRecord* next = note->tail.next;
        if (address < 0 || addressMatches(note->address, address, wholeSlot))
            returnDroppedNote(*this, *note);
        note = next;
    }
    // The other event lists name no instrument their records belong to, so
    // only the clear of everything reaches them (a wait node left without its
    // record resumes nothing).
    if (address < 0) {
        emptyPool(eventPools.a);
        emptyPool(eventPools.c);
        emptyPool(eventPools.d);
        emptyPool(eventPools.e);
        emptyPool(eventPools.f);
        emptyPool(eventPools.g);
        emptyPool(eventPools.h);
        emptyPool(eventPools.i);
        emptyPool(eventPools.j);
        emptyPool(eventPools.k);
        emptyPool(eventPools.l);
    }
}

void BEngine::dropPendingEvents(int32_t address, bool wholeSlot) noexcept
{
    // Events of the multi and of no single instrument (negative addresses)
    // go only with everything.
    const auto named = [address, wholeSlot](int32_t eventAddress) noexcept {
        return address < 0 || addressMatches(eventAddress, address, wholeSlot);
    };
    BEngineEventQueues& q = engineEvents;
    dropNodes(q.releases, named, [](BEngineEvent& release) noexcept {
        BNoteRecord* note = release.note;
        if (note && !note->tail.free && note->release == &release)
            note->release = nullptr;
    });
    // A suspended callback holds its note; ending the wait lets go of it.
    dropNodes(q.waits, named, [this](BEngineEvent& node) noexcept {
        if (ScriptWait* wait = scriptWaitOfNode(*this, node))
            releaseScriptWait(*this, *wait);
    });
    const auto nothingHeld = [](BEngineEvent&) noexcept {};
    // Not the async_complete requests (13): the operation's script hears of
    // its end, recompiled or not.
    for (BEngineEventQueue* queue :
         {&q.midiEvents, &q.requests6, &q.requests7, &q.requests8, &q.requests12, &q.requests14, &q.midiInput})
        dropNodes(*queue, named, nothingHeld);
    // The editor keyboard's entries no block has taken yet (a locked engine
    // takes none): those meant for the instruments named, all with
    // everything.
    guiMidiEvents.drop([&named](const GuiMidiEvent& e) noexcept { return named(e.target); });
    // Queued notes: those no dispatch has started.
    for (BNoteRecord* note = eventPools.b.inUseHead(); note;) {
        BNoteRecord* next = note->tail.next;
        if (!note->started && named(note->address))
            returnDroppedNote(*this, *note);
        note = next;
    }
}

void BEngine::dropInstrumentEvents(int32_t address) noexcept
{
    if (address < 0 || address > BBank::kMaxAddress)
        return;
    dropPendingEvents(address, false);
    const auto named = [address](int32_t eventAddress) noexcept { return eventAddress == address; };
    const auto nothingHeld = [](BEngineEvent&) noexcept {};
    dropNodes(engineEvents.requests13, named, nothingHeld);
    BMidiRoutingState& routing = midiRoutingState();
    dropNodes(routing.asyncEvents, named, nothingHeld);
    dropNodes(routing.instrumentEvents, named, nothingHeld);
}
