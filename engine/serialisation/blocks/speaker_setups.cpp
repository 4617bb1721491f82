/*
 * Keeps one process-wide catalogue pointer and hands fill requests to it. With none registered, a
 * fill answers false and leaves the list alone.
 */
#include "engine/serialisation/blocks/speaker_setups.h"

#include <atomic>

namespace {

std::atomic<const SpeakerCatalogue*> gCatalogue {nullptr};

} // namespace

void setSpeakerCatalogue(const SpeakerCatalogue* catalogue) noexcept
{
    // Pairs with the acquire load.
    gCatalogue.store(catalogue, std::memory_order_release);
}

const SpeakerCatalogue* speakerCatalogue() noexcept
{
    return gCatalogue.load(std::memory_order_acquire);
}

bool fillSpeakerSetup(SurroundPointList& list, int32_t id)
{
    const SpeakerCatalogue* catalogue = speakerCatalogue();
    return catalogue && catalogue->fill(list, id);
}
