#pragma once
// The per-key voice state of an instrument, as the object model keeps it:
// 128 per-key records and 17 further records that the voice rendering uses,
// bound to the engine and the program, and the engine's shared voice state
// they are initialised from. The voice rendering names the fields as it takes
// them into use; the object model needs only the construction, the binding
// and the clearing of the per-key counters.
//
// Threads: counters are atomic (the audio thread raises them); everything
// else changes under the slot lock.

#include <atomic>
#include <cstdint>
#include <cstring>

class BEngine;
class BProgram;

// The engine's shared record the per-key states start from.
struct BSharedVoiceState {
    int32_t ids[4] = {-1, -1, -1, -1};
    int32_t counters[4] = {};
};

struct BPerKeyRecord {
    // Voices started and released on the key.
    std::atomic<int32_t> counters[2];
    uint8_t state[156];
};
static_assert(sizeof(BPerKeyRecord) == 164, "per-key records are 164 bytes");

struct BPerKeyAuxRecord {
    uint8_t bytes[24];
};

class BPerKeyVoiceState {
public:
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kAuxRecords = 17;

    BPerKeyVoiceState(BEngine* engine, BProgram* program) noexcept : engine_(engine), program_(program)
    {
        for (BPerKeyRecord& r : keys) {
            r.counters[0].store(0, std::memory_order_relaxed);
            r.counters[1].store(0, std::memory_order_relaxed);
            std::memset(r.state, 0, sizeof r.state);
        }
        std::memset(aux, 0, sizeof aux);
    }
    BPerKeyVoiceState(const BPerKeyVoiceState&) = delete;
    BPerKeyVoiceState& operator=(const BPerKeyVoiceState&) = delete;

    // Binds to the engine's shared record (null: none).
    void init(const BSharedVoiceState* shared) noexcept { shared_ = shared; }
    // Zeroes both counters of every key.
    void clearPerKeyCounters() noexcept
    {
        for (BPerKeyRecord& r : keys) {
            r.counters[0].store(0, std::memory_order_relaxed);
            r.counters[1].store(0, std::memory_order_relaxed);
        }
    }
    void setEngine(BEngine* engine) noexcept { engine_ = engine; }
    const BSharedVoiceState* shared() const noexcept { return shared_; }
    BProgram* program() const noexcept { return program_; }

    BPerKeyRecord keys[kKeys];
    BPerKeyAuxRecord aux[kAuxRecords];

private:
    BEngine* engine_;
    BProgram* program_;
    const BSharedVoiceState* shared_ = nullptr;
};
