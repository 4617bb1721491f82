#pragma once
// The dispatcher: one conversion. It settles the name under which the output
// is filed and the two destination folders, creates them, prepares the
// title record and the progress slots when nobody has done so yet, picks the
// converter by the request's type code (ConverterTable, converter_frame.h),
// hands the files the converter wrote to the program's result callback and
// frees what it created.
//
// The session entry calls it for every request that asks for a conversion;
// the folder bulk conversion calls it again for each file, with its own
// slots already in place: such a nested call makes no title and no slots.
//
// Threads: the session's thread (the session entry holds the session lock).

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

using super_private_interface_to_sample_import_lib::CPrepareInfo;
using super_private_interface_to_sample_import_lib::ResultCallback;

// The title record the program's title callback receives, with the texts it
// points to. record() is valid until `names` or `title` change or the
// object goes.
class PrepareInfo {
public:
    std::vector<std::u16string> names; // one display name per source
    std::u16string title;              // the kind of conversion
    CPrepareInfo* record();

private:
    std::vector<char16_t*> pointers_;
    CPrepareInfo record_ {};
};

// Converts one request and returns kStatusConverted (2) when the converter
// succeeded, else kStatusFailed (1).
// - `request` must not be null; a request without a path fails at once
//   (the result callback gets null and 0).
// - `options` points to the options pointer; `context` and `slots` are the
//   session's progress link and slot-array pointer. With `*slots` null the
//   call makes the title record and the slots (title and progress callbacks
//   are called once each), and frees them, `*slots` null again, after the
//   result callback.
// - Before anything is created it fails without calling any callback when
//   DestProgramPath is set but empty, when it is "C:\TEMP\Morvex" and the
//   user cancels the folder dialog, and when a source in the file system does
//   not exist.
// - The result callback gets the converted files on status 2, else null
//   and 0. Null callbacks are not called.
// - A DLS file (".dls") of any type code is not converted: a log line says
//   so and the status is kStatusFailed.
int32_t VAZEngineTranslate(void* owner, CSamplerObject* request, CImportOptions** options, TitleCallback title,
                           ProgressCallback progress, ResultCallback result, CProgressContext* context,
                           CProgressInfo** slots, void* userData);

// The GigaStudio step: kStatusFailed for a null source; for a source whose
// extension is ".gig" (any case) the status of GigaToEXS, which gets the
// instrument folder (the source's own folder when it is empty), the sample
// folder, an empty byte array with a zero counter, the location and the
// target type 271; kStatusNotGiga for any other source. A DLS file (".dls",
// which the GigaStudio reader could list but no converter translates)
// gets a log line saying it is not converted.
int32_t GigaFileToEXS(void* owner, const char16_t* source, const std::u16string& instrumentFolder,
                      const std::u16string& sampleFolder, CImportOptions* options, int32_t* location, void* spare,
                      CProgressContext& context, CProgressInfo*& slots, SamplerObjectList& results);

// Fills the title record: one name per source text and the title of the
// kind of conversion of `typeCode` (GetFormatConversionText). A source on a
// drive or in a disk image (a digit or "{" first) is named after its
// device's family ("Akai CD", "Emu CD", ...; empty for other devices); any
// other text is used with every "/" replaced by "_".
void BuildPrepareInfo(PrepareInfo& info, const std::vector<std::u16string>& sources, const int32_t* typeCode,
                      const std::u16string& source);

// The device type of a drive or image path's root part: bits 6 to 11 of its
// number for a drive path, GetDeviceType's answer otherwise.
int32_t RootDeviceType(const std::u16string& path);

} // namespace morvex
