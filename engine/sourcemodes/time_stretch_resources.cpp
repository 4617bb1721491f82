// The instrument's pool of time-stretch voices, sized from its groups.
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "tm3_resource_manager.h"

#include <algorithm>

// Answers the slots held, spares included, with kind 0 in the low 32 bits and kind 1 in the high
// ones: 5 and 3 give (3 << 32) | 5. The answer is 0 without a pool or when no voices are wanted,
// and -1 when the buffers cannot be allocated.
int64_t BProgram::updateTimeStretchResources()
{
    TM3ResourceManager* pool = resourceManager;
    if (!pool)
        return 0;
    BEngine* owner = engine();
    // Addresses 0 to 127 give slot 0 and 128 gives slot 1; a negative one gives -1.
    const int32_t slot = address < 0 ? -1 : address / 128;
    if (owner)
        owner->lock(slot);

    // The kinds the time machine pro groups use (0 efficient, 1 high
    // quality) and the widest sample of each.
    bool needed[TM3ResourceManager::kKinds] = {false, false};
    int32_t widest[TM3ResourceManager::kKinds] = {0, 0};
    for (int32_t g = 0; g < groupCount(); ++g) {
        const BGroup* grp = group(g);
        if (!grp || grp->sourceMode.type != BParSrcMode::kTimeMachine3)
            continue;
        const int32_t kind = (grp->sourceMode.mode8Flags & 0xFF) != 0 ? 1 : 0;
        needed[kind] = true;
        widest[kind] = std::max(widest[kind], grp->channelCount);
    }
    const int32_t channels = std::max(widest[0] == 1 ? 1 : 2, widest[1] == 1 ? 1 : 2);

    int64_t status = 0;
    const bool wanted = (needed[0] && pool->maxVoices(0) > 0) || (needed[1] && pool->maxVoices(1) > 0);
    if (wanted) {
        // Buffers come first, because setVoiceCount does nothing while the pool is inactive.
        if (!pool->isActive() && !pool->allocateBuffers(channels)) {
            status = -1;
        } else {
            // A kind without groups gets a count of 0, which frees its idle slots.
            const int64_t kind0 = pool->setVoiceCount(0, needed[0] ? pool->maxVoices(0) : 0);
            const int64_t kind1 = pool->setVoiceCount(1, needed[1] ? pool->maxVoices(1) : 0);
            status = kind0 | (kind1 << 32);
        }
    } else {
        pool->releaseAll();
    }

    if (owner)
        owner->unlock(slot);
    return status;
}
