#pragma once
// The output routing of a group: one table per source width, N = 1 .. 16
// channels. A table holds N rows (one per source channel) of sixteen 4-bit
// cells (0 .. 15) in 8 bytes: cell c lies in byte c / 2 of its row, in the
// low half when c is even and the high half when c is odd. What a cell
// selects is the voice output stage's business; the object model stores,
// clears and exchanges the cells. In the attribute form each row is 16
// hexadecimal digits ("outRouting_1" .. "outRouting_16").
//
// Threads: control thread under the engine or slot lock; the audio thread
// reads the cells.

#include <cstdint>
#include <cstring>

class BGroupOutputRoutingBase {
public:
    static constexpr int32_t kColumns = 16;
    static constexpr int32_t kRowBytes = 8;
    // The code of a channel played at unit gain: what a table that routes
    // nothing plays from each source channel k to destination k.
    static constexpr int32_t kUnityCode = 4;

    // Every cell 0.
    virtual void clear() noexcept = 0;
    // Writes cell (column, row), keeping the other half of its byte. Refused
    // (false, nothing written) for a column outside 0 .. 15, a row outside
    // 0 .. N - 1 or a value outside 0 .. 15: attribute forms feed it from
    // files.
    virtual bool set(int32_t column, int32_t row, int32_t value) noexcept = 0;
    // The cell; 0 for a column or row outside the table.
    virtual int32_t get(int32_t column, int32_t row) const noexcept = 0;
    virtual ~BGroupOutputRoutingBase() = default;

    // The names the filter panels use for set and get.
    bool setEntry(int32_t column, int32_t row, int32_t value) noexcept { return set(column, row, value); }
    int32_t entry(int32_t column, int32_t row) const noexcept { return get(column, row); }

    // get() on the bytes of a table of `rowCount` rows, for a reader that
    // must not call through the table (the voice render's mix).
    static int32_t getCell(const uint8_t* rows, int32_t rowCount, int32_t column, int32_t row) noexcept
    {
        if (column < 0 || column >= kColumns || row < 0 || row >= rowCount)
            return 0;
        const uint8_t byte = rows[row * kRowBytes + column / 2];
        return (column % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
    }

protected:
    BGroupOutputRoutingBase() noexcept = default;
    BGroupOutputRoutingBase(const BGroupOutputRoutingBase&) noexcept = default;
    BGroupOutputRoutingBase& operator=(const BGroupOutputRoutingBase&) noexcept = default;

    static bool setCell(uint8_t* rows, int32_t rowCount, int32_t column, int32_t row, int32_t value) noexcept
    {
        if (column < 0 || column >= kColumns || row < 0 || row >= rowCount || value < 0 || value > 15)
            return false;
        uint8_t& byte = rows[row * kRowBytes + column / 2];
        byte = (column % 2 == 0) ? uint8_t((byte & 0xF0) | value) : uint8_t((byte & 0x0F) | (value << 4));
        return true;
    }
};

template <int32_t N>
class BGroupOutputRouting final : public BGroupOutputRoutingBase {
    static_assert(N >= 1 && N <= 16);

public:
    static constexpr int32_t kRows = N;

    BGroupOutputRouting() noexcept = default;
    BGroupOutputRouting(const BGroupOutputRouting&) noexcept = default;
    BGroupOutputRouting& operator=(const BGroupOutputRouting&) noexcept = default;

    void clear() noexcept override { std::memset(rows, 0, sizeof rows); }
    bool set(int32_t column, int32_t row, int32_t value) noexcept override
    {
        return setCell(rows, N, column, row, value);
    }
    int32_t get(int32_t column, int32_t row) const noexcept override { return getCell(rows, N, column, row); }

    uint8_t rows[N * kRowBytes] = {};
};

// The sixteen tables of a group, outRouting_1 .. outRouting_16.
struct BGroupRoutingTables {
    // The table for sources of `channels` channels (1 .. 16); null otherwise.
    BGroupOutputRoutingBase* forChannels(int32_t channels) noexcept;
    const BGroupOutputRoutingBase* forChannels(int32_t channels) const noexcept
    {
        return const_cast<BGroupRoutingTables*>(this)->forChannels(channels);
    }
    // The bytes of the table for sources of `channels` channels (`channels`
    // rows of kRowBytes, read with BGroupOutputRoutingBase::getCell); null
    // where forChannels is null.
    const uint8_t* cells(int32_t channels) const noexcept;
    // Writes row `row` of that table whole from a word whose byte b, counted
    // from the least significant, holds cells 2b (low half) and 2b + 1: what
    // sixteen set() calls would write. Refused (false, nothing written) where
    // forChannels is null or the row is outside 0 .. channels - 1.
    bool setRowWord(int32_t channels, int32_t row, uint64_t word) noexcept;
    // Whether the table for `channels` sets any cell. One that sets none (no
    // edit has filled it; the loaders leave them so) plays each source
    // channel to the destination of its number at unit gain. False where
    // forChannels is null.
    bool routesAnything(int32_t channels) const noexcept { return routingCells(channels) != nullptr; }
    // The bytes cells() gives where the table sets any cell, else null: for
    // a reader of the cells that would otherwise find them twice.
    const uint8_t* routingCells(int32_t channels) const noexcept;
    // Clears all sixteen.
    void clearAll() noexcept;

    BGroupOutputRouting<1> outRouting_1;
    BGroupOutputRouting<2> outRouting_2;
    BGroupOutputRouting<3> outRouting_3;
    BGroupOutputRouting<4> outRouting_4;
    BGroupOutputRouting<5> outRouting_5;
    BGroupOutputRouting<6> outRouting_6;
    BGroupOutputRouting<7> outRouting_7;
    BGroupOutputRouting<8> outRouting_8;
    BGroupOutputRouting<9> outRouting_9;
    BGroupOutputRouting<10> outRouting_10;
    BGroupOutputRouting<11> outRouting_11;
    BGroupOutputRouting<12> outRouting_12;
    BGroupOutputRouting<13> outRouting_13;
    BGroupOutputRouting<14> outRouting_14;
    BGroupOutputRouting<15> outRouting_15;
    BGroupOutputRouting<16> outRouting_16;
};
