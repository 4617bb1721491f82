/*
 * Expands compact run lists into rows of partition sizes and counts, and looks rows up by impulse
 * length. The first call to planTable builds all tables together: parseRuns turns each text into
 * rows, then the variants for the own cores are made from copies of those base tables. planTable
 * picks a table by core kind and latency and returns a view into that lasting storage. findPlanRow
 * runs a binary search over such a view, so the run lists must keep the row totals ascending.
 */
#include "engine/effects/convolution/partition_plans.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace QV::DSP {

namespace {

// Each table as its run list: a run is a stage list "NxP ..." whose last
// count may run over a range "lo-hi" (one row per count); runs end with ';'.
constexpr std::string_view kRunsLatency0 =
    "64x6-30; 64x12 256x5-24; 64x24 512x11-21; 64x12 256x9 1024x11-17; 64x12 256x9 1024x19-24; "
    "64x12 256x21 2048x11-17; 64x12 256x21 2048x19-27; 64x24 512x21 4096x13-17; 64x24 512x21 4096x19-24; "
    "64x12 256x9 1024x21 8192x11-17; 64x12 256x9 1024x21 8192x19-27; 64x12 256x21 2048x21 16384x13-17; "
    "64x12 256x21 2048x21 16384x19-34; 64x12 256x21 2048x21 16384x36-39; 64x12 256x9 1024x21 8192x21 65536x8-9; "
    "64x12 256x9 1024x21 8192x21 65536x11-17; 64x12 256x9 1024x21 8192x21 65536x19-30; "
    "64x12 256x21 2048x21 16384x21 131072x14-17; 64x12 256x21 2048x21 16384x21 131072x19-42; "
    "64x12 256x9 1024x21 8192x21 65536x13 262144x19-69; "
    "64x12 256x9 1024x21 8192x21 65536x13 262144x28 1048576x11-56;";
// Totals may jump between rows, and a length in a gap takes the next larger row: 1025 samples pass
// over 128x8 (1024) and get 128x16 (2048).
constexpr std::string_view kRunsLatency128 =
    "128x8; 128x16; 128x32; 128x12 512x13; 128x24 1024x13-24; 128x12 512x9 2048x11-24; 128x12 512x21 4096x11-27; "
    "128x24 1024x21 8192x13-27; 128x12 512x9 2048x21 16384x13-27; 128x12 512x21 4096x21 32768x13-29; "
    "128x24 1024x21 8192x21 65536x14-53; 128x12 512x21 4096x21 32768x21 131072x22-26; "
    "128x12 512x9 2048x21 16384x21 131072x30; 128x12 512x21 4096x21 32768x21 262144x14-45; "
    "128x24 1024x21 8192x21 65536x29 524288x21-70; 128x24 1024x21 8192x21 65536x29 524288x28 2097152x11-24;";
constexpr std::string_view kRunsLatency256 =
    "256x4; 256x8; 256x16; 256x32; 256x12 1024x13-24; 256x24 2048x11-27; 256x12 1024x9 4096x13-24; "
    "256x12 1024x21 8192x11-27; 256x24 2048x21 16384x13-39; 256x12 1024x21 8192x21 65536x8-30; "
    "256x24 2048x21 16384x21 131072x14-32; 256x12 1024x9 4096x21 32768x21 262144x15-30; "
    "256x12 1024x21 8192x21 65536x21 524288x14-45; 256x24 2048x21 16384x21 131072x29 1048576x21-60;";
constexpr std::string_view kRunsLatency512 =
    "512x2; 512x4; 512x8; 512x16; 512x32-35; 512x12 2048x6-24; 512x24 4096x11-36; 512x12 2048x21 16384x7-27; "
    "512x24 4096x21 32768x13-41; 512x12 2048x21 16384x21 131072x9-30; "
    "512x24 4096x21 32768x21 32768x24 262144x11-33; 512x12 2048x9 8192x21 65536x21 524288x17-30; "
    "512x12 2048x21 16384x21 131072x21 1048576x14-45; 512x24 4096x21 32768x21 262144x29 2097152x21-28;";
constexpr std::string_view kRunsLatency1024 =
    "1024x2; 1024x4; 1024x8-38; 1024x12 4096x7-24; 1024x24 8192x11-39; 1024x12 4096x21 32768x8-27; "
    "1024x24 8192x21 65536x13-43; 1024x12 4096x21 32768x21 262144x9-30; 1024x24 8192x21 65536x21 524288x14-39; "
    "1024x12 4096x9 16384x21 131072x21 1048576x19-30; 1024x12 4096x21 32768x21 262144x21 2097152x14-29;";
constexpr std::string_view kRunsLatency2048 =
    "2048x2; 2048x4-39; 2048x12 8192x7-24; 2048x24 16384x11-41; 2048x12 8192x21 65536x9-27; "
    "2048x24 16384x21 131072x13-44; 2048x12 8192x21 65536x21 524288x9-29; "
    "2048x24 16384x21 131072x21 1048576x13-42; 2048x12 8192x9 32768x21 262144x21 2097152x20-29;";
constexpr std::string_view kRunsLatency4096 =
    "4096x2-42; 4096x12 16384x8-24; 4096x24 32768x11-43; 4096x12 16384x21 131072x9-27; "
    "4096x24 32768x21 262144x13-47; 4096x12 16384x21 131072x21 1048576x10-30; "
    "4096x24 32768x21 262144x21 2097152x14-29;";

// Leaves `at` on the first character that is not a digit, where parseRuns looks for 'x', '-', a
// space or ';'.
int32_t readNumber(std::string_view text, size_t& at) noexcept
{
    int32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    return value;
}

// The largest latency-0 row, ending in 1048576x56, adds up to exactly 67108864, so the 64-bit sum
// fits the 32-bit field.
int32_t totalOf(const PartitionPlan& row) noexcept
{
    int64_t total = 0;
    for (int32_t s = 0; s < row.stageCount; ++s)
        total += int64_t(row.stages[s].size) * row.stages[s].count;
    return int32_t(total);
}

// The run "64x12 256x5-24" becomes twenty rows, from 768 + 1280 = 2048 up to 768 + 6144 = 6912
// samples. The text has to stop right at its last ';', since even a space after it would begin
// another run, and each run needs between one and kMaxStages stages.
std::vector<PartitionPlan> parseRuns(std::string_view text)
{
    std::vector<PartitionPlan> rows;
    size_t at = 0;
    while (at < text.size()) {
        PartitionPlan run;
        int32_t last = 0;
        while (at < text.size() && text[at] != ';') {
            if (text[at] == ' ') {
                ++at;
                continue;
            }
            const int32_t size = readNumber(text, at);
            ++at; // 'x'
            const int32_t count = readNumber(text, at);
            last = count;
            if (at < text.size() && text[at] == '-') {
                ++at;
                last = readNumber(text, at);
            }
            run.stages[run.stageCount++] = {size, count};
        }
        ++at; // ';'
        PartitionPlan::Stage& tail = run.stages[run.stageCount - 1];
        // Without a range `last` equals the tail's own count, so the run gives a single row. The
        // total is worked out per row because the tail count changes it.
        for (int32_t count = tail.count, first = tail.count; count <= std::max(last, first); ++count) {
            PartitionPlan row = run;
            row.stages[row.stageCount - 1].count = count;
            row.totalLength = totalOf(row);
            rows.push_back(row);
        }
    }
    return rows;
}

// The own zero-latency core's rows: two 64-sample partitions fewer in the
// first stage (its 128-tap head stands for them), every total kept.
std::vector<PartitionPlan> withoutHead(std::vector<PartitionPlan> rows)
{
    // The row 64x6 with total 384 becomes 64x4 and keeps 384: 256 samples in partitions plus the
    // 128 of the head. The stages of these rows therefore add up to 128 less than totalLength.
    for (PartitionPlan& row : rows)
        row.stages[0].count -= 2;
    return rows;
}

// A latency-L own core uses the table of L / 2; from 2048 on it is preceded
// by the single-partition row {L / 2, L / 2 x 1}.
std::vector<PartitionPlan> withLeadingRow(std::vector<PartitionPlan> rows, int32_t half)
{
    PartitionPlan first;
    first.totalLength = half;
    first.stageCount = 1;
    first.stages[0] = {half, 1};
    // The 1024 table begins with 1024x2 = 2048 samples, so a row of 1024 in front keeps the totals
    // ascending.
    rows.insert(rows.begin(), first);
    return rows;
}

struct Tables {
    std::vector<PartitionPlan> base[7]; // latency 0/64, 128, 256, 512, 1024, 2048, 4096
    std::vector<PartitionPlan> own0;
    std::vector<PartitionPlan> own2048;
    std::vector<PartitionPlan> own4096;

