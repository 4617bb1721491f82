#pragma once
// What all engines of the process share: the list of engines and the
// services that the first engine starts and the last one stops — the import
// library and the "Script", "Disk" and "BGLoading" threads. The services
// belong to their own subsystems; each registers itself here before the
// first engine is built, and the engine drives it through BEngineService.
//
// Start order (first engine): import library, "Script", "Disk",
// "BGLoading". Stop order (last engine): the reverse.
//
// Threads: registration on the control thread before any engine exists;
// engines are made and destroyed on control threads (serialised here); the
// engine list is read under its reader/writer lock from any thread but the
// audio thread.

#include "varave/gp/critical_section.h"

#include <cstdint>
#include <functional>

class BEngine;

class BEngineService {
public:
    virtual ~BEngineService() = default;
    // Starts the service for the first engine of the process.
    virtual void start() = 0;
    // Stops it when the last engine goes: the service's thread has ended
    // when this returns.
    virtual void stop() = 0;
    // Wakes the service's thread (the background loader when the loaders'
    // busy count returns to 0). Nothing by default.
    virtual void wake() {}
    // The mapped priority (QV::GP::kPriority...) of the service's thread
    // while it runs; kNoThread for a service without a running thread.
    static constexpr int32_t kNoThread = -1000;
    virtual int32_t threadPriority() const noexcept { return kNoThread; }
};

enum class BEngineServiceKind : int32_t { importLibrary, script, disk, bgLoading };
inline constexpr int32_t kEngineServiceKinds = 4;

// Registers (null: removes) the service of a kind. Not while an engine exists.
void setEngineService(BEngineServiceKind kind, BEngineService* service) noexcept;
BEngineService* engineService(BEngineServiceKind kind) noexcept;

// The disk streaming's flush: runs every queued stream request. Called by
// lockEngine(true) under the stream-request lock. Null: nothing to flush.
using StreamRequestFlush = void (*)();
void setStreamRequestFlush(StreamRequestFlush flush) noexcept;

// The stream-request lock: guards the disk streaming's pending request list
// (the "Disk" thread, synchronous drains, lockEngine(true)). Made by the
// first engine, or by createStreamRequestLock when the streaming starts
// without one; destroyed when the last engine goes.
QV::GP::CriticalSection& streamRequestLock() noexcept;
// Creates the lock when it does not exist yet: false when it cannot be made.
bool createStreamRequestLock() noexcept;

// The process-wide count of disk-stream requests carried out: the streaming
// code counts each one (any thread, never blocks); the engine view reads it,
// and with `reset` starts it again from 0 (nothing counted in between is
// lost).
void countDiskStreamRequest() noexcept;
int64_t diskStreamRequestCount(bool reset) noexcept;

// Engines alive.
int32_t engineCount() noexcept;

// Calls `visit` for every engine alive, under the list's shared lock.
void forEachEngine(const std::function<void(BEngine&)>& visit);

namespace engine_services_detail {
// The engine constructor's and destructor's side (BEngine only). The first
// registration starts the services and creates the shared locks; the last
// unregistration stops the services.
void registerEngine(BEngine& engine);
void unregisterEngine(BEngine& engine) noexcept;
// Runs the flush, when there is one, under the stream-request lock.
void flushStreamRequests() noexcept;
} // namespace engine_services_detail
