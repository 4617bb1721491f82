// The engine's operations on playing voices that a note-off, a voice's
// routing and the script built-ins reach: the fast release, the output,
// setting a field of the notes and voices of an event selector, and handing
// a value to another voice's modulation item.

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "note_voice_field.h"
#include "voice.h"
#include "voice_mod_item.h"
#include "voice_note_off.h"

namespace {

// Whether a record with event id `id` and event groups `groups` is one the
// selector picks: an id below the top bit, else a shared low bit, and the
// all-ones selector every record.
bool selectorPicks(uint32_t selector, int32_t id, uint32_t groups) noexcept
{
    if ((selector & BProgram::kMarkSelector) == 0)
        return id == int32_t(selector);
    return selector == 0xFFFFFFFFu || (groups & selector & ~BProgram::kMarkSelector) != 0;
}

} // namespace

void BEngine::requestVoiceRelease(BVoice& voice, int32_t argument, int32_t frame) noexcept
{
    ::requestVoiceRelease(voice, argument, frame, voiceRelease_ ? *voiceRelease_ : *ownVoiceRelease_);
}

void BEngine::noteOffVoice(BVoice& voice) noexcept
{
    ::noteOffVoice(voice, noteOffModulation_ ? *noteOffModulation_ : *ownNoteOffModulation_);
}

void BEngine::setVoiceOutput(BVoice& voice, int32_t output) noexcept
{
    ::setVoiceOutput(voice, output, rack().program(voice.address), rack().outputs);
}

bool BEngine::setNoteVoiceField(BNoteVoiceField& field, uint32_t selector, int32_t address, int32_t value) noexcept
{
    if (BProgram* program = rack().program(address))
        for (BNoteRecord* note = program->noteList; note; note = note->instrumentNext)
            if (selectorPicks(selector, note->id, note->marks))
                field.setNote(*note, value);
    for (BVoice* voice = voicePool.inUseTail(); voice; voice = voice->tail.prev)
        if (voice->address == address && selectorPicks(selector, voice->eventId, voice->eventGroups))
            field.setVoice(*voice, value);
    return false;
}

bool BEngine::forwardToVoiceModulator(const BVoice& voice, const BSoundObj* target, int32_t value) noexcept
{
    for (BVoice* other = voicePool.inUseHead(); other; other = other->tail.next) {
        if (other->groupIndex != voice.groupIndex || other->address != voice.address || !other->modItems)
            continue;
        for (int32_t i = 0; i < other->modItemCount; ++i) {
            BVoiceModItem* item = other->modItems[i];
            if (item && item->drives(target)) {
                item->receive(*other, i, value);
                return true;
            }
        }
    }
    return false;
}
