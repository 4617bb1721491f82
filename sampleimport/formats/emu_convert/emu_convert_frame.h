#pragma once
// What the two E-mu converters share: the bank name of a request, the
// options record they read when the session gives none, the per-item
// sub-folder and the progress step with its cancel.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <string>

namespace morvex::emu_convert {

// The request's display name; the source's file name without extension
// when the request has none.
std::u16string RequestName(const CSamplerObject* request, const std::u16string& source);

// The options the converter reads: `options`, or an all-zero record.
const CImportOptions& OptionsOrDefault(const CImportOptions* options);

// `folder` with a separator and the sanitised `name` when the options ask
// for one folder per converted item, else `folder` as it is.
std::u16string ItemFolder(const std::u16string& folder, const std::u16string& name, const CImportOptions& options);

// The library's temporary folder (with its separator), created.
std::u16string TemporaryFolder(const CImportOptions& options);

} // namespace morvex::emu_convert
