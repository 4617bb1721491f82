#pragma once
// CSampler: the writer that every conversion of the import library ends in.
// A driver creates one writer per conversion on the heap, hands it the wave
// map of the samples it produced, adds the zones one at a time, closes each
// program and finally has the writer store the document; it deletes the
// writer through the virtual destructor. The slot order below is part of the
// contract with the drivers and must not change.
//
// Texts are UTF-16. The result list belongs to the caller; the writer only
// appends the path of a file it stored.
//
// Results: 2 "done"; 1 refused or failed. A failure inside a slot (also the
// allocator running out) never leaves the slot as an exception: it answers
// 1 (or, for the slots without a result, does nothing more).
//
// Threads: one thread at a time per writer; two writers on two threads are
// independent.

#include "sampleimport/abi/session_records.h"
#include "sampleimport/support/array_work.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;
class CZantrelStruct;

using super_private_interface_to_sample_import_lib::CImportOptions;

class CSampler {
public:
    virtual ~CSampler() = default;                                             // slot 0
    // `targetType`: the target file-type code (271); may be null.
    virtual void SetTargetType(const int32_t* targetType) = 0;                 // slot 1
    // Closes the open program; with `writeNow` not 0 also stores it.
    virtual int32_t AddParameters(const std::u16string& folder, const std::u16string& programName,
                                  int32_t writeNow, StringVector& results) = 0; // slot 2
    // Writes one zone (and, where needed, its group); 1 refuses the zone.
    virtual int32_t AddSample(CZantrelStruct& zone) = 0;                        // slot 3
    // Stores the closed programs as one file in `folder`, named `name`, or
    // `name` with " 1", " 2", ... when a file of that name is already there.
    virtual int32_t WriteFile(const std::u16string& folder, const std::u16string& name,
                              StringVector& results) = 0;                       // slot 4
    // Replaces the writer's wave map by a copy of `map`; the new count.
    virtual int32_t AddWaveMap(const CWaveMap& map) = 0;                        // slot 5
    // Appends one sample; `path` empty means the name is the path. The new
    // count.
    virtual int32_t AddWave(const std::u16string& name, const std::u16string& name2,
                            const std::u16string& path = std::u16string()) = 0; // slot 6
    virtual int32_t GetCount() = 0;                                             // slot 7
    // `value` may be null (nothing changes).
    virtual void SetSamplesByIndex(const uint8_t* value) = 0;                   // slot 8
    virtual uint8_t GetSamplesByIndex() = 0;                                    // slot 9
    // `sourceType` may be null (nothing changes).
    virtual void SetSourceFileType(const int32_t* sourceType) = 0;              // slot 10
    // Takes the writer's two values from the host's options record (null:
    // nothing changes); answers whether monoliths will be written.
    virtual uint8_t SetOptions(const CImportOptions* options) = 0;              // slot 11

    // The names some drivers use for slots 8 and 9.
    void SetDeleteTempSamples(const uint8_t* value) { SetSamplesByIndex(value); }
    uint8_t GetDeleteTempSamples() { return GetSamplesByIndex(); }
    void SetZoneIndexOption(const uint8_t* value) { SetSamplesByIndex(value); }
    void SetCsoIdxOption(const uint8_t* value) { SetSamplesByIndex(value); }
};

} // namespace morvex
