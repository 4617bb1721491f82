#pragma once
// The sample-item converters: a listing shows single samples that live
// inside sampler disks, CDs, disk images, banks and container files as items
// of their own, and converting such an item writes that one sample as a
// WAV (198) or AIFF (199, when the options' writeAiff is 1) file into the
// item's sample destination (DestSamplePath, else DestProgramPath), builds
// an instrument that plays it with WAVToEXS (only when the options'
// conversionSession is above 0) and enters the sample file last in the
// result list, after the instrument.
//
// Members by type code:
//   42, 46  EmuWAVToEXS       an "E3S1" chunk of an E-mu EOS bank
//   81      EnsoniqWAVToEXS   a wave of an Ensoniq disk, image or file
//   245     KurzweilWAVToEXS  a sample object of a Kurzweil file or volume
//   371     GigaWAVToEXS      a wave of a GigaStudio pool (always WAV)
//   247     SoundFontWAVToEXS a sample of a SoundFont 2 bank (always WAV)
//   226     ZeroXSliceWAVToEXS a slice an earlier grid conversion wrote
//   414     FloatWAVToEXS     a planar 32-bit float block (24-bit output)
//   412     BlankWAVToEXS     refused: no listing makes such items
//   439     DrovaneWAVToEXS   a sample stored inside a Drovane sample map
//   36, 37, 201 AkaiWAVToEXS  an Akai S1000/S3000 sample or ".s" file
//   64      RolandWAVToEXS    a sample of a Roland S-7x disk
//   240     MPCWAVToEXS       a sound of an MPC disk (a virtual path)
//
// File names: the item's name as listed plus the extension; the Ensoniq,
// float, blank and Drovane members first replace every character a file
// name cannot hold (SanitizeFileName). Whatever the member, a name never
// holds a path separator and is never "." or "..", so a written sample
// always lands inside its folder. The Akai member names the file after the
// sample header's own name, the Roland and MPC members after the sample
// names their extractions use.
//
// Results: 2 when the sample file was written (whatever the instrument
// step answered); 1, logged, with no result entry and nothing written, when
// the source cannot be read, its sizes and offsets do not lie in the bytes
// read, the sample cannot be decoded or the file cannot be written.
// ZeroXSliceWAVToEXS answers what WAVToEXS answers.
//
// Threads: the session's thread; no progress, no cancel, no dialogs.

#include "sampleimport/session/converter_frame.h"

namespace morvex {

// The sample-item row (SampleItemConverter): the item's path, the item
// itself (its name, location words, size and destinations), the target
// type (271), the options, the pass-through progress arguments, the result
// list and the session flag.
int32_t EmuWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    SamplerObjectList& results, uint8_t& session);
int32_t EnsoniqWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                        CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                        SamplerObjectList& results, uint8_t& session);
int32_t KurzweilWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                         CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                         SamplerObjectList& results, uint8_t& session);
int32_t GigaWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                     CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                     SamplerObjectList& results, uint8_t& session);
int32_t SoundFontWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                          CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                          SamplerObjectList& results, uint8_t& session);
int32_t ZeroXSliceWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                           CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                           SamplerObjectList& results, uint8_t& session);
int32_t FloatWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                      CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                      SamplerObjectList& results, uint8_t& session);
int32_t BlankWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                      CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                      SamplerObjectList& results, uint8_t& session);
int32_t DrovaneWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                        CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                        SamplerObjectList& results, uint8_t& session);
int32_t RolandWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                       CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                       SamplerObjectList& results, uint8_t& session);
int32_t MPCWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    SamplerObjectList& results, uint8_t& session);

// The Akai row (AkaiSampleConverter): `typeCode` 36 or 37 (a sample of a
// disk or image; `part` the position of its directory entry inside a
// volume-image file, `volume` the volume's directory location on a disk) or
// 201 (an ".s" file); the instrument and sample destinations as the
// dispatcher made them. The file goes into the instrument destination,
// named after the sample header's name.
int32_t AkaiWAVToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& part, int32_t& volume,
                     const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                     void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                     SamplerObjectList& results, uint8_t& session);

} // namespace morvex
