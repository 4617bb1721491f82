#pragma once
// BEngineObj: the base of the rack, its slots, programs, groups, zones and
// buses: the owning engine, given after construction through setEngine. Its
// destructor releases nothing.
//
// Threads: control thread, "not while audio runs" for objects the audio
// thread can reach.

class BEngine;

class BEngineObj {
public:
    virtual ~BEngineObj() = default;
    // Stores the owner (null: none); derived objects pass it on to theirs.
    virtual void setEngine(BEngine* engine) noexcept { engine_ = engine; }
    BEngine* engine() const noexcept { return engine_; }

protected:
    BEngineObj() noexcept = default;
    BEngineObj(const BEngineObj&) = delete;
    BEngineObj& operator=(const BEngineObj&) = delete;

    BEngine* engine_ = nullptr;
};
