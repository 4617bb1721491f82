#pragma once
// Yamaha Motif files: tagged blocks listed in a block directory (8-byte
// entries of a 4-character tag and the block's file position, from byte 64
// for the length at 32; older files keep 48 entries at 128 .. 504). A block
// is a tag, a length L and L bytes. Entry blocks "E..." list their objects
// (entry length at 4, a value at 12, the data's offset in the matching
// "D..." block at 20, a waveform's name at 29); a waveform's data hold its
// 68-byte element records from 12, and its wave data in "DWIM" one chunk
// (length, bytes) per channel of each element.
//
// Every number is big-endian. Directory lengths, positions, entry lengths
// and counts come from the file: a walk stops where it would leave the
// image or the file or no longer moves forward, and answers 0 there.
// Failed checks are reported to AssertFailed (source "Yamaha").
//
// Threads: stateless; any thread.

#include "sampleimport/samples/header_fields.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The directory entry with that tag, 0 when absent.
int32_t FindMotifTag(const ByteArray& image, const std::u16string& tag);
// The block position that entry holds, 0 when absent.
int32_t GetMotifBlockLoc(const ByteArray& image, const std::u16string& tag);
// The same among the fixed entries 128 .. 504 of older files.
int32_t GetMotifFixedBlockLoc(const ByteArray& image, const std::u16string& tag);

// Entry n (from 0) of the entry block "E" + the tag's last three letters,
// its length in `length`. An absent block counts as position 0.
int32_t GetXSEntryLoc(const ByteArray& image, const std::u16string& tag, int32_t n, int32_t& length);
// The data of object n: the block "D" + the last three letters plus the
// entry's data offset; the entry's value at 12 goes to `value`.
int32_t GetXSObjectLoc(const ByteArray& image, const std::u16string& tag, int32_t n, int32_t& value);
// The name of waveform n (21 characters, trailing spaces removed).
std::u16string GetXSWaveformName(const ByteArray& image, int32_t n);
// The value in front of waveform 0's data (the waveform count), 0 when
// there is no such data.
int32_t GetXSFirstWaveformWord(const ByteArray& image);

// "DWFM": element record r of waveform n (at `knownWaveform` when above 0),
// length 68. "DWIM": the file position of the first channel's data of
// element r of waveform n, its length, and the second channel's data
// position for a stereo element (else 0); read from the file, 0 when it
// cannot be opened or the chunks run past its end. Another tag answers 0.
int32_t GetXSSubObjectLoc(const std::u16string& path, const ByteArray& image, const std::u16string& tag, int32_t n,
                          int32_t knownWaveform, int32_t r, int32_t& length, int32_t& secondChannel);

// Loads the file into `image` without its wave-data block: the whole file
// when it has no "DWIM", the bytes before it when it is the last entry,
// else the header and directory followed by every other block, their
// directory positions rewritten (the image never grows past the file's
// length). `waveData` gets the wave-data block's file position (0 when it
// was the last or absent). True.
bool LoadMotifWithoutWaveData(const std::u16string& path, ByteArray& image, int32_t& waveData);

// The value of eight bytes that each carry four bits, most significant
// first.
inline int32_t ReadMotifSampleVal(const ByteArray& image, int64_t position) { return GetNibbleValue(image, position); }

// Where the wave data of the Motif element record at file `position` lie:
// the locator the sampler headers use for type 450. False (reported) when
// no waveform of the file holds an element there.
bool LocateMotifElementData(const std::u16string& path, int32_t position, int32_t& dataOffset);

} // namespace morvex
