#pragma once
// Ensoniq instruments and disks written from their byte layouts, for the
// Ensoniq tests and the fuzz seeds. Plain bytes only.
//
// An instrument (offsets from its start; the image adds a 512-byte file
// header): its packed size at 0, patch-select masks at 44 + 2k, a layer mask
// at 52, key-mode table pointers at 60 + 4m, layer pointers at 100 + 4n,
// wave-header pointers at 132 + 4w. The builder puts layer n at 1024 + 256n,
// key-mode tables from 3072 and wave samples (288-byte header and data) from
// 4096, each on a 16-byte boundary, and pads the instrument to whole blocks.
//
// A disk: its block count at block 1 offset 14, the allocation table from
// block 5 (3 bytes per block), 2-block directories of 26-byte entries.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morvex::test {

using EnsoniqBytes = std::vector<uint8_t>;

inline void ensoniqPut(EnsoniqBytes& out, std::size_t at, int64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// The packed pointer of a position (a multiple of 16 below 2^24).
inline void ensoniqPointer(EnsoniqBytes& out, std::size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value >> 12);
    out[at + 1] = 0;
    out[at + 2] = static_cast<uint8_t>(value >> 4);
    out[at + 3] = static_cast<uint8_t>((value >> 16) & 0xF0);
}

// The packed size of a length below 2^24.
inline void ensoniqSize(EnsoniqBytes& out, std::size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value >> 4);
    out[at + 1] = static_cast<uint8_t>((value & 0x0F) << 4);
    out[at + 2] = static_cast<uint8_t>(value >> 16);
    out[at + 3] = static_cast<uint8_t>((value >> 8) & 0xF0);
}

struct EnsoniqLayerSpec {
    int number = 0;
    int keyMode = 0;
    int field46 = 0;
    uint8_t byte40 = 0;
    uint8_t byte42 = 0;
    // The wave sample of each key 0 .. 87 (0: none).
    std::array<uint8_t, 88> keys {};
    // The layer field at + 4 names another layer when set.
    int numberField = -1;

    EnsoniqLayerSpec& play(int wave, int low, int high)
    {
        for (int k = low; k <= high; ++k)
            keys[static_cast<std::size_t>(k)] = static_cast<uint8_t>(wave);
        return *this;
    }
};

struct EnsoniqWaveSpec {
    int number = 1;
    int source = 0; // header byte 34
    std::map<int, uint8_t> header; // further header bytes by offset
    EnsoniqBytes data;             // the sample data after the header
};

class EnsoniqInstrumentBuilder {
public:
    std::array<uint8_t, 4> selectMasks { 0xFF, 0, 0, 0 };
    uint8_t layerMask = 0xFF;

    void layer(const EnsoniqLayerSpec& spec) { layers_.push_back(spec); }
    void wave(const EnsoniqWaveSpec& spec) { waves_.push_back(spec); }
    // Key-mode table m (2 or more): the bytes from table offset 34 on.
    void keyModeTable(int mode, const EnsoniqBytes& entries) { tables_[mode] = entries; }

