// The voice record's idle state.
#include "voice.h"

void BVoice::reset() noexcept
{
    // The pool's part (free flag, index, links) stays: a voice is reset
    // after it was linked into the active list.
    const BRecordTail<BVoice> keep = tail;
    *this = BVoice();
    tail = keep;
    stream.reset();
    lookAhead.reset();
    key = -1;
    velocity = -1;
}
