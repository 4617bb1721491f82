#include "note_release.h"

#include "engine/model/bank.h"
#include "engine/model/dsp.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_slot_walks.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_start.h"
#include "engine_events.h"
#include "midi_routing.h"

#include <algorithm>
#include <cstdint>

void dispatchNoteRelease(BEngine& engine, BEngineEvent& release) noexcept
{
    engine.releaseHeldNotes(release);
    BNoteRecord* note = release.note;
    if (!note || note->tail.free || note->release != &release)
        return;
    const int32_t focused = engine.rack().editorAddress.load(std::memory_order_relaxed);
    if (focused < 0 || focused == note->address) {
        markKeyboardKeyReleased(engine, 1, note->key);
        // The on-screen keyboard's own row shows the key it played until
        // the user lets go of it; a script's note-off is not that.
        if (release.fromUi && release.originSlot < 0)
            markKeyboardKeyReleased(engine, 0, note->key);
    }
    // The release node leaves its queue after this call.
    note->release = nullptr;
    note->releasing = 1;
    note->held = 0;

    // While the slot is locked its scripts may be replaced: they see no
    // release then, but the voices still stop (nothing would release them
    // later, the note-off has been taken).
    BProgram* program = engine.rack().program(note->address);
    if (program && note->started && !engine.rack().slotLockedAt(note->address)) {
        const int32_t ignoredBefore = note->ignoreMark;
        runReleaseCallbacks(engine, *program, *note, release);
        // A release that a release callback ignored does not release: the
        // voices play on (the sustain pedal's script holds notes so) until
        // a later note_off of the script releases the note.
        if (ignoredBefore < 0 && note->ignoreMark >= 0) {
            note->releasing = 0;
            return;
        }
    }

    for (BVoice* voice = note->voices; voice;) {
        BVoice* next = voice->noteNext;
        // The note-off's velocity is what the voice's release-velocity
        // sources take on; the voice lets go at the note-off's frame of the
        // block (its time is in 1/1024 frames), not at the block's start,
        // which cut every note short and a note ending in the block it began
        // in almost to nothing.
        voice->releaseVelocity = std::clamp(release.data2, 0, 127);
        voice->noteOffPosition = std::clamp(release.timeKey / 1024, 0, kBlockFrames - 1);
        // Where the voice begins in this block: 0 once it has played a block.
        voice->startPosition = std::clamp(voice->stream.startOffset, 0, voice->noteOffPosition);
        engine.noteOffVoice(*voice);
        voice = next;
    }
    // A note released before it started never sounds: its dispatch passes
    // it over and returns it to the pool. A started one that nothing holds
    // goes back to the pool now, its voices playing on without it.
    if (!note->started) {
        note->ignoreMark = 0;
        return;
    }
    if (engine.eventPools.noteScripts.read(*note).holdCount > 0 || note->held)
        return;
    returnReleasedNote(engine, *note);
}

void returnReleasedNote(BEngine& engine, BNoteRecord& note) noexcept
{
    while (BVoice* voice = note.voices) {
        voice->note = &note;
        unlinkVoiceFromNote(*voice);
    }
    engine.returnNoteRecord(note);
}