    Tables()
    {
        const std::string_view runs[7] = {kRunsLatency0, kRunsLatency128, kRunsLatency256, kRunsLatency512,
                                          kRunsLatency1024, kRunsLatency2048, kRunsLatency4096};
        for (int32_t i = 0; i < 7; ++i)
            base[i] = parseRuns(runs[i]);
        // The base tables must be filled before these copies are taken. base[0] itself stays
        // whole, as fftw at latency 0 and 64 and ownWithLatency at 128 read it.
        own0 = withoutHead(base[0]);
        own2048 = withLeadingRow(base[4], 1024);
        own4096 = withLeadingRow(base[5], 2048);
    }
};

const Tables& tables()
{
    // The spans from planTable point into this object, which is not changed after construction and
    // lasts until the program ends.
    static const Tables t;
    return t;
}

// 0 for latency 0 and 64, 1 for 128, ... 6 for 4096; -1 otherwise.
int32_t baseIndex(int32_t latency) noexcept
{
    if (latency == 0 || latency == 64)
        return 0;
    for (int32_t i = 1, l = 128; i < 7; ++i, l *= 2)
        if (latency == l)
            return i;
    return -1;
}

} // namespace

std::span<const PartitionPlan> planTable(PlanTable kind, int32_t latency)
{
    const Tables& t = tables();
    switch (kind) {
    case PlanTable::ownZeroLatency:
        return t.own0;
    case PlanTable::fftw: {
        const int32_t i = baseIndex(latency);
        return i < 0 ? std::span<const PartitionPlan>() : std::span<const PartitionPlan>(t.base[i]);
    }
    case PlanTable::ownWithLatency:
        if (latency == 2048)
            return t.own2048;
        if (latency == 4096)
            return t.own4096;
        if (latency == 64 || latency == 0)
            return {};
        // Latency 512 halves to 256 and so gets base[2]. The upper bound is needed because 8192
        // halves to 4096, which has an index of its own.
        if (const int32_t i = baseIndex(latency / 2); i >= 0 && latency >= 128 && latency <= 1024)
            return t.base[i];
        return {};
    }
    return {};
}

int32_t findPlanRow(std::span<const PartitionPlan> rows, int64_t length) noexcept
{
    if (rows.empty())
        return -1;
    length = std::clamp<int64_t>(length, 0, kMaxImpulseLength);
    // In the latency-0 table a length of 384 finds row 0, while 385 finds row 1 with its total of
    // 448. A negative length was raised to 0 and also gets row 0.
    const auto at = std::lower_bound(rows.begin(), rows.end(), length,
                                     [](const PartitionPlan& row, int64_t l) { return row.totalLength < l; });
    // The end is reached only when the rows stop short of the cut length; the last row is then the
    // answer although it covers less.
    return at == rows.end() ? int32_t(rows.size()) - 1 : int32_t(at - rows.begin());
}

} // namespace QV::DSP
