#pragma once
// The frame every converter and disk walker of the import library shares:
// the statuses it returns, the argument rows it is called with, the one
// target type that has a writer, how it reports progress and a cancel, and
// how it enters the files it wrote in the session's result list.
//
// A converter receives a row of positional arguments. Texts and integers
// that the row passes "by reference" may be changed by the converter; the
// dispatcher gives it copies (the location word, the type code) where the
// request must stay untouched. The owner window owns every message box; the
// spare pointer is always null; the progress context and the slot pointer
// belong to the dispatcher, and so do the options and the result list.
//
// Results: every path the writer reports goes into the result list with
// AddFileItem at the indexes 0, 1, 2 ... (ReportWrittenFiles). Because an
// index inserts only into a list that already holds records, each
// conversion's files land in front of those of the conversions before it,
// in their own order; the first conversion's files are appended.
//
// Threads: the session's thread; converters run one at a time.

#include "sampleimport/support/host_callbacks.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

using super_private_interface_to_sample_import_lib::CImportOptions;
using super_private_interface_to_sample_import_lib::CProgressInfo;
using super_private_interface_to_sample_import_lib::ProgressCallback;
using super_private_interface_to_sample_import_lib::TitleCallback;

// ---- Statuses ----
inline constexpr int32_t kStatusNotGiga = 0;   // GigaFileToEXS: the source is not a ".gig" file
inline constexpr int32_t kStatusFailed = 1;    // failure, a target without a writer, or a confirmed cancel
inline constexpr int32_t kStatusConverted = 2; // converted (or nothing to write), not cancelled
inline constexpr int32_t kStatusNotHandled = 3; // SendToImportDriver: no module took the request

// The program's instrument files (".zqi"): the only target type with a
// writer. 272 (".zqm") is the program's multi.
inline constexpr int32_t kTargetInstrument = 271;
inline constexpr int32_t kTargetMulti = 272;

// The empty list of texts the single-instrument converters receive.
using ScratchList = std::vector<std::u16string>;

// ---- The argument rows ----
// Names: owner (window), source (path), instrumentFolder and sampleFolder
// (created by the dispatcher), target (type), spare (null), context and
// slots (the session's progress), results (the session's result list),
// session (a flag byte, 1 from the dispatcher).

// EXSToEXS, HALionToEXS, MachFiveToEXS, S5000ToEXS, LM4ToEXS, DrovaneToEXS,
// ZorazidToEXS, ReasonToEXS.
using SingleInstrumentConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& location,
                                              const std::u16string& instrumentFolder,
                                              const std::u16string& sampleFolder, int32_t& target,
                                              ScratchList& scratch, void* spare, CProgressContext& context,
                                              CProgressInfo*& slots, CImportOptions* options,
                                              SamplerObjectList& results, uint8_t& session);
// SoundFontToEXS: the same without the scratch list.
using SoundFontConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& location,
                                       const std::u16string& instrumentFolder, const std::u16string& sampleFolder,
                                       int32_t& target, void* spare, CProgressContext& context,
                                       CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
                                       uint8_t& session);
// MPCToEXS: the request's part and volume before the location.
using MpcConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& part, int32_t& volume,
                                 int32_t& location, const std::u16string& instrumentFolder,
                                 const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch,
                                 void* spare, CProgressContext& context, CProgressInfo*& slots,
                                 CImportOptions* options, SamplerObjectList& results, uint8_t& session);
// Objects on disks with one location word: EnsoniqToEXS, RolandToEXS.
using DiskObjectConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& typeCode, int32_t& word,
                                        const std::u16string& instrumentFolder, const std::u16string& sampleFolder,
                                        int32_t& target, uint8_t& bulk, CSamplerObject* request, void* spare,
                                        CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                                        SamplerObjectList& results, uint8_t& session);
