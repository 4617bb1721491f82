#pragma once
// STS programs (".sts") into S5000 programs (".akp").
//
// An STS program holds an S3000 program (little-endian): byte 16 and the
// keygroup count at 42 in its header; "CWDT" at 160 announces the STS
// extension: at 164 the number of 192-byte keygroup blocks before the name
// table, "WERSI" at 178 a block of the length at 188 before the first
// keygroup (else the keygroups start at 192, at a stride of 192).
//
// The name table lists each keygroup's long sample-file names: per
// keygroup 2 bytes, four names (a 4-byte length n, n 8-bit characters),
// four channel bytes, 4 bytes, a 4-byte length m and m bytes, 4 bytes. A
// length outside 0 .. 99,998 or one that runs past the end of the program
// is reported and ends the walk: the names from there on are not known.
//
// The S5000 program is a RIFF "APRG" file: a 162-byte header ("prg ",
// "out ", "tune", two "lfo ", "mods") and one 344-byte "kgrp" chunk per
// keygroup ("kloc", three "env ", "filt", four "zone"), each starting from
// the sampler's template and mapped from the STS program's values. A zone
// is named after the file-name part of its long name (without extension,
// cut to 32 characters); a zone naming the same file as the zone before it
// is the second half of that stereo file and stays unnamed.
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The format code the STS conversion passes to STSFileNameChange.
inline constexpr int32_t kStsFormat = 259;

// Replaces `program` (the bytes of an ".sts" file) with the S5000 program.
// The keygroup count is cut to the keygroups the bytes hold.
void ConvertSTSToAkp(ByteArray& program);

// The long name of zone `zone` (0 to 3) of keygroup `keygroup` (from 0) in
// the name table, and its channel byte in `channel`. `tablePosition` 0 is
// first computed (GetSTSNameTablePos) and kept for the next call. Returns
// `fallback` for a format code other than 259 (reported), a program
// without "CWDT", and a table that does not reach the keygroup's record.
std::u16string STSFileNameChange(const std::u16string& fallback, const ByteArray& program, int32_t format,
    int32_t keygroup, int32_t zone, int64_t& tablePosition, uint8_t& channel);

// The first keygroup's position (192 without "CWDT"); with "CWDT" the name
// table's position goes to `tablePosition` (else it becomes 0).
int64_t GetSTSNameTablePos(const ByteArray& program, int64_t& tablePosition);

} // namespace morvex
