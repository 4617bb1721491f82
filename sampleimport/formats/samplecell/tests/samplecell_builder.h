#pragma once
// First-generation SampleCell instruments and second-generation instruments
// and banks built from their byte layouts, for the SampleCell tests and the
// fuzz seed writer.

#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell/sc_bytes.h"
#include "sampleimport/support/code_page.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::test {

using samplecell::ByteBuilder;

struct SC1Layer {
    int16_t values[5] = { 100, 2, 0, 0, 0 }; // +0 .. +8 (+0 of 16 or more); +2 above 1 marks it used
};

struct SC1Range {
    int16_t key = 60;
    std::vector<int16_t> splits; // each below 16
    std::vector<SC1Layer> layers; // splits.size() + 1
};

struct SC1Sample {
    std::string name;
    uint32_t parent = 16;
    std::string type = "AIFF";
};

struct SC1Instrument {
    std::string annotation;
    bool stereo = false;
    std::vector<SC1Range> ranges;
    std::vector<SC1Sample> samples;
    std::vector<SC1Range> rightRanges;
    std::vector<SC1Sample> rightSamples;
    std::vector<uint8_t> general = std::vector<uint8_t>(60, 0);
    std::vector<std::vector<uint8_t>> data = { std::vector<uint8_t>(32, 1), std::vector<uint8_t>(16, 2),
        std::vector<uint8_t>(8, 3), std::vector<uint8_t>(10, 4), std::vector<uint8_t>(24, 5) };
};

inline void sc1Block(ByteBuilder& out, const std::vector<uint8_t>& payload)
{
    out.u32(static_cast<uint32_t>(payload.size() + 2));
    out.u16(0);
    out.bytes.insert(out.bytes.end(), payload.begin(), payload.end());
}

inline std::vector<uint8_t> sc1KeyMap(const std::vector<SC1Range>& ranges)
{
    ByteBuilder map;
    for (const SC1Range& range : ranges) {
        map.u16(static_cast<uint16_t>(range.key));
        for (int16_t split : range.splits)
            map.u16(static_cast<uint16_t>(split));
        for (const SC1Layer& layer : range.layers)
            for (int16_t v : layer.values)
                map.u16(static_cast<uint16_t>(v));
        map.zeros(2);
    }
    return map.bytes;
}

inline std::vector<uint8_t> sc1SampleList(const std::vector<SC1Sample>& samples)
{
    ByteBuilder list;
    for (const SC1Sample& sample : samples) {
        const int64_t at = list.size();
        list.zeros(86);
        list.bytes[at] = static_cast<uint8_t>(sample.name.size());
        std::copy(sample.name.begin(), sample.name.end(), list.bytes.begin() + at + 1);
        list.put32(at + 62, sample.parent);
        std::copy(sample.type.begin(), sample.type.end(), list.bytes.begin() + at + 66);
        for (int i = 0; i < 14; ++i)
            list.bytes[at + 72 + i] = static_cast<uint8_t>(0xA0 + i);
    }
    return list.bytes;
}

inline std::vector<uint8_t> sc1Info(const SC1Instrument& instrument)
{
    ByteBuilder info;
    info.u16(static_cast<uint16_t>(instrument.ranges.size()));
    info.u32(instrument.stereo ? 0xFFFFFFFFu : 0);
    return info.bytes;
}

inline std::vector<uint8_t> sc1Bytes(const SC1Instrument& instrument)
{
    ByteBuilder out;
    out.zeros(256);
    // Block 0: a size c, then c bytes whose first is the text's length.
    out.u32(static_cast<uint32_t>(instrument.annotation.size() + 1));
    out.u8(static_cast<uint32_t>(instrument.annotation.size()));
    for (char c : instrument.annotation)
        out.u8(static_cast<uint8_t>(c));
    sc1Block(out, sc1Info(instrument));
    sc1Block(out, instrument.general);
    sc1Block(out, sc1KeyMap(instrument.ranges));
    sc1Block(out, sc1SampleList(instrument.samples));
    for (const std::vector<uint8_t>& data : instrument.data)
        sc1Block(out, data);
    if (instrument.stereo) {
        sc1Block(out, sc1Info(instrument));
        sc1Block(out, instrument.general);
        sc1Block(out, sc1KeyMap(instrument.rightRanges));
        sc1Block(out, sc1SampleList(instrument.rightSamples));
    }
    return out.bytes;
}

