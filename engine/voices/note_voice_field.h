#pragma once
// BNoteVoiceField: one field that a script sets on the notes and voices its
// event selector picks (BEngine::setNoteVoiceField). The script built-ins
// that own such a field implement it: where the value goes on a note record
// and on a voice.
//
// Threads: audio thread (the script runs there). Neither call may allocate
// or wait.

#include <cstdint>

struct BNoteRecord;
struct BVoice;

class BNoteVoiceField {
public:
    virtual ~BNoteVoiceField() = default;
    virtual void setNote(BNoteRecord& note, int32_t value) noexcept = 0;
    virtual void setVoice(BVoice& voice, int32_t value) noexcept = 0;
};
