#pragma once
// Yamaha Motif files built from their block layout (big-endian), for the
// reader's tests and the fuzz seeds: a header whose directory lists the
// blocks in file order, the waveform entry and data blocks, the wave-data
// entry and data blocks, and a voice block behind them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace morvex::test {

struct MotifLayout {
    std::vector<std::string> tags;     // directory order
    std::vector<int64_t> blocks;       // file positions, same order
    std::vector<int64_t> waveforms;    // file position of each waveform's data
    std::vector<std::vector<int64_t>> chunks; // per waveform, each chunk's length field
    int64_t wave = 0;                  // the DWIM block
};

class MotifBytes {
public:
    std::vector<uint8_t> bytes;
    int64_t size() const { return static_cast<int64_t>(bytes.size()); }
    void put(int64_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(at + i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    void four(uint32_t value)
    {
        bytes.resize(bytes.size() + 4);
        put(size() - 4, value);
    }
    void text(const std::string& value, size_t width)
    {
        std::string field = value;
        field.resize(width, ' ');
        bytes.insert(bytes.end(), field.begin(), field.end());
    }
    void zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }
};

// One block: tag, length, body.
inline std::vector<uint8_t> motifBlock(const std::string& tag, const std::vector<uint8_t>& body)
{
    MotifBytes b;
    b.text(tag, 4);
    b.four(static_cast<uint32_t>(body.size()));
    b.bytes.insert(b.bytes.end(), body.begin(), body.end());
    return b.bytes;
}

// An entry block body: 4 bytes, then entries of 50 bytes (length 42, the
// value at 12, the data offset at 20, the name at 29).
inline std::vector<uint8_t> motifEntries(const std::vector<int64_t>& offsets, const std::vector<std::string>& names)
{
    MotifBytes b;
    b.zeros(4);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int64_t at = b.size();
        b.zeros(50);
        b.put(at + 4, 42);
        b.put(at + 12, static_cast<uint32_t>(100 + i));
        b.put(at + 20, static_cast<uint32_t>(offsets[i]));
        std::string name = i < names.size() ? names[i] : "";
        name.resize(21, ' ');
        std::memcpy(b.bytes.data() + at + 29, name.data(), 21);
    }
    return b.bytes;
}

// `waveforms` lists each waveform's elements by channel count. With
// `waveLast` the wave data end the file; otherwise a voice block follows.
inline std::vector<uint8_t> motifFile(const std::vector<std::vector<int>>& waveforms, bool waveLast,
                                      MotifLayout& layout)
{
    // Waveform data: 4 bytes, 4, the element count (little-endian), the
    // element records; the waveform count stands in front of the first.
    MotifBytes data;
    data.four(static_cast<uint32_t>(waveforms.size()));
    std::vector<int64_t> dataOffsets;
    MotifBytes wave;
    std::vector<int64_t> waveOffsets;
    std::vector<std::vector<int64_t>> chunkOffsets;
    for (size_t w = 0; w < waveforms.size(); ++w) {
        dataOffsets.push_back(data.size() + 8);
        data.zeros(12);
        data.bytes[static_cast<size_t>(data.size() - 4)] = static_cast<uint8_t>(waveforms[w].size());
        for (int channels : waveforms[w]) {
            const int64_t record = data.size();
            data.zeros(68);
            data.bytes[static_cast<size_t>(record + 11)] = static_cast<uint8_t>(channels);
        }
        waveOffsets.push_back(wave.size() + 8);
        wave.zeros(12);
        chunkOffsets.emplace_back();
        int n = 0;
        for (int channels : waveforms[w])
            for (int c = 0; c < channels; ++c) {
                chunkOffsets.back().push_back(wave.size() + 8);
                const uint32_t length = static_cast<uint32_t>(10 + 2 * n++);
                wave.four(length);
                wave.bytes.insert(wave.bytes.end(), length, static_cast<uint8_t>(0x40 + n));
            }
    }
    std::vector<std::string> names;
    for (size_t w = 0; w < waveforms.size(); ++w)
        names.push_back("Wave " + std::to_string(w + 1));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks {
        { "EWFM", motifBlock("EWFM", motifEntries(dataOffsets, names)) },
        { "DWFM", motifBlock("DWFM", data.bytes) },
        { "EWIM", motifBlock("EWIM", motifEntries(waveOffsets, {})) },
        { "DWIM", motifBlock("DWIM", wave.bytes) },
    };
    if (!waveLast)
        blocks.push_back({ "EVCE", motifBlock("EVCE", std::vector<uint8_t>(30, 7)) });

    MotifBytes file;
    file.zeros(64);
    file.put(32, static_cast<uint32_t>(8 * blocks.size()));
    file.zeros(8 * blocks.size());
    layout = MotifLayout {};
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int64_t at = file.size();
        std::memcpy(file.bytes.data() + 64 + 8 * i, blocks[i].first.data(), 4);
        file.put(64 + 8 * static_cast<int64_t>(i) + 4, static_cast<uint32_t>(at));
        layout.tags.push_back(blocks[i].first);
        layout.blocks.push_back(at);
        file.bytes.insert(file.bytes.end(), blocks[i].second.begin(), blocks[i].second.end());
    }
    layout.wave = layout.blocks[3];
    for (size_t w = 0; w < waveforms.size(); ++w) {
        layout.waveforms.push_back(layout.blocks[1] + dataOffsets[w]);
        layout.chunks.emplace_back();
        for (int64_t c : chunkOffsets[w])
            layout.chunks.back().push_back(layout.wave + c);
    }
    return file.bytes;
}

} // namespace morvex::test
