#pragma once
// The ASR-X import module: SubDirs_ASRX lists a ".sou" file as one item
// that converts whole; ASRXToEXS makes it one instrument of the program.
//
// ASRXToEXS, in order:
// - the writer (GetClassObj, source type 220) and the conversion switches;
//   with folderPerInstrument above 0 the instrument goes into a folder
//   named after the file (trimmed of control characters and spaces);
// - the file is read and checked whole (ReadASRXHeader): a file that fails
//   is logged and gives 1 before anything is written;
// - per sample name i of N: "Translating ASR-X Instrument "<name>"; Locating
//   Sample "<sample>"..." at i / N; the sample (its name resolved against
//   the instrument file) rewritten as AIFF into the sample folder
//   (ConvertASRXSample; two samples of one file name in different folders
//   get "<name> 2", "<name> 3" ... for the later ones, so that neither
//   overwrites the other) and entered in the wave map at i. A name that
//   resolves outside the root folder (the folder above the instrument's) is
//   logged and not read; a sample file that does not exist leaves an entry
//   of empty texts, and the zones that use it are dropped;
// - per layer 0..3, per key-map record q whose mask has the layer's bit, per
//   run of keys with one sound number: "...; Converting Zone <count>..." at
//   q / records (the count runs on across layers), one zone from
//   GetASRXParams;
// - the writer writes the instrument named after the file into the output
//   folder; what it wrote goes into `results`.
// After every progress report the host's cancel is asked: a confirmed
// cancel gives 1, keeps the samples written so far and writes no
// instrument.
//
// Results: 2 written; 1 another target than 271, a file that cannot be read
// or fails its checks, a cancel, or a failed write.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The standard form of the import modules (StandardImportConverter):
// `source` the ".sou" path; `typeCode`, `location`, `spare` and `session`
// are not read.
int32_t ASRXToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t& session);

// One new record, not listed further (hasContent 0), converted whole; the
// file is not read.
SamplerObjectList SubDirs_ASRX(const CSamplerObject& request, const uint8_t* stopFlag);

// The AIFF sample at `source` rewritten into `sampleFolder` under its own
// file name (or `fileName` when given): its format and loops read
// (ReadSampleInfo), a new header built from them, its sample data copied.
// `written` becomes the new file and `displayName` the source's file name
// without extension; all three texts become empty when the source does not
// exist or cannot be read or written. 2 when written, else 1.
int32_t ConvertASRXSample(const std::u16string& sampleFolder, std::u16string& source, std::u16string& written,
    std::u16string& displayName, const std::u16string& fileName = u"");

} // namespace morvex
