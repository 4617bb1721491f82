#pragma once
// The Ensoniq ASR-X instrument file (".sou", type 220): its header, the
// instrument block of sample entries and sample names, the sound table, the
// key map and the instrument parameter record, and the pitch/rate word that
// its sample entries (and the "ENSQ" blocks of its AIFF samples) carry.
//
// All numbers are big-endian: 16-bit fields signed, 32-bit fields unsigned.
//
//   header        0 B (instrument block), 20 P (parameter record),
//                 24 S (sound table), 28 K (key map)
//   block at B    16 M sample entries, 18 N sample names; the M 52-byte
//                 entries from B + 20, the N 54-byte names after them
//   sample entry  30 name number (-1: the sample id), 32 sample id, 37 loop
//                 mode, 36 the u32 whose low 16 bits are the pitch/rate word,
//                 40 start, 44 loop start, 48 loop end (sixteenths of a frame)
//   sample name   0 its number, 4 50 bytes of text (the sample's file)
//   sound table   the u32 offset of sound n's header at S + 8 + 4n
//   key map       u32 length at K (8-byte head included); 194-byte records
//                 from K + 8: 16 layer mask, 18 88 sound numbers (keys 21 to
//                 108; negative: no sound)
//   parameters    25 and 26 the two pitch-bend ranges (signed bytes)
//
// ReadASRXHeader checks every offset, count and sound number against the
// bytes before anything is read through them: a file that passes can be
// walked without a read outside it.
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kASRXType = 220;
inline constexpr int32_t kASRXSampleEntryBytes = 52;
inline constexpr int32_t kASRXSampleNameBytes = 54;
inline constexpr int32_t kASRXKeyRecordBytes = 194;
inline constexpr int32_t kASRXKeys = 88;
inline constexpr int32_t kASRXLowestKey = 21;
// The bytes of a sound header that the zone parameters read.
inline constexpr int32_t kASRXSoundHeaderBytes = 178;

struct ASRXHeader {
    int64_t block = 0;          // B
    int32_t samples = 0;        // M
    int32_t names = 0;          // N
    int64_t parameters = 0;     // P
    int64_t sounds = 0;         // S
    int64_t keyMap = 0;         // K
    int64_t keyMapLength = 0;   // bytes, head included
    int32_t keyRecords = 0;     // (length - 8) / 194
    int64_t sampleEntries = 0;  // B + 20
    int64_t sampleBytes = 0;    // 52 M
    int64_t nameEntries = 0;    // B + 20 + 52 M
};

// The header's values of `bytes`. False, with the reason in `problem`,
// when an offset or a count leads outside the bytes, when a key-map record
// names a sound beyond the sound table, or when a sound header the key map
// uses does not lie wholly inside the bytes.
bool ReadASRXHeader(const ByteArray& bytes, ASRXHeader& header, std::u16string& problem);

// Position of sample entry i, sample name j, key-map record q and the
// header of sound w (the last one read from the table; call only for a
// header that ReadASRXHeader accepted and a sound number its key map uses).
inline int64_t ASRXSampleEntry(const ASRXHeader& h, int32_t i) { return h.sampleEntries + int64_t{ kASRXSampleEntryBytes } * i; }
inline int64_t ASRXSampleName(const ASRXHeader& h, int32_t j) { return h.nameEntries + int64_t{ kASRXSampleNameBytes } * j; }
inline int64_t ASRXKeyRecord(const ASRXHeader& h, int32_t q) { return h.keyMap + 8 + int64_t{ kASRXKeyRecordBytes } * q; }
int64_t ASRXSoundHeader(const ByteArray& bytes, const ASRXHeader& h, int32_t sound);

// Root key and rate of a pitch/rate word. For root key r the word is
// base(r) + c, base(r) = 0x10600 - 256 r, with c one of the 100 rate codes;
// the second form is base(r) + (c AND 0xFF) - (c AND 0xFF00). Root keys 0 to
// 127 in order, each with the codes in table order, in the first form and
// then in the second: the first match gives the key and the code's rate;
// none gives 60 and 44,100 Hz.
void SampleRateExtractASRX(int32_t word, int32_t& rootKey, int32_t& sampleRate);

// The 100 rate codes in table order and the rate each stands for (Hz): the
// E-mu rate table's entries 100 down to 1, in kHz, times 1000.
inline constexpr int32_t kASRXRateCodes = 100;
int32_t ASRXRateCode(int32_t index);
int32_t ASRXRate(int32_t index);

} // namespace morvex
