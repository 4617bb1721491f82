#pragma once
// A SampleCell bank, or a single instrument, gathered from an HFS volume
// into one self-contained image: a 512-byte header holding the object's
// file name, the bank form (a single instrument wrapped in a synthesized
// one-instrument bank), then each instrument and each of its sample files,
// every one behind a dfID chunk that names it. Sound Designer samples
// become AIFF files on the way when the conversions are installed
// (sound_designer.h); without them, and for a sample that is not found,
// the file is the 8-byte placeholder "FORM" and four zero bytes.
//
// Threads: the session's.

#include "sampleimport/abi/session_records.h"
#include "sampleimport/support/host_callbacks.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// Gathers the object whose data fork starts at `firstBlock` of `device`;
// `objectPath` is its path on the volume (its last part the file name).
// 2 when the image is complete, or at once for an "AIFF" object (the array
// then holds the file alone); 1 when the user confirmed a cancel at a
// progress report, or an instrument of a bank is not on the volume (the
// image then keeps what was gathered and has no header). An instrument the
// locator answers 1 for is left out and the others are gathered.
int32_t GetSCDiskBank(void* owner, std::u16string device, ByteArray& image, std::u16string objectPath,
                      int32_t firstBlock, const super_private_interface_to_sample_import_lib::CImportOptions& options,
                      ProgressLink progress, CProgressInfo* slots, void* unused);

} // namespace morvex
