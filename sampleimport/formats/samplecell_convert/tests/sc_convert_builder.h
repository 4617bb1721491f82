#pragma once
// Second-generation SampleCell instruments with their key and velocity maps,
// and banks of them, written from the byte layout (big-endian), for the
// converter's tests, the walker tests and the fuzz seed writer.
//
// Instrument: "FORM" <size> "SCin"/"SCsi", then FVER, ANNO, FILP (samples:
// 68-byte entries from +16, +28 file ID, +32 name), KeyS (64-byte slots from
// +20, +0 the FILP index), KeyP (+8 key count, key entries from +14: +0
// note, +4 velocity count, then 18-byte velocity entries: +0 slot 0, +4 slot
// 1, +8 start in eighths, +10 volume, +16 root key) and GenP (+16 octave,
// +18 semitone, the zone parameters behind).

#include "sampleimport/formats/samplecell/sc_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::test {

struct ScVelocity {
    int16_t start = 0; // in eighths
    int32_t slot0 = 0; // KeyS index, negative: empty
    int32_t slot1 = -1;
    int16_t root = 60;
};

struct ScKey {
    int16_t note = 0; // the top key, before the octave and semitone
    std::vector<ScVelocity> velocities;
};

struct ScSampleRef {
    std::string name;
    uint32_t fileId = 0;
};

struct ScInstrumentSpec {
    bool stereo = false;
    std::vector<ScSampleRef> samples;
    std::vector<int32_t> slots; // FILP index of each KeyS slot
    std::vector<ScKey> keys;
    int16_t octave = 0;
    int16_t semitone = 0;
};

inline std::vector<uint8_t> scConvertInstrument(const ScInstrumentSpec& shape)
{
    samplecell::ByteBuilder out;
    out.ascii("FORM");
    out.u32(0);
    out.ascii(shape.stereo ? "SCsi" : "SCin");
    out.ascii("FVER");
    out.u32(4);
    out.ascii("Monk");
    out.ascii("ANNO");
    out.u32(0);
    out.ascii("FILP");
    out.u32(static_cast<uint32_t>(8 + 68 * shape.samples.size()));
    out.u32(static_cast<uint32_t>(shape.samples.size()));
    out.u32(68);
    for (const ScSampleRef& sample : shape.samples) {
        const int64_t at = out.size();
        out.zeros(68);
        out.bytes[size_t(at)] = 11;
        std::copy_n("MacintoshHD", 11, out.bytes.begin() + at + 1);
        out.put32(at + 28, sample.fileId);
        out.bytes[size_t(at + 32)] = static_cast<uint8_t>(sample.name.size());
        std::copy(sample.name.begin(), sample.name.end(), out.bytes.begin() + at + 33);
        std::copy_n("AIFF", 4, out.bytes.begin() + at + 64);
    }
    out.ascii("KeyS");
    out.u32(static_cast<uint32_t>(12 + 64 * shape.slots.size()));
    out.u32(static_cast<uint32_t>(shape.slots.size()));
    out.u32(64);
    out.u32(0);
    for (int32_t file : shape.slots) {
        const int64_t at = out.size();
        out.zeros(64);
        out.put32(at, static_cast<uint32_t>(file));
    }
    samplecell::ByteBuilder map;
    for (const ScKey& key : shape.keys) {
        map.u16(static_cast<uint16_t>(key.note));
        map.u16(0);
        map.u16(static_cast<uint16_t>(key.velocities.size()));
        for (const ScVelocity& v : key.velocities) {
            map.u32(static_cast<uint32_t>(v.slot0));
            map.u32(static_cast<uint32_t>(v.slot1));
            map.u16(static_cast<uint16_t>(v.start));
            map.u16(99);
            map.u16(0);
            map.u16(0);
            map.u16(static_cast<uint16_t>(v.root));
        }
    }
    out.ascii("KeyP");
    out.u32(static_cast<uint32_t>(6 + map.size()));
    out.u16(static_cast<uint16_t>(shape.keys.size()));
    out.zeros(4);
    out.bytes.insert(out.bytes.end(), map.bytes.begin(), map.bytes.end());
    // GenP: offsets from its tag; 63 is no fine tune, 99 full volume, a
    // cutoff above 239 the filter off.
    const int64_t general = out.size();
    out.ascii("GenP");
    out.u32(160);
    out.zeros(160);
    out.put16(general + 16, static_cast<uint16_t>(shape.octave));
    out.put16(general + 18, static_cast<uint16_t>(shape.semitone));
    out.put16(general + 20, 63);
    out.put16(general + 54, 99);
    out.put16(general + 66, 240);
    out.put32(4, static_cast<uint32_t>(out.size() - 8));
    return out.bytes;
}

// One instrument of a bank: the file it is stored in, its channel and keys.
struct ScBankSlot {
    std::string file;
    uint32_t fileId = 0;
    int16_t channel = 1;
    int16_t lowKey = 0;
    int16_t highKey = 127;
    std::string type = "SCin";
};

// A bank ("MixD"): FILP names each instrument's file, InsP (64-byte slots)
// its channel and keys, in the same order.
inline std::vector<uint8_t> scConvertBank(const std::vector<ScBankSlot>& slots)
{
    samplecell::ByteBuilder out;
    out.ascii("FORM");
    out.u32(0);
    out.ascii("MixD");
    out.ascii("FVER");
    out.u32(4);
    out.ascii("Monk");
    out.ascii("FILP");
    out.u32(static_cast<uint32_t>(8 + 68 * slots.size()));
    out.u32(static_cast<uint32_t>(slots.size()));
    out.u32(68);
    for (const ScBankSlot& slot : slots) {
        const int64_t at = out.size();
        out.zeros(68);
        out.put32(at + 28, slot.fileId);
        out.bytes[size_t(at + 32)] = static_cast<uint8_t>(slot.file.size());
        std::copy(slot.file.begin(), slot.file.end(), out.bytes.begin() + at + 33);
        std::copy(slot.type.begin(), slot.type.end(), out.bytes.begin() + at + 64);
    }
    out.ascii("InsP");
    out.u32(static_cast<uint32_t>(8 + 64 * slots.size()));
    out.u32(static_cast<uint32_t>(slots.size()));
    out.u32(64);
    for (const ScBankSlot& slot : slots) {
        const int64_t at = out.size();
        out.zeros(64);
        out.put16(at, 99);
        out.put16(at + 8, static_cast<uint16_t>(slot.channel));
        out.put16(at + 10, static_cast<uint16_t>(slot.lowKey));
        out.put16(at + 12, static_cast<uint16_t>(slot.highKey));
    }
    out.put32(4, static_cast<uint32_t>(out.size() - 8));
    return out.bytes;
}

} // namespace morvex::test
