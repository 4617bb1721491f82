#pragma once
// The partition plans of the convolution cores: for each latency class a
// table of rows, each row the partition sizes and counts that cover an
// impulse response up to the row's total length. A core picks the first row
// whose total is at least its impulse's length.
//
// Threads: the tables are built once, on first use, under a static
// initialisation guard; lookups are read-only afterwards (never on the audio
// thread: they belong to preparation).

#include <cstdint>
#include <span>

namespace QV::DSP {

// One row: total length covered, stage count (1 .. 7), then seven pairs of
// (partition size, partition count), unused pairs zero.
struct PartitionPlan {
    static constexpr int32_t kMaxStages = 7;

    int32_t totalLength = 0;
    int32_t stageCount = 0;
    struct Stage {
        int32_t size = 0;
        int32_t count = 0;
    } stages[kMaxStages];

    int32_t firstSize() const noexcept { return stages[0].size; }
    int32_t lastSize() const noexcept { return stages[stageCount - 1].size; }
};
static_assert(sizeof(PartitionPlan) == 16 * sizeof(int32_t));

// The longest impulse response any core holds: every table ends here.
constexpr int32_t kMaxImpulseLength = 67'108'864;

// Which rows a core uses.
enum class PlanTable {
    ownZeroLatency,  // Convolver: the latency-0 table, two 64-partitions fewer (the head)
    ownWithLatency,  // Convolver_with_Latency, by its latency
    fftw,            // Convolver_FFTW, by its latency
};

// The rows for a core kind and latency; empty for a latency the kind does
// not support (ownWithLatency: 128 .. 4096; fftw: 0, 64, 128 .. 4096; the
// zero-latency core ignores the latency).
std::span<const PartitionPlan> planTable(PlanTable kind, int32_t latency);

// The index of the first row whose total is at least `length` (cut to
// kMaxImpulseLength first); -1 for an empty table.
int32_t findPlanRow(std::span<const PartitionPlan> rows, int64_t length) noexcept;

} // namespace QV::DSP
