#pragma once
// The import modules behind the import driver: one listing entry and one
// conversion entry per format, each taken from a table so that a module
// joins the driver when it is built (BuiltInImportModules) and tests can put
// recording doubles in every slot. An empty slot is a module that is not part
// of this build: its listing gives an empty list and its conversion is
// reported and fails as a type no module takes.
//
// Listing entries follow the listing contract: they build a new list of new
// initialised records (name and path set together, FileType, the locators
// their own conversion needs, a copy of the source path in `reference`;
// hasContent and isContainer 0 for an entry that is neither listed further
// nor converted whole) and end after their first entry when the stop byte is
// set. They never throw for bad input.
//
// Conversion entries come in four argument forms, each a different order of
// SendToImportDriver's arguments; they return kStatusConverted after adding
// every instrument file they wrote to the results, kStatusFailed on failure
// or a confirmed cancel, or a status handed on from a routine they called.
// The writer-slot forms may create their writer into the slot, whose owner
// is then the driver: it destroys the writer after the entry returns.
//
// Threads: the session's thread. Install a table while no session runs.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/sampler.h"

#include <cstdint>
#include <string>

namespace morvex {

// A listing entry: the request and the caller's stop byte (null reads as 0).
using ImportListing = SamplerObjectList (*)(const CSamplerObject& request, const uint8_t* stopFlag);

// The standard form: SFZToEXS, DR008ToEXS, ASRXToEXS, YamahaToEXS,
// VSamplerToEXS, UnityToEXS. `location` is a copy of the request's offset.
using StandardImportConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& typeCode,
                                            int32_t& location, const std::u16string& instrumentFolder,
                                            const std::u16string& sampleFolder, int32_t& target, void* spare,
                                            CProgressContext& context, CProgressInfo*& slots,
                                            CImportOptions* options, SamplerObjectList& results, uint8_t& session);
// The writer-slot form: MPC5000ToEXS, DrumagogToEXS.
using WriterSlotImportConverter = int32_t (*)(void* owner, std::u16string& source, int32_t& typeCode,
                                              int32_t& location, const std::u16string& instrumentFolder,
                                              const std::u16string& sampleFolder, int32_t& target,
                                              CSampler** writer, void* spare, CProgressContext& context,
                                              CProgressInfo*& slots, CImportOptions* options,
                                              SamplerObjectList& results, uint8_t& session);
// The item and writer-slot form: MotifToEXS, FantomToEXS, TritonToEXS,
// FusionToEXS.
using ItemImportConverter = int32_t (*)(void* owner, std::u16string& source, CSamplerObject* request,
                                        const std::u16string& instrumentFolder, const std::u16string& sampleFolder,
                                        int32_t& target, CSampler** writer, void* spare,
                                        CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                                        SamplerObjectList& results, uint8_t& session);
// The sample form (UnityWAVToEXS) is the frame's SampleItemConverter:
// owner, source, request, target, options, spare, context, slots, results,
// session.

struct ImportModules {
    // ---- Listing entries ----
    ImportListing subDirsSFZ = nullptr;
    ImportListing subDirsASRX = nullptr;
    ImportListing subDirsDR008 = nullptr;
    ImportListing subDirsYamaha = nullptr;
    ImportListing subDirsUnity = nullptr;
    ImportListing subDirsVSampler = nullptr;
    ImportListing subDirsMPC5000 = nullptr;
    ImportListing subDirsDrumagog = nullptr;
    ImportListing subDirsMotif = nullptr;
    ImportListing subDirsFantom = nullptr;
    ImportListing subDirsTriton = nullptr;
    ImportListing subDirsFusion = nullptr;
    // ---- Conversion entries ----
    StandardImportConverter sfzToEXS = nullptr;
    StandardImportConverter dr008ToEXS = nullptr;
    StandardImportConverter asrxToEXS = nullptr;
    StandardImportConverter yamahaToEXS = nullptr;
    StandardImportConverter vsamplerToEXS = nullptr;
    StandardImportConverter unityToEXS = nullptr;
    SampleItemConverter unityWAVToEXS = nullptr;
    WriterSlotImportConverter drumagogToEXS = nullptr;
    WriterSlotImportConverter mpc5000ToEXS = nullptr;
    ItemImportConverter motifToEXS = nullptr;
    ItemImportConverter fantomToEXS = nullptr;
    ItemImportConverter tritonToEXS = nullptr;
    ItemImportConverter fusionToEXS = nullptr;
};

// The modules of this build.
ImportModules BuiltInImportModules();
// The table the driver uses; BuiltInImportModules() until replaced.
const ImportModules& InstalledImportModules();
// Replaces the table and returns the one it replaces. Never while a session
// runs.
ImportModules SetImportModules(const ImportModules& modules);

} // namespace morvex
