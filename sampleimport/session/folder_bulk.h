#pragma once
// Folder-wide conversion: a request for a plain folder (type code 254)
// converts every convertible file below it, at any depth, each through the
// dispatcher again, mirroring the folder tree under the request's two
// destination folders ("In/Sub/a.exs" lands in "<DestProgramPath>/Sub").
//
// The walk shows its own title ("Folder Bulk Conversion", the folder as the
// one name) and two progress slots, which every nested conversion reports
// through (they make no title and no slots of their own, and their result
// records are released unreported). Slot 0 names the file at hand,
// "Converting \"a.exs\" to Zantrel format..." before and "Converted ..."
// after its conversion, at percent 0; a cancel is asked at these two
// reports only. Sample files and unknown files are never converted alone.
//
// Threads: the session's thread (from the dispatcher).

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The dispatcher's folderBulkToEXS entry (FolderBulkConverter). `source` is
// the folder as the request names it; the destinations are the request's
// DestProgramPath and DestSamplePath (a null one: `instrumentFolder`, the
// dispatcher's choice). `slots` receives the walk's two slots while it runs
// and is null again when it returns. `target`, `spare`, `results` and
// `session` are not used.
// Results: kStatusConverted (2) when every nested conversion succeeded, also
// when there was nothing to convert, when the path names nothing or the
// request is not of type 254 (then no callback is called); kStatusFailed (1)
// when any nested conversion failed (each failed file is logged); 3 when the
// user confirmed a cancel.
int32_t ConvertFolderBulk(void* owner, std::u16string& source, CSamplerObject* request,
                          const std::u16string& instrumentFolder, int32_t& target, CImportOptions* options,
                          void* spare, TitleCallback title, ProgressCallback progress, CProgressContext& context,
                          CProgressInfo*& slots, void* userData, SamplerObjectList& results, uint8_t& session);

// The walk's result for a confirmed cancel.
inline constexpr int32_t kStatusCancelled = 3;

} // namespace morvex
