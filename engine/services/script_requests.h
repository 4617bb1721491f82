#pragma once
// The engine requests of the "Script" thread: one process-wide table of 256
// request records shared by every engine. Scripts on the audio thread (and
// other engine code) post work that needs files or long edits; the "Script"
// thread performs it one request after the other, oldest first.
//
// Each record carries an atomic state (free, filling, pending, superseded,
// cancelled, running) with a generation count that every claim advances.
// A poster claims a free record by compare-and-swap, fills it, makes it
// pending and pushes it on the lock-free request stack; an equal pending
// request of a coalescing tag is marked superseded in place, never taken off
// the stack. Removing an engine's or an instrument's requests marks them
// cancelled. Only the worker pops the stack: it runs the pending records and
// frees the marked ones unrun, so a dropped request can never come back and
// a record is never on the stack twice.
//
// Threads:
// - postEngineParameterRequest: any thread, the audio thread included; it
//   never blocks, allocates or touches a file (one event signal);
// - the drops and runScriptRequests: control threads and the "Script"
//   thread; they serialise on the request lock, which the worker holds
//   while it performs a batch, so after a drop returns none of the dropped
//   requests runs or is running;
// - the service's start and stop: the engine list's start-up and shutdown
//   (engine_services.h), on a control thread.

#include "engine/model/engine_services.h"
#include "varave/gp/critical_section.h"

#include <atomic>
#include <cstdint>

class BEngine;

// What a poster hands over; the texts are copied (null: empty).
struct BEngineRequestParams {
    // The value kind the parameter setter is given.
    int32_t kind = 0;
    BEngine* engine = nullptr;
    // An engine parameter tag or one of the worker's request codes.
    int32_t tag = 0;
    // Instrument address (slot × 128 + program); from 8192 the rack.
    int32_t address = 0;
    // Index (slot, group or list; -1 all), count and extra argument.
    int32_t valueA = 0;
    int32_t valueB = 0;
    int32_t valueC = 0;
    // Cut to 320 and 322 bytes.
    const char* text = nullptr;
    const char* secondText = nullptr;
    int64_t wideValue = 0;
    // The caller's running request number.
    int32_t serial = 0;
    uint8_t flagValue = 0;
    int32_t extraValue = 0;
    int64_t secondWideValue = 0;
    // Mark the tag as changed for the editor once performed.
    bool notify = false;
    // Set to 1 after a parameter request (null: none). Must outlive the
    // request.
    std::atomic<int32_t>* done = nullptr;
    // The script's pending asynchronous wait, -1 for none.
    int32_t callback = -1;
};

// One request as the worker performs it: a plain copy of a record.
struct BEngineRequest {
    static constexpr int32_t kTextBytes = 321;
    static constexpr int32_t kSecondTextBytes = 323;

    int32_t kind = 0;
    BEngine* engine = nullptr;
    char text[kTextBytes] = {};
    char secondText[kSecondTextBytes] = {};
    int32_t valueA = 0;
    int32_t valueB = 0;
    int32_t valueC = 0;
    uint8_t flagValue = 0;
    uint8_t notify = 0;
    int32_t tag = 0;
    int64_t wideValue = 0;
    int32_t extraValue = 0;
    int64_t secondWideValue = 0;
    int32_t address = 0;
    int32_t serial = 0;
    std::atomic<int32_t>* done = nullptr;
    int32_t callback = -1;
};

// Performs one request on the "Script" thread (the request worker installs
// it; until then requests are released unperformed). Called under the
// request lock, oldest request first.
class BEngineRequestPerformer {
public:
    virtual ~BEngineRequestPerformer() = default;
    virtual void perform(const BEngineRequest& request) = 0;
};

// Installs the performer (null: none). Not while a batch runs.
void setEngineRequestPerformer(BEngineRequestPerformer* performer) noexcept;

inline constexpr int32_t kEngineRequestRecords = 256;

// Whether requests for `tag` replace an equal pending one: tags 1 .. 363 and
// 416 .. 426.
constexpr bool isCoalescingRequestTag(int32_t tag) noexcept
{
    return (tag >= 1 && tag <= 363) || (tag >= 416 && tag <= 426);
}

// Posts one request. For a coalescing tag, a pending request equal in
// engine, address, the three values, flag, tag, extra value and kind is
// superseded first (released unrun). Then the first free record is claimed,
// filled, pushed, and the "Script" thread woken. With every record in use
// the request is dropped and counted (droppedEngineRequests): false. Any
// thread; wait-free but for the stack's retries.
bool postEngineParameterRequest(const BEngineRequestParams& params) noexcept;

// A script's engine-parameter write (kind 2) for the "Script" thread: tag
// `tag` of `address` with the group or strip index, the slot and the
// generic index as the script gave them; `integer` marks a whole-number
// value. `callback` is the script's pending wait (-1 none). False when the
// job was dropped. Any thread, as postEngineParameterRequest.
bool postScriptEngineParameterJob(BEngine& engine, int32_t tag, int32_t address, int32_t index, int32_t slot,
                                  int32_t generic, int64_t wideValue, bool integer, int32_t callback) noexcept;

// Cancels every pending request of `engine` (the engine's destructor), or
// of the instrument at `address` of `engine` (the program's destructor);
// the others keep their order. Waits for a batch the worker is running.
void dropEngineRequests(const BEngine* engine) noexcept;
void dropInstrumentRequests(const BEngine* engine, int32_t address) noexcept;

// The worker's batch, also callable directly (tests, a stopped worker):
// under the request lock takes every pushed record, performs the pending
// ones oldest first and frees every record it took. Answers the number
// performed.
int32_t runScriptRequests();

// The request lock a batch runs under. Writers that must not overlap a
// request (the host state snapshot) hold it too; it is recursive for its
// owner. Any control thread.
QV::GP::CriticalSection& engineRequestLock() noexcept;

// Records not free (claimed, pending or waiting to be freed by the worker).
int32_t engineRequestsInUse() noexcept;
// Frees every record and empties the request stack, so that the "Script"
// thread starts on a free table; requests still pending are dropped
// unperformed. Only while no worker runs (the service's start).
void freeEngineRequestRecords() noexcept;
// Requests dropped because every record was in use, since the last reset
// (`reset` starts the count again from 0).
int64_t droppedEngineRequests(bool reset) noexcept;

// The "Script" thread as an engine service: start creates its wake-up and
// finished events and starts the thread (for the first engine's
// startEngineServices); stop is stopScriptThread. At every wake the thread
// runs a batch and then lets each engine re-synchronise to a tempo change
// its audio thread noted. A stopped service can be started again; requests
// still pending then run at its first wake.
class BScriptThreadService final : public BEngineService {
public:
    ~BScriptThreadService() override;
    // Throws std::runtime_error when the events or the thread cannot be
    // made (nothing is left running then).
    void start() override;
    void stop() override { stopScriptThread(); }
    void wake() override;
    // Raises the stop counter, wakes the thread, waits for it to end and
    // closes its handle and events. Nothing when it is not running.
    void stopScriptThread() noexcept;
    bool running() const noexcept;
    int32_t threadPriority() const noexcept override;
};
