/*
 * Sorts found-file records by type code into two running counts, optionally keeping the files that
 * are not samples.
 */
#include "found_file_records.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int32_t kSampleFileTypeCodes[] = {0, 36, 37, 198, 199, 226};

} // namespace

bool isSampleFileTypeCode(int32_t code) noexcept
{
    return std::find(std::begin(kSampleFileTypeCodes), std::end(kSampleFileTypeCodes), code) !=
           std::end(kSampleFileTypeCodes);
}

void countSampleRecords(const BFoundFileRecord* records, int32_t count, BFoundFileTally& tally)
{
    // Null records leave the tally as it was, whatever the count says.
    if (!records)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const BFoundFileRecord& record = records[i];
        if (isSampleFileTypeCode(record.fileTypeCode)) {
            ++tally.sampleFiles;
            continue;
        }
        ++tally.otherFiles;
        // otherFiles rises even when collecting is off, so it can exceed the length of others.
        if (tally.collecting)
            tally.others.push_back(record.file);
    }
}
