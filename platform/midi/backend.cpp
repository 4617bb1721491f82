/*
 * Gives the program one shared MIDI back end: the installed replacement if there is one, otherwise
 * an ALSA sequencer created when first needed and then kept.
 */
#include "platform/midi/alsa_sequencer.h"
#include "platform/midi/midi_backend.h"

#include <atomic>

namespace platform::midi {

namespace {

std::atomic<Backend*> installed { nullptr };

} // namespace

Backend& backend()
{
    if (Backend* replacement = installed.load(std::memory_order_acquire))
        return *replacement;
    static AlsaSequencer system;
    return system;
}

void setBackend(Backend* replacement) noexcept
{
    installed.store(replacement, std::memory_order_release);
}

} // namespace platform::midi
