#pragma once
// Kurzweil file images written from the file's byte layout, for the object
// and parameter tests, the zone-table benchmark and the fuzz seeds: "PRAM"
// at 0, the end of the object area at 4, objects from 32 (negated length,
// id word, data offset, 18-character name, data), big-endian throughout.
// Plain bytes only, so that the seed writer and the benchmark use it too.

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace morvex::test {

using KurzweilBytes = std::vector<uint8_t>;

inline void kurzweilPut(KurzweilBytes& out, std::size_t at, int64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// One layer of a program: its tag-9 segment and its tag-64 segment.
struct KurzweilLayerSpec {
    int lowKey = 12;
    int highKey = 127;
    uint8_t velocityByte = 0;          // byte 6: low (bits 3-5) and high (bits 0-2) velocity steps
    bool explicitVelocity = false;     // byte 7 = 0x82: bytes 1 and 11 hold the range
    int lowVelocityMinus64 = 0;        // signed byte 1
    int highVelocityMinus127 = 0;      // signed byte 11
    bool secondKeymap = false;         // flag 0x20 of byte 9
    int skip = 0;                      // byte 13
    int firstKeymap = 0;               // tag-64 offset 12
    int secondKeymapId = 0;            // tag-64 offset 8
    int transposeA = 0;                // tag-64 offset 2
    int transposeB = 0;                // tag-64 offset 16
    std::map<int, uint8_t> parameters; // further tag-64 bytes by offset
    std::vector<KurzweilBytes> after;  // segments after the tag-64 one
};

struct KurzweilSampleHeaderSpec {
    int rootKey = 60;
    int pitchAdjust = 0;
    int32_t firstAddress = 0;  // header offset 12
    int32_t secondAddress = 0; // header offset 20
    uint32_t period = 0;       // header offset 28, nanoseconds
    uint8_t flags = 0;         // header offset 1: bit 7 no loop, bit 1 forward-backward
    int32_t startAddress = 0;  // header offset 8
    int32_t loopAddress = 0;   // header offset 16
};

class KurzweilFileBuilder {
public:
    static constexpr std::size_t kObjectHeader = 28;

    // Each returns the object's index.
    std::size_t program(int id, const std::vector<KurzweilLayerSpec>& layers, const std::string& name = "PROGRAM")
    {
        KurzweilBytes data(16, 0);
        data[0] = 8;
        data[2] = static_cast<uint8_t>(layers.size());
        std::vector<std::size_t> layerAt;
        for (const KurzweilLayerSpec& layer : layers) {
            layerAt.push_back(data.size());
            KurzweilBytes segment(16, 0);
            segment[0] = 9;
            segment[1] = static_cast<uint8_t>(layer.lowVelocityMinus64);
            segment[4] = static_cast<uint8_t>(layer.lowKey);
            segment[5] = static_cast<uint8_t>(layer.highKey);
            segment[6] = layer.velocityByte;
            segment[7] = layer.explicitVelocity ? 0x82 : 0;
            segment[9] = layer.secondKeymap ? 0x20 : 0;
            segment[11] = static_cast<uint8_t>(layer.highVelocityMinus127);
            segment[13] = static_cast<uint8_t>(layer.skip);
            KurzweilBytes parameters(32, 0);
            parameters[0] = 64;
            parameters[2] = static_cast<uint8_t>(layer.transposeA);
            parameters[16] = static_cast<uint8_t>(layer.transposeB);
            kurzweilPut(parameters, 8, layer.secondKeymapId, 2);
            kurzweilPut(parameters, 12, layer.firstKeymap, 2);
            for (const auto& [offset, value] : layer.parameters)
                parameters[static_cast<std::size_t>(offset)] = value;
            data.insert(data.end(), segment.begin(), segment.end());
            data.insert(data.end(), parameters.begin(), parameters.end());
            for (const KurzweilBytes& more : layer.after)
                data.insert(data.end(), more.begin(), more.end());
        }
        data.push_back(0);
        layers_[objects_.size()] = layerAt;
        return add(0x90, id, name, data);
    }

    // `entries` follow the 28-byte keymap header; `pointers` are the eight
    // velocity-zone offsets (16, 14, ..., 2: one table for all).
    std::size_t keymap(int id, int sampleId, int layout, int entrySize, const KurzweilBytes& entries,
        const std::array<int, 8>& pointers = { 16, 14, 12, 10, 8, 6, 4, 2 })
    {
        KurzweilBytes data(28, 0);
        kurzweilPut(data, 0, sampleId, 2);
        data[3] = static_cast<uint8_t>(layout);
        data[11] = static_cast<uint8_t>(entrySize);
        for (std::size_t k = 0; k < 8; ++k)
            kurzweilPut(data, 12 + 2 * k, pointers[k], 2);
        data.insert(data.end(), entries.begin(), entries.end());
        return add(0x94, id, "KEYMAP", data);
    }

    // A sample with one header per element (two for a stereo sample, whose
    // channel count then reads 2).
    std::size_t sample(int id, const std::vector<KurzweilSampleHeaderSpec>& headers,
        const std::string& name = "SAMPLE")
    {
        KurzweilBytes data(12 + 32 * headers.size(), 0);
        data[3] = headers.size() >= 2 ? 1 : 0;
        data[6] = static_cast<uint8_t>(headers.empty() ? 0 : headers.size() - 1);
        for (std::size_t h = 0; h < headers.size(); ++h) {
            const std::size_t at = 12 + 32 * h;
            data[at] = static_cast<uint8_t>(headers[h].rootKey);
            data[at + 1] = headers[h].flags;
            kurzweilPut(data, at + 8, headers[h].startAddress, 4);
            kurzweilPut(data, at + 16, headers[h].loopAddress, 4);
            kurzweilPut(data, at + 4, headers[h].pitchAdjust, 2);
            kurzweilPut(data, at + 12, headers[h].firstAddress, 4);
            kurzweilPut(data, at + 20, headers[h].secondAddress, 4);
            kurzweilPut(data, at + 28, headers[h].period, 4);
        }
        return add(0x98, id, name, data);
    }

    KurzweilBytes build() const
    {
        KurzweilBytes file(32, 0);
        file[0] = 'P';
        file[1] = 'R';
        file[2] = 'A';
        file[3] = 'M';
        for (const KurzweilBytes& object : objects_)
            file.insert(file.end(), object.begin(), object.end());
        kurzweilPut(file, 4, static_cast<int64_t>(file.size()), 4);
        for (uint16_t word : words_) {
            file.push_back(static_cast<uint8_t>(word >> 8));
            file.push_back(static_cast<uint8_t>(word));
        }
        file.resize(file.size() + 64, 0); // sample words
        return file;
    }

    // The sample data area's words (word address k is words[k]), before 64
    // zero bytes.
    void setWords(std::vector<uint16_t> words) { words_ = std::move(words); }

    // Positions in the built file: an object, its data, a program's layer
    // segment (tag 9) and its tag-64 segment.
    int32_t object(std::size_t index) const
    {
        std::size_t at = 32;
        for (std::size_t i = 0; i < index; ++i)
            at += objects_[i].size();
        return static_cast<int32_t>(at);
    }
    int32_t data(std::size_t index) const { return object(index) + static_cast<int32_t>(kObjectHeader); }
    int32_t layer(std::size_t program, std::size_t layer) const
    {
        return data(program) + static_cast<int32_t>(layers_.at(program).at(layer));
    }
    int32_t parameters(std::size_t program, std::size_t layer) const { return this->layer(program, layer) + 16; }

private:
    std::size_t add(int type, int id, const std::string& name, KurzweilBytes data)
    {
        if (data.size() % 2)
            data.push_back(0);
        KurzweilBytes object(kObjectHeader, 0);
        kurzweilPut(object, 0, -static_cast<int64_t>(kObjectHeader + data.size()), 4);
        kurzweilPut(object, 4, type << 8 | id, 2);
        kurzweilPut(object, 8, static_cast<int64_t>(kObjectHeader) - 8, 2);
        for (std::size_t i = 0; i < 18; ++i)
            object[10 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
        object.insert(object.end(), data.begin(), data.end());
        objects_.push_back(object);
        return objects_.size() - 1;
    }

    std::vector<KurzweilBytes> objects_;
    std::vector<uint16_t> words_;
    std::map<std::size_t, std::vector<std::size_t>> layers_;
};

// One table of 128 entries of `size` bytes, each holding `sampleId` at
// `offset` (big-endian).
inline KurzweilBytes kurzweilEntries(int size, int offset, int sampleId)
{
    KurzweilBytes entries(static_cast<std::size_t>(128 * size), 0);
    for (std::size_t e = 0; e < 128; ++e)
        kurzweilPut(entries, e * static_cast<std::size_t>(size) + static_cast<std::size_t>(offset), sampleId, 2);
    return entries;
}

} // namespace morvex::test
