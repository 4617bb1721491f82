#pragma once
// ScriptProcessor: the compiled script of one script slot, owned by an
// instrument (eight, from the global object pool) or by the rack (eight, on
// the heap). This is the part the object model uses: the owner, the pending
// variable values handed over after a load, and the callback entry. Compiling
// and running scripts belong to the script language, which derives from it;
// a processor without a compiled script defines no callbacks.
//
// Threads: built, bound and given values on a control thread under the
// owner's slot lock; executeCallback runs on the audio thread.

#include <cstdint>
#include <string>
#include <vector>

class BEngine;

// A script event queued for the engine's next block.
struct BScriptEvent {
    // Callback kind (13 and 14 among them).
    int32_t kind = 0;
    // Negative: the multi; 0 .. 8191: the instrument at that address.
    int32_t address = -1;
    // Script slot 0 .. 7.
    int32_t scriptSlot = 0;
    // Set once the engine has dealt with the event, delivered or dropped.
    bool handled = false;
};

class ScriptProcessor {
public:
    explicit ScriptProcessor(BEngine* engine) noexcept : engine_(engine) {}
    virtual ~ScriptProcessor() = default;
    ScriptProcessor(const ScriptProcessor&) = delete;
    ScriptProcessor& operator=(const ScriptProcessor&) = delete;

    // Binds the processor to an instrument address (-1: the multi or none)
    // and a script slot.
    void setOwner(int32_t address, int32_t slot) noexcept
    {
        ownerAddress_ = address;
        ownerSlot_ = slot;
    }
    int32_t ownerAddress() const noexcept { return ownerAddress_; }
    int32_t ownerSlot() const noexcept { return ownerSlot_; }
    BEngine* engine() const noexcept { return engine_; }

    // Drops the compiled script and its state.
    virtual void reset() {}
    // Runs the callback of that kind for the event; the callback's result
    // flags, 0 when the script defines no such callback. Audio thread.
    virtual uint32_t executeCallback(int32_t /*kind*/, const BScriptEvent& /*event*/) noexcept { return 0; }
    // The current values of the script's persistent variables, one text per
    // variable, replacing `values`; a processor without a script has none.
    virtual void savePersistentValues(std::vector<std::string>& values) { values.clear(); }
    // Writes each pending value into the script's variables, then empties the
    // list.
    virtual void applyPendingValues() { pendingValues.clear(); }

    // Values of persistent variables waiting for the script, in order.
    std::vector<std::string> pendingValues;

private:
    BEngine* engine_;
    int32_t ownerAddress_ = -1;
    int32_t ownerSlot_ = -1;
};
