#pragma once
// SampleCell banks assembled into one image with their instruments, and the
// "dfID" chunks that name each file inside it. All numbers big-endian.
//
// Assembled image: a 512-byte leading block (the file name without its
// extension, one byte per character, the rest 0), the bank form ("FORM"
// "MixD"), then for each instrument a dfID chunk and the instrument's own
// form. A single instrument is wrapped in a synthesized one-instrument bank
// of 196 bytes whose file entry has the id -78.
//
// dfID chunk (15 + t + n bytes): "dfID", u32 7 + t + n, the byte 4, the
// four-character type, the byte t and the id's t decimal characters, the
// byte n and the name's n characters.
//
// File entry (68 bytes, in banks and instruments alike): +0 the volume name
// as a counted text, +28 the parent folder id, +32 the file name as a
// counted text, +64 the four-character type.
//
// File names from banks and instruments only ever name files inside the
// folders searched for them: a "/" in a Macintosh name stands as ":", and a
// name that is empty, "." or "..", or holds "\", is found nowhere.
//
// Threads: the session's.

#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The id of the one instrument of a synthesized bank.
inline constexpr int32_t kWrappedInstrumentId = -78;
inline constexpr int64_t kSCLeadingBlock = 512;
inline constexpr int64_t kSCSynthesizedBankBytes = 196;

// `chunk` becomes the dfID chunk of the file.
void MakeDfIDChunk(ByteArray& chunk, const std::u16string& type, int32_t id, const std::u16string& name);
// The type, id and name of the dfID chunk at `position`.
void ReadDfIDChunk(const ByteArray& image, int64_t position, std::u16string& type, int32_t& id,
                   std::u16string& name);
inline void ReadSampleCellRecord(const ByteArray& image, int64_t position, std::u16string& type, int32_t& id,
                                 std::u16string& name)
{
    ReadDfIDChunk(image, position, type, id, name);
}
// The position of the chunk behind the first dfID chunk whose type, id and
// name equal the arguments exactly; -1 when there is none. The walk starts
// at 0 when the image begins with "dfID" or "FORM", else at 512.
int64_t FindSCEmbeddedFile(const ByteArray& image, const std::u16string& type, int32_t id,
                           const std::u16string& name);
inline int64_t FindDfIDData(const ByteArray& image, const std::u16string& type, int32_t id,
                            const std::u16string& name)
{
    return FindSCEmbeddedFile(image, type, id, name);
}

// The 196-byte bank form of one instrument: its file entry holds the
// counted volume text, the id -78, the name (at most 31 characters) and the
// type.
ByteArray MakeSCSynthesizedBank(const std::u16string& volume, const std::u16string& name,
                                const std::u16string& type);

// Puts the leading block in front of the bytes of the file at `path`. A bank
// (form type "MixD" at 520) is otherwise kept and `wasBank` is 1; an
// instrument is wrapped as a one-instrument bank and `wasBank` is 0.
void MakeSCBankFromInst(const std::u16string& path, ByteArray& image, int32_t& wasBank);

// Appends to the image of a bank each instrument its InsP slots name:
// searched by file name (ignoring case, extension included) among the ".ins"
// and ".in" files of the bank's volume (SCVolumeRoot). A slot whose file is
// found nowhere is left out.
void GetSCInsts(ByteArray& image, const std::u16string& bankPath);

// Locates the sample files of the first `instruments` instruments of an
// assembled image: in the bank's folder, else in the folders of
// `searchFolders` (which gains each folder a sample is found in). "SFIL"
// samples are converted into destination + name + ".aif". Each sample goes
// into the wave map (name and path the located path, second text the name as
// stored, value the parent folder id) and, with AddFileItem, into `results`.
// A sample found nowhere keeps the path bank folder + name (none for a name
// holding "Blank").
void GetSCSampleFiles(const std::u16string& bankPath, const ByteArray& image, CWaveMap& waveMap,
                      int32_t instruments, std::vector<std::u16string>& searchFolders,
                      const std::u16string& destination, SamplerObjectList& results);

// True when `flag` is 1 or the type is one of "AIFF", "WAVE", "SCin",
// "SCsi", "Sd2a", "Sd2f", "SFIL", "SCsd", "SCss", ".exs", ".M5p", ".M5m",
// "AFxP", "MixD", "DATA" (exactly, case-sensitive).
bool IsSCFileType(const std::u16string& type, int32_t flag);

// The nearest enclosing folder whose extension is ".m5b" (any case); empty
// when there is none.
std::u16string FindM5bFolder(const std::u16string& path);

// The folder whose tree holds every file of the volume of `path`: for a
// drive path its drive ("D:"), else the mount point that holds the path.
std::u16string SCVolumeRoot(const std::u16string& path);
// Makes SCVolumeRoot answer `root` for every POSIX path (empty: the mount
// points again). For tests, whose folders lie on the system's own volume.
void SetSCVolumeRootForTests(const std::u16string& root);

} // namespace morvex
