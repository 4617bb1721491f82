/*
 * Sets up and takes down the state all engines share, chiefly its table of work blocks. Setup
 * releases the old blocks before allocating, so repeating it leaks nothing.
 */
#include "engine/model/process_state.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"

BProcessState& processState() noexcept
{
    static BProcessState state;
    return state;
}

bool BEngine::initProcessState(BRexLibraryBinder* binder)
{
    BProcessState& state = processState();
    state.voiceState = BSharedVoiceState();
    releaseProcessState();
    bool complete = true;
    for (unsigned char*& block : state.workBlocks) {
        block = static_cast<unsigned char*>(secondGlobalPool()->alloc(BProcessState::kWorkBlockBytes));
        if (!block) {
            // A failed block stays null while the rest are still tried; the caller learns of it
            // from the false result.
            complete = false;
            continue;
        }
        // Only the in-use byte is initialised.
        block[BProcessState::kInUseOffset] = 0;
    }
    state.file.close();
    state.path.clear();
    state.rexAvailable = binder && binder->bind() == 1;
    state.pending = nullptr;
    state.pendingValue = 0;
    return complete;
}

void BEngine::releaseProcessState() noexcept
{
    BProcessState& state = processState();
    for (unsigned char*& block : state.workBlocks) {
        if (block && secondGlobalPool())
            secondGlobalPool()->free(block);
        block = nullptr;
    }
}
