#pragma once
// The records the patch loader's file scan hands to its callbacks: one per
// file found, with the file and the scan's file-type code, and the tally a
// counting pass keeps of them.
//
// Threads: the scan's thread; a tally belongs to one scan.

#include "varave/gp/file_name.h"

#include <cstdint>
#include <vector>

struct BFoundFileRecord {
    QV::GP::FileName file;
    int32_t fileTypeCode = 0;
};

struct BFoundFileTally {
    int32_t sampleFiles = 0; // codes 0, 36, 37, 198, 199 and 226
    int32_t otherFiles = 0;
    // While set, every other file is also kept in `others`.
    bool collecting = false;
    std::vector<QV::GP::FileName> others;
};

// Whether the scan's file-type code is one the loader counts with the
// samples.
bool isSampleFileTypeCode(int32_t code) noexcept;

// The scan callback over `count` records (none for a count below 1): the
// sample files are counted in the tally's first counter, every other file in
// its second and, while the tally is collecting, appended to its list.
void countSampleRecords(const BFoundFileRecord* records, int32_t count, BFoundFileTally& tally);
