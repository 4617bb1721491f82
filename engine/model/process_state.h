#pragma once
// The state every engine of the process shares, set up once at application
// start (BEngine::initProcessState) before the first engine and taken down
// after the last (BEngine::releaseProcessState): the shared voice-state record, the stream
// section, a table of 32 work blocks of 2,064 bytes from the second global
// pool (each with its in-use byte at offset 2,048), a file and a path for
// the engine's sample operations, and whether REX loops can be read.
//
// Threads: initProcessState and releaseProcessState on the main thread while
// no engine exists; the rest by whoever holds the matching lock.

#include "engine/files/file.h"
#include "engine/paths/path.h"
#include "engine/voices/per_key_voice_state.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Binds the REX loop library (the application shell's binding; none exists
// on this platform, so the shell's answer is "unsupported").
class BRexLibraryBinder {
public:
    virtual ~BRexLibraryBinder() = default;
    // 1 when the library is bound and REX loops can be read.
    virtual int32_t bind() = 0;
};

struct BProcessState {
    static constexpr int32_t kWorkBlocks = 32;
    static constexpr uint32_t kWorkBlockBytes = 2064;
    static constexpr uint32_t kInUseOffset = 2048;

    BSharedVoiceState voiceState;
    // Held while a disk-stream request is changed.
    std::recursive_mutex streamSection;
    unsigned char* workBlocks[kWorkBlocks] = {};
    BFile file;
    BPath path;
    bool rexAvailable = false;
    void* pending = nullptr;
    int32_t pendingValue = 0;
    // Raised when a sample's data could not be read (its file has gone or
    // was cut short); the GUI's periodic check takes it and tells the user
    // once. Any thread, never blocks.
    std::atomic<bool> sampleMissing{false};
};

// The process-wide instance.
BProcessState& processState() noexcept;

// The sample-missing flag (above): raised by the block access and the
// stream requests, taken (read and cleared) by the GUI's check.
inline void raiseSampleMissing() noexcept { processState().sampleMissing.store(true, std::memory_order_release); }
inline bool takeSampleMissing() noexcept { return processState().sampleMissing.exchange(false, std::memory_order_acq_rel); }