// A second-generation instrument form: FVER, ANNO and a FILP chunk of
// `samples` (name, parent, type), then `padding` bytes of other chunks.
inline std::vector<uint8_t> sc2Instrument(const std::string& formType, const std::vector<SC1Sample>& samples,
                                          int64_t padding = 0)
{
    ByteBuilder out;
    out.ascii("FORM");
    out.u32(0);
    out.ascii(formType.c_str());
    out.ascii("FVER");
    out.u32(4);
    out.ascii("Monk");
    out.ascii("ANNO");
    out.u32(0);
    out.ascii("FILP");
    out.u32(static_cast<uint32_t>(8 + 68 * samples.size()));
    out.u32(static_cast<uint32_t>(samples.size()));
    out.u32(68);
    for (const SC1Sample& sample : samples) {
        const int64_t at = out.size();
        out.zeros(68);
        out.bytes[at] = 11;
        std::copy_n("MacintoshHD", 11, out.bytes.begin() + at + 1);
        out.put32(at + 28, sample.parent);
        out.bytes[at + 32] = static_cast<uint8_t>(sample.name.size());
        std::copy(sample.name.begin(), sample.name.end(), out.bytes.begin() + at + 33);
        std::copy(sample.type.begin(), sample.type.end(), out.bytes.begin() + at + 64);
    }
    if (padding > 0) {
        out.ascii("GenP");
        out.u32(static_cast<uint32_t>(padding));
        out.zeros(padding);
    }
    out.put32(4, static_cast<uint32_t>(out.size() - 8));
    return out.bytes;
}

// A bank form "MixD": its FILP lists the instruments, its InsP has one slot
// per instrument.
inline std::vector<uint8_t> scBank(const std::vector<SC1Sample>& instruments)
{
    std::vector<uint8_t> form = sc2Instrument("MixD", instruments);
    ByteBuilder out;
    out.bytes = form;
    out.ascii("InsP");
    out.u32(static_cast<uint32_t>(8 + 64 * instruments.size()));
    out.u32(static_cast<uint32_t>(instruments.size()));
    out.u32(64);
    for (size_t i = 0; i < instruments.size(); ++i) {
        const int64_t at = out.size();
        out.zeros(64);
        out.put16(at, 99);
    }
    out.put32(4, static_cast<uint32_t>(out.size() - 8));
    return out.bytes;
}

// One sample file of an object the SampleCell reader assembled: its "dfID"
// type, number and name, and the file chunk (head and content: an AIFF
// image).
struct SCObjectFile {
    std::string type = "AIFF";
    int number = 1;
    std::string name;
    std::vector<uint8_t> file;
};

// The object: its name in the first 512 bytes, an optional "JUNK" chunk,
// then a "dfID" chunk and the file chunk per file.
inline ByteArray scSampleObject(const std::string& name, const std::vector<SCObjectFile>& files,
                                bool junkFirst = false)
{
    ByteBuilder out;
    out.ascii(name.c_str());
    out.zeros(512 - out.size());
    if (junkFirst) {
        out.ascii("JUNK");
        out.u32(10);
        out.zeros(10);
    }
    for (const SCObjectFile& f : files) {
        ByteArray chunk;
        MakeDfIDChunk(chunk, Utf8ToWide(f.type), f.number, Utf8ToWide(f.name));
        out.append(chunk, 0, static_cast<int64_t>(chunk.size()));
        out.bytes.insert(out.bytes.end(), f.file.begin(), f.file.end());
    }
    return out.array();
}

} // namespace morvex::test