    // The instrument without the file header.
    EnsoniqBytes instrument() const
    {
        EnsoniqBytes out(4096, 0);
        for (int k = 0; k < 4; ++k)
            out[44 + 2 * static_cast<std::size_t>(k)] = selectMasks[static_cast<std::size_t>(k)];
        out[52] = layerMask;
        for (const EnsoniqLayerSpec& layer : layers_) {
            const std::size_t at = 1024 + 256 * static_cast<std::size_t>(layer.number);
            ensoniqPointer(out, 100 + 4 * static_cast<std::size_t>(layer.number), static_cast<uint32_t>(at));
            ensoniqPut(out, at + 4, 1600 + 64 * (layer.numberField >= 0 ? layer.numberField : layer.number), 2);
            out[at + 40] = layer.byte40;
            out[at + 42] = layer.byte42;
            out[at + 44] = static_cast<uint8_t>(layer.keyMode);
            ensoniqPut(out, at + 46, layer.field46, 2);
            for (std::size_t k = 0; k < 88; ++k)
                out[at + 48 + 2 * k] = layer.keys[k];
        }
        std::size_t tableAt = 3072;
        for (const auto& [mode, entries] : tables_) {
            ensoniqPointer(out, 60 + 4 * static_cast<std::size_t>(mode), static_cast<uint32_t>(tableAt));
            std::copy(entries.begin(), entries.end(), out.begin() + static_cast<std::ptrdiff_t>(tableAt + 34));
            tableAt += 256;
        }
        for (const EnsoniqWaveSpec& wave : waves_) {
            const std::size_t at = (out.size() + 15) / 16 * 16;
            out.resize(at + 288, 0);
            ensoniqPointer(out, 132 + 4 * static_cast<std::size_t>(wave.number), static_cast<uint32_t>(at));
            ensoniqSize(out, at, static_cast<uint32_t>(288 + wave.data.size()));
            // Header bytes of their own, so that a test sees whose they are.
            for (std::size_t i = 4; i < 288; ++i)
                out[at + i] = static_cast<uint8_t>(i * 3 + static_cast<std::size_t>(wave.number) * 41);
            out[at + 34] = static_cast<uint8_t>(wave.source);
            for (const auto& [offset, value] : wave.header)
                out[at + static_cast<std::size_t>(offset)] = value;
            out.insert(out.end(), wave.data.begin(), wave.data.end());
        }
        out.resize((out.size() + 511) / 512 * 512, 0);
        ensoniqSize(out, 0, static_cast<uint32_t>(out.size()));
        return out;
    }
    // The instrument behind a zeroed 512-byte file header: an ".efe" file.
    EnsoniqBytes image() const
    {
        EnsoniqBytes out(512, 0);
        const EnsoniqBytes body = instrument();
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    // Where a wave sample's header lies in the instrument.
    static uint32_t pointer(const EnsoniqBytes& instrument, int wave)
    {
        const std::size_t at = 132 + 4 * static_cast<std::size_t>(wave);
        return uint32_t { instrument[at + 3] } << 16 | uint32_t { instrument[at] } << 12 | uint32_t { instrument[at + 2] } << 4;
    }

private:
    std::vector<EnsoniqLayerSpec> layers_;
    std::vector<EnsoniqWaveSpec> waves_;
    std::map<int, EnsoniqBytes> tables_;
};

class EnsoniqDiskBuilder {
public:
    explicit EnsoniqDiskBuilder(int blocks)
        : bytes_(static_cast<std::size_t>(blocks) * 512, 0)
    {
        ensoniqPut(bytes_, 512 + 14, blocks, 4);
    }

    // The allocation-table entry of `block`: the block that follows it.
    void link(int block, int next)
    {
        const std::size_t at = static_cast<std::size_t>(5 + block / 170) * 512 + 3 * static_cast<std::size_t>(block % 170);
        ensoniqPut(bytes_, at, next, 3);
    }
    // Writes `data` block by block into `blocks`, chained in the table.
    void place(const EnsoniqBytes& data, const std::vector<int>& blocks)
    {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::size_t from = 512 * i;
            for (std::size_t b = 0; b < 512 && from + b < data.size(); ++b)
                bytes_[static_cast<std::size_t>(blocks[i]) * 512 + b] = data[from + b];
            link(blocks[i], i + 1 < blocks.size() ? blocks[i + 1] : 0);
        }
    }
    // Directory entry `slot` (1 .. 38) of the directory at `directory`.
    void entry(int directory, int slot, int type, const std::string& name, int sizeBlocks, int contiguous, int first)
    {
        const std::size_t at = static_cast<std::size_t>(directory) * 512 + 26 * static_cast<std::size_t>(slot);
        bytes_[at + 1] = static_cast<uint8_t>(type);
        for (std::size_t i = 0; i < 12; ++i)
            bytes_[at + 2 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
        ensoniqPut(bytes_, at + 14, sizeBlocks, 2);
        ensoniqPut(bytes_, at + 16, contiguous, 2);
        ensoniqPut(bytes_, at + 18, first, 4);
    }
    uint8_t& at(std::size_t position) { return bytes_[position]; }

    const EnsoniqBytes& disk() const { return bytes_; }
    // The same disk behind the 58-byte header of a ".gkh" image.
    EnsoniqBytes gkh() const
    {
        EnsoniqBytes out(58, 0x47);
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        out.resize(out.size() + 512 - 58, 0);
        return out;
    }

private:
    EnsoniqBytes bytes_;
};

} // namespace morvex::test
