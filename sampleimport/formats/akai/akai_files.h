#pragma once
// Akai programs kept as single files on a computer, turned into the Akai
// volume image of a disk (akai_directory.h) so that the Akai conversion
// treats them like a volume: MESA files (".prg", ".s3p": a program or a
// multi as length-prefixed records of nibble pairs) and loose program files
// (".p" S1000/S3000 programs, ".sts" STS programs). The samples a program
// names are looked for as files in the program file's folder; every sample
// file used goes to the result list (AddFileItem).
//
// MESA file: "MULTI001" at 0 marks a multi; a program file holds at 8 a
// big-endian record count N (records 0 to N are read). Records start at 8
// (multi) or 12: a 4-byte length L (little-endian in a multi, big-endian in
// a program), then L data bytes: a header of h bytes (8 when data byte 3 is
// 9, else 12 in a multi and 7 in a program), then (L' - h - 2) / 2 + 1
// nibble pairs, L' being L rounded down to even in a program and L in a
// multi; each pair gives second x 16 + first. A multi ends at the first
// record of 16 bytes or fewer, and after 101 records. Every walk stops at a
// record that would run past the end of the file.
//
// Sample names decoded from a program are looked up as file names only when
// they hold no "/", "\" or "..": any other name counts as missing.
//
// Threads: the caller's.

#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The MESA file at `sourcePath` as a volume image: slot 0 the decoded
// object (type 0xED for a multi, 0x70 for an S1000-layout program, 0xF0
// otherwise; first block 2; signature 0x0411; entry bytes 12 to 15 = 1, 0,
// 0, 1), then one slot per distinct sample name of a program, in keygroup
// and zone order, looked up as name + ".wav", (a 12-character "-L"/"-R"
// name) its first 10 characters + ".wav", name + ".s", the name, and the
// 12 characters untrimmed. Mono WAV and AIFF files are embedded as sampler
// samples; stereo files and sampler samples (".s") are listed only. 2 on
// success; 1 when the file cannot be read or a sample is missing, which
// leaves `image` empty and `results` as it was.
int32_t MESAToAkai(const std::u16string& sourcePath, ByteArray& image, SamplerObjectList& results);

// The ".p" or ".sts" program file at `sourcePath` as a volume image: the
// program at byte 16,384 (for ".sts" only its stride x (keygroups + 1)
// bytes, with bytes 160 to 191 cleared), its internal links rewritten
// (150 x (i + 1) for an S1000, 36,876 + 12 x i for an S3000 program); for
// ".p" each sample found as name + ".s" or name + ".wav" in slots 1 on
// (short "-L"/"-R" names rewritten to their 12-character form, "PAD-L" to
// "PAD       -L"). A sample found nowhere is logged ("DIZAVO MISSING
// SAMPLE: " and the name); keygroups without any zone name are then
// dropped. The keygroup count is cut to the keygroups the file holds. 2; 1
// when the file cannot be read (the image empty).
int32_t LoadAkaiProgramFile(const std::u16string& sourcePath, ByteArray& image, SamplerObjectList& results);

// Appends the sample file at `samplePath` to the image under `sampleName`
// with its directory entry at `directoryOffset`: type = programType + 3,
// size = the sample's length, position = the image's length, signature =
// the slot-0 signature; then pads the image to a multiple of 8,192 and
// advances the offset by 24. A sampler sample is embedded as it is with the
// name written at its bytes 3 to 14; a mono WAV or AIFF file is first made
// a sampler sample. False (nothing changed) when the file cannot be read,
// is stereo, is larger than a directory entry can state (16,777,215 bytes)
// or the directory has no slot left.
bool AddSampleFileToImage(ByteArray& image, int64_t& directoryOffset, const std::u16string& samplePath,
    const std::u16string& sampleName, uint8_t programType);

// A sampler sample (header of WriteSampleHeader type 201 carrying `name`,
// then the data, 16-bit words byte-swapped for AIFF) made from the mono
// WAV (198) or AIFF (199) file held in `file`. False for a stereo file.
bool SampleFileToAkaiSample(
    const ByteArray& file, int32_t fileType, const std::u16string& name, ByteArray& out);

} // namespace morvex
