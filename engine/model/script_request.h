#pragma once
// The global script request table: 256 records in one static table, built
// at start-up, through which the "Script" thread hands parameter requests
// to the engine. A record is claimed through its claim counter; the
// request's own fields belong to the request handling.
//
// Threads: any; the claim counter is atomic.

#include <atomic>
#include <cstdint>

struct BScriptRequestRecord {
    int32_t first = 0;
    // Above 0 while a thread holds the record.
    std::atomic<int32_t> claim{0};
    int32_t last = 0;
};

inline constexpr int32_t kScriptRequestRecords = 256;

// The process-wide table of kScriptRequestRecords records.
BScriptRequestRecord* scriptRequestTable() noexcept;
