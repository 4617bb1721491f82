#pragma once
// GigaToEXS: converts a GigaStudio file (".gig", type 202, versions 2 and
// 3, split sets included) into the program's instruments (".zqi").
//
// First every sample of the wave pool is written into the sample folder as
// a WAV or AIFF file (one subfolder per sample group when the file has more
// than one group), or found there from an earlier conversion; with the
// "GigaSFRef" setting the samples are only referenced inside the ".gig"
// and nothing is written. Then every requested instrument is walked region
// by region and dimension region by dimension region into zones, and one
// instrument file is written per instrument, or one per keyboard-dimension
// zone in keyboard-split mode (the type switch), each under its own name.
//
// Group and sample names become folder and file names only through
// SanitizeFileName; two samples of one name in one folder get distinct file
// names. Counts and offsets read from the file are held to the bytes and
// the tables present.
//
// Results: 2 when every requested instrument was handled; 1 for a target
// other than 271, a file whose basics cannot be read, or a cancel during
// setup, reference mode or the instrument walk; 3 for a cancel while
// samples are written or checked, or a zone the writer answers 3.
// Everything written stays; written instrument files go to the front of
// the result list, before one item per sample (type 371).
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kGigaSampleItem = 371;

// The converter entry (GigaConverter). `instruments` receives the file's
// instrument list; `noSubfolder` not 0 keeps every file in the given
// folders; `location` is the file offset of the one instrument to convert
// (below 1: all of them).
int32_t GigaToEXS(void* owner, std::u16string& source, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, ByteArray& instruments, int32_t& noSubfolder, int32_t& location,
    int32_t& target, CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results);

} // namespace morvex
