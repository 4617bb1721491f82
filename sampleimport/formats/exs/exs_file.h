#pragma once
// EXS24 instrument files: a sequence of objects, each an 84-byte header and
// its payload. Header byte 0 is 1 in little-endian files; the low three
// bits of byte 3 give the object's kind (0 instrument header, 1 zone, 2
// group, 3 sample, 4 parameters); the 32-bit value at 4 its payload size,
// masked to 15 bits in files whose tag at 16 holds "J" (and, whatever the
// tag, for the kinds 0, 1, 2 and 4); at 16 the tag ("JBOS" little-endian,
// "SOBJ" big-endian); at 20 a 64-byte name. The instrument header counts
// zones at 88, groups at 92, samples at 96 and parameter objects at 100.
//
// A sample object names its file: the folder at 164 (256 bytes: a drive
// path, a POSIX path or a classic Macintosh path with ":"), the file name
// at 420 (256 bytes) or at 20 (64 bytes) as the object's size says; an
// object of more than 592 bytes carries the audio file itself, at 420 or at
// 676.
//
// Every field outside the file reads as 0 or an empty text, so damaged
// files give neutral values.
//
// Threads: stateless.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// Where the first object of each kind lies, how many there are and how long
// each object is (84 + payload).
struct EXSLocations {
    int32_t ZoneLoc = 0;
    int32_t GroupLoc = 0;
    int32_t SampleLoc = 0;
    int32_t ParamLoc = 0;
    int32_t ZoneAmt = 0;
    int32_t GroupAmt = 0;
    int32_t SampleAmt = 0;
    int32_t ZoneLen = 0;
    int32_t GroupLen = 0;
    int32_t SampleLen = 0;
    uint8_t LargeSamples = 0; // sample objects longer than 750 bytes, walked one by one
};

struct EXSLayout {
    int32_t zoneCount = 0;
    int32_t groupCount = 0;
    int32_t sampleCount = 0;
    int32_t paramCount = 0;
    int32_t zonePos = 0;
    int32_t groupPos = 0;
    int32_t samplePos = 0;
    int32_t paramPos = 0;
    int32_t zoneLength = 0;
    int32_t groupLength = 0;
    int32_t sampleLength = 0;
    int32_t paramLength = 0;
    bool longRecords = false;
    bool bigEndian = false;
    bool longSamples = false;
};

// True when byte 0 is 0 (a big-endian file); an empty array is reported.
bool FirstByteIsZero(const ByteArray& bytes);

// The position of object n of kind t: the first object of kind t plus n
// times its length (objects of one kind have one length), or the first
// object of a later kind when that comes first; 0 when the header counts
// no object of kind t (t 0 to 3) or the walk ends.
int32_t FindEXSObject(const ByteArray& bytes, int32_t n, int32_t t);
inline int32_t FindEXSChunk(const ByteArray& bytes, int32_t n, int32_t k) { return FindEXSObject(bytes, n, k); }

// The counts, first positions and object lengths; the payload sizes masked
// to 15 bits in files whose tag character ("J" at 16 little-endian, at 19
// big-endian) is there, else to 24 bits.
void GetEXSLayout(const ByteArray& bytes, EXSLayout& layout);

// The velocity range of the zone at `zone` combined with its group's at
// `group` (0: none), widened by `shift` on both sides, within 0 .. 127; a
// low value below 3 becomes 0. A negative group leaves the outputs as they
// came in before the widening.
void GetEXSVelocityRange(const ByteArray& bytes, int32_t zone, int32_t group, int32_t shift, int32_t& low,
                         int32_t& high);

// The sample object's file: AddPathSeparator(folder) + name, a classic Mac
// folder rewritten as a "/Volumes/" path; or, for an object that carries
// its file, "INTERNAL;" tag ";" offset ";" length (the offset from the
// object's start). `name` gets the file name with each "/" as ":".
std::u16string GetEXSSampleFileName(const ByteArray& bytes, int64_t position, std::u16string& name);

// Writes the folder and file name of `path` into the sample object, the
// folder in the form the object already uses.
void SetEXSSampleFileName(ByteArray& bytes, int64_t position, const std::u16string& path);

// Fills the record and logs it (nine lines); 2.
int32_t LogEXSLocations(const ByteArray& bytes, EXSLocations& locations);

// The low byte of each character at `position`, no terminator; a range
// outside the array is reported and nothing is written.
void WriteTextToBytes(ByteArray& bytes, int64_t position, const std::u16string& text);

} // namespace morvex