// Objects on disks with two location words: EOSToEXS, ESiToEXS, KurzweilToEXS.
using DiskObjectConverter2 = int32_t (*)(void* owner, std::u16string& source, int32_t& typeCode, int32_t& first,
                                         int32_t& second, const std::u16string& instrumentFolder,
                                         const std::u16string& sampleFolder, int32_t& target, uint8_t& bulk,
                                         CSamplerObject* request, void* spare, CProgressContext& context,
                                         CProgressInfo*& slots, CImportOptions* options,
                                         SamplerObjectList& results, uint8_t& session);
// AkaiToEXS, SampleCellToEXS (no session flag; the type code is not read).
using VolumeConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& typeCode, int32_t& word,
                                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder,
                                    int32_t& target, void* spare, CProgressContext& context, CProgressInfo*& slots,
                                    CImportOptions* options, SamplerObjectList& results);
// AkaiWAVToEXS.
using AkaiSampleConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& typeCode, int32_t& part,
                                        int32_t& volume, const std::u16string& instrumentFolder,
                                        const std::u16string& sampleFolder, int32_t& target, void* spare,
                                        CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                                        SamplerObjectList& results, uint8_t& session);
// The other sample items: RolandWAVToEXS, EmuWAVToEXS, EnsoniqWAVToEXS,
// KurzweilWAVToEXS, MPCWAVToEXS, GigaWAVToEXS, SoundFontWAVToEXS,
// DrovaneWAVToEXS, BlankWAVToEXS, FloatWAVToEXS, ZeroXSliceWAVToEXS.
using SampleItemConverter = int32_t (*)(void* owner, std::u16string& source, CSamplerObject* request,
                                        int32_t& target, CImportOptions* options, void* spare,
                                        CProgressContext& context, CProgressInfo*& slots,
                                        SamplerObjectList& results, uint8_t& session);
// WAVToEXS: `secondText` is the request's name (ReCycle and loop-grid
// files) or its reference (sample files).
using SampleFileConverter = int32_t (*)(void* owner, std::u16string& source, std::u16string& secondText,
                                        int32_t& location, const std::u16string& instrumentFolder,
                                        const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch,
                                        void* spare, CProgressContext& context, CProgressInfo*& slots,
                                        CImportOptions* options, SamplerObjectList& results, uint8_t& session);
// Walkers: AkaiReCur, RolandReCur, S550ReCur, EmuReCur, MPCReCur.
using Walker = int32_t (*)(void* owner, std::u16string& source, CSamplerObject* request,
                           const std::u16string& instrumentFolder, const std::u16string& sampleFolder,
                           int32_t& target, CImportOptions* options, void* spare, CProgressContext& context,
                           CProgressInfo*& slots, SamplerObjectList& results, uint8_t& session);
// Recursive walkers, with the started flag (0 on the top-level call):
// EnsoniqReCur, KurzweilReCur, SampleCellReCur.
using RecursiveWalker = int32_t (*)(void* owner, std::u16string& source, CSamplerObject* request,
                                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder,
                                    int32_t& target, uint8_t& started, CImportOptions* options, void* spare,
                                    CProgressContext& context, CProgressInfo*& slots, SamplerObjectList& results,
                                    uint8_t& session);
// FolderBulkToEXS: it sets up its own title and slots and calls the
// dispatcher again for each file.
using FolderBulkConverter = int32_t (*)(void* owner, std::u16string& source, CSamplerObject* request,
                                        const std::u16string& instrumentFolder, int32_t& target,
                                        CImportOptions* options, void* spare, TitleCallback title,
                                        ProgressCallback progress, CProgressContext& context,
                                        CProgressInfo*& slots, void* userData, SamplerObjectList& results,
                                        uint8_t& session);
// GigaToEXS: `bytes` starts empty and `counter` at 0.
using GigaConverter = int32_t (*)(void* owner, std::u16string& source, const std::u16string& instrumentFolder,
                                  const std::u16string& sampleFolder, ByteArray& bytes, int32_t& counter,
                                  int32_t& location, int32_t& target, CImportOptions* options, void* spare,
                                  CProgressContext& context, CProgressInfo*& slots, SamplerObjectList& results);

