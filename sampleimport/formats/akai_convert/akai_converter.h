#pragma once
// AkaiToEXS: converts one Akai S1000/S3000 volume into the program's
// instruments (".zqi") and sample files.
//
// Every source becomes one Akai volume image first (akai_directory.h): a
// volume image file (".ak1", ".ak3"; a location word above 0 narrows it to
// the program whose data starts there), a volume or program on a raw disk,
// CD or disk image (a virtual path), a program file (".p", ".sts") with its
// sample files, or a MESA program (".prg", ".s3p", ".sp" and any other
// extension of an ordinary path). An image assembled by a reader is kept
// in the library's temporary folder as <sanitised name>.ak1.
//
// All samples of the volume are written as sample files (AkaiToWAV). The
// programs are grouped by (MIDI channel, program number), channel 1 to 16
// outside, program 1 to 128 inside; each group that received a zone is one
// instrument, named after its program, or "<source name> Cmbd <n>" when
// several programs share the pair. An omni program (channel byte 255) is
// written once, as channel 1 at its program number.
//
// Settings (the converter's registry key, read at every call):
// "AkaiConsiderPan" (default 1) lets a hard-panned stereo half take the
// joined stereo file; "StereoConflictOption" (default 2) sets how stereo
// pairs are extracted; "ForceEXSUnique" (default 1) the naming check's
// flags.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The source type the writer is given (".ak1").
inline constexpr int32_t kAkaiVolumeFileCode = 208;

// The stereo word of the sample extraction for a "StereoConflictOption"
// value: 0 gives 0x103 (every sample mono), 1 and 2 give 0x003, any other
// value v gives v with bits 0 and 1 set.
int32_t AkaiStereoOptionWord(int32_t option);

// The converter entry (VolumeConverter); the type code is not read, `word`
// is the program's data offset inside a volume image file (0: the whole
// volume) or, for a disk path, the volume directory's location. 1 for a
// target other than 271 (nothing made), a source that cannot be read, a
// confirmed cancel, or an instrument the writer could not write; a reader's
// or the sample extraction's status other than 2 as it came; else 2 (also
// for a volume without programs).
int32_t AkaiToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& word,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results);

} // namespace morvex
