#pragma once
// Where the sample data of one E-mu sample header lie, for the extractions
// of Emulator III / ESi-32 banks and of EOS banks. The header is the record
// at `record` (an EOS "E3S1" chunk's header starts 9 bytes into the chunk):
//
//   record + 21   left (or only) channel start LS     (4 bytes, little-endian)
//   record + 25   right channel start RS
//   record + 29   left channel end LE
//   record + 33   right channel end RE
//   record + 53   rate in frames per second
//   record + 59   channel byte: bit 0 loops; ClassifyHighNibble gives the
//                 channels (left only, right only, stereo)
//
// Starts and ends are byte offsets from record + 5. The data start at
// record + 5 + LS (record + 5 + RS for a right-only sample) and hold
// LE - LS - 6 bytes (RE - RS - 6 right only; stereo RE - LS - 14 when
// LE < RE, else LE - RS - 14).
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/samples/header_fields.h"
#include "sampleimport/support/smart_array.h"

#include <algorithm>
#include <cstdint>

namespace morvex {

struct EmuSampleData {
    int32_t channelClass = 1; // 1 left only, 2 right only, 3 stereo
    int32_t channels = 1;
    bool loops = false;
    int32_t rate = 0;
    int64_t position = 0;      // the first data byte
    int64_t rightPosition = 0; // record + 5 + RS
    int64_t size = 0;          // data bytes, both channels
};

// The record's fields. False when the header itself does not lie in the
// bytes.
inline bool ReadEmuSampleData(const ByteArray& bytes, int64_t record, EmuSampleData& out)
{
    if (!emu::fits(bytes, record, 60))
        return false;
    const int64_t ls = emu::u32le(bytes, record + 21);
    const int64_t rs = emu::u32le(bytes, record + 25);
    const int64_t le = emu::u32le(bytes, record + 29);
    const int64_t re = emu::u32le(bytes, record + 33);
    const uint8_t channel = static_cast<uint8_t>(emu::u8(bytes, record + 59));
    out.channelClass = ClassifyHighNibble(channel);
    out.channels = out.channelClass == 3 ? 2 : 1;
    out.loops = (channel & 1) != 0;
    out.rate = static_cast<int32_t>(emu::u32le(bytes, record + 53));
    out.rightPosition = record + 5 + rs;
    switch (out.channelClass) {
    case 1:
        out.position = record + 5 + ls;
        out.size = le - ls - 6;
        break;
    case 2:
        out.position = record + 5 + rs;
        out.size = re - rs - 6;
        break;
    default:
        out.position = record + 5 + ls;
        out.size = le < re ? re - ls - 14 : le - rs - 14;
        break;
    }
    return true;
}

// `count` bytes of `bytes` from `at` into `out` (replacing it); the caller
// has checked that they lie in the bytes.
inline void CopyEmuSampleBytes(const ByteArray& bytes, int64_t at, int64_t count, ByteArray& out)
{
    out.Allocate(static_cast<uint64_t>(std::max<int64_t>(count, 0)));
    if (count > 0)
        out.CopyMem(0, bytes, static_cast<uint64_t>(at), static_cast<uint64_t>(count));
}

} // namespace morvex