// The converters the dispatcher calls, one entry each. An empty entry is a
// converter that is not part of this build: the dispatcher reports it to
// AssertFailed and the conversion fails (status 1).
struct ConverterTable {
    GigaConverter gigaToEXS = nullptr;
    VolumeConverter akaiToEXS = nullptr;
    DiskObjectConverter2 eosToEXS = nullptr;
    DiskObjectConverter2 esiToEXS = nullptr;
    DiskObjectConverter rolandToEXS = nullptr;
    DiskObjectConverter ensoniqToEXS = nullptr;
    DiskObjectConverter2 kurzweilToEXS = nullptr;
    MpcConverter mpcToEXS = nullptr;
    SingleInstrumentConverter exsToEXS = nullptr;
    SingleInstrumentConverter halionToEXS = nullptr;
    SingleInstrumentConverter machFiveToEXS = nullptr;
    SoundFontConverter soundFontToEXS = nullptr;
    SingleInstrumentConverter s5000ToEXS = nullptr;
    VolumeConverter sampleCellToEXS = nullptr;
    SampleFileConverter wavToEXS = nullptr;
    SingleInstrumentConverter lm4ToEXS = nullptr;
    SingleInstrumentConverter drovaneToEXS = nullptr;
    SingleInstrumentConverter zorazidToEXS = nullptr;
    SingleInstrumentConverter reasonToEXS = nullptr;
    Walker akaiReCur = nullptr;
    Walker rolandReCur = nullptr;
    Walker s550ReCur = nullptr;
    Walker emuReCur = nullptr;
    RecursiveWalker ensoniqReCur = nullptr;
    RecursiveWalker kurzweilReCur = nullptr;
    RecursiveWalker sampleCellReCur = nullptr;
    Walker mpcReCur = nullptr;
    FolderBulkConverter folderBulkToEXS = nullptr;
    AkaiSampleConverter akaiWAVToEXS = nullptr;
    SampleItemConverter rolandWAVToEXS = nullptr;
    SampleItemConverter emuWAVToEXS = nullptr;
    SampleItemConverter ensoniqWAVToEXS = nullptr;
    SampleItemConverter kurzweilWAVToEXS = nullptr;
    SampleItemConverter mpcWAVToEXS = nullptr;
    SampleItemConverter gigaWAVToEXS = nullptr;
    SampleItemConverter soundFontWAVToEXS = nullptr;
    SampleItemConverter drovaneWAVToEXS = nullptr;
    SampleItemConverter blankWAVToEXS = nullptr;
    SampleItemConverter floatWAVToEXS = nullptr;
    SampleItemConverter zeroXSliceWAVToEXS = nullptr;
};

// The converters of this build: every converter the library holds.
ConverterTable BuiltInConverters();
// The table the dispatcher uses; BuiltInConverters() until replaced.
const ConverterTable& Converters();
// Replaces the table and returns the one it replaces. Tests install
// recording doubles; never while a session runs.
ConverterTable SetConverters(const ConverterTable& table);

// ---- The frame's steps ----

// True for the target type that has a writer (271). Any other type is
// reported to AssertFailed under `function` (the converter's name): the
// converter then writes nothing and returns kStatusFailed.
bool HasTargetWriter(int32_t target, const char* function);

// "Converting " + the instrument name in double quotes + "; " + `step` +
// "...": ConvertingText(u"Piano", u"reading Bank") is
// "Converting \"Piano\"; reading Bank...". An empty step gives
// "Converting \"Piano\"...".
std::u16string ConvertingText(const std::u16string& instrumentName, const std::u16string& step);

// One progress step of a converter: ReportProgress on slot `index` (-1 the
// last), then AskCancel with the owner window. True when the user confirmed
// a cancel: the converter then enters what was written, frees what it built
// and returns kStatusFailed.
bool ReportStep(void* owner, const CProgressContext& context, CProgressInfo*& slots, int32_t index, float percent,
                const std::u16string& text);

// Enters the written files in the result list in the writer's order, at
// the indexes 0, 1, 2 ... (AddFileItem).
void ReportWrittenFiles(SamplerObjectList& results, const std::vector<std::u16string>& written);

} // namespace morvex
