#pragma once
// BModulationDisplayTable: where a control finds the current modulated value
// of its parameter. The render writes the last modulated value of each
// destination and sub-index (cell destination * 16 + sub-index) with a
// freshness count into its own table; at the end of a block it copies every
// cell with a count of 1 or more into the display table and clears its own
// count. The display lowers a cell's count by one per reading and shows the
// value while the count stays above 0.
//
// Each cell is one 64-bit atomic word (value and count together), so the
// display's decrement and the audio thread's copy never tear a cell.
//
// Threads: write and publish on the audio thread (noexcept, allocation- and
// lock-free); takeDisplayValue on the GUI thread, one reader per cell (each
// reading consumes a count).

#include <atomic>
#include <cstdint>

class BModulationDisplayTable {
public:
    // Destination ids 0..218, 16 sub-indices each.
    static constexpr int32_t kDestinations = 219;
    static constexpr int32_t kSubIndices = 16;
    static constexpr int32_t kCells = kDestinations * kSubIndices;

    BModulationDisplayTable() noexcept;
    BModulationDisplayTable(const BModulationDisplayTable&) = delete;
    BModulationDisplayTable& operator=(const BModulationDisplayTable&) = delete;

    // The cell of a destination and sub-index; -1 outside the table.
    static int32_t cellOf(int32_t destination, int32_t subIndex) noexcept;

    // Stores a modulated value with its freshness count in the render's
    // table; a cell outside 0..kCells - 1 is ignored. Audio thread.
    void write(int32_t cell, float value, int16_t count) noexcept;
    // End of block: copies every render cell with a count of 1 or more into
    // the display table and sets the render cell's count to 0. Audio thread.
    void publish() noexcept;
    // Lowers the display cell's count by one when it is positive; true, with
    // the cell's value, when the count is then still above 0. False for a
    // spent or never-written cell and for a cell outside the table.
    bool takeDisplayValue(int32_t cell, float& value) noexcept;

private:
    static uint64_t pack(float value, int16_t count) noexcept;
    static float valueOf(uint64_t word) noexcept;
    static int16_t countOf(uint64_t word) noexcept;

    std::atomic<uint64_t> rendered_[kCells];
    std::atomic<uint64_t> display_[kCells];
};
