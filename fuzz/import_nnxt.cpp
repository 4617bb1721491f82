// The import library's NN-XT readers: the input as a patch, the layout of
// its "BODY" chunk from both readers, the counted texts walked from the
// small records' end and from every fourth byte, the byte-record lists and
// values over the same bytes, and texts of the input stored back.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/nnxt/byte_records.h"
#include "sampleimport/formats/nnxt/reason_patch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteArray patch = fuzz::importBytes(data, size);
    int32_t entries = 0, width = 0, c1 = 0, records = 0, c2 = 0, end = 0;
    std::vector<int32_t> small;
    GetReasonBasics(patch, entries, width, c1, records, c2, end, small);
    int32_t body = 0, entriesEnd = 0, refCount = 0, recordCount = 0;
    GetReasonSampleRefChunk(patch, body, entriesEnd, refCount, recordCount);
    int32_t position = small.empty() ? end : small.back();
    for (int i = 0; i < 64 && position >= 0 && position < static_cast<int32_t>(size); ++i)
        GetReasonString(patch, position);
    std::u16string text;
    for (int32_t at = 0; at < static_cast<int32_t>(size) && at < 4096; at += 4) {
        int32_t p = at;
        text = GetReasonString(patch, p);
        int32_t value = 0;
        GetTagEntryValue(patch, at, value, at % 7);
        SkipTagEntries(patch, at, value & 0xFFFF);
        ReadFourMotorolaAt(patch, p);
    }
    ByteArray out;
    AppendReasonString(out, text);
    AppendReasonString(out, GetReasonVolumePath(text));
    const uint8_t b1 = size > 0 ? data[0] : 0;
    WriteTagRecord(patch, static_cast<int32_t>(size / 2), b1, b1, b1);
    WriteTagRecord(out, static_cast<int32_t>(out.size() + (size & 15)), b1, b1, b1);
    return 0;
}
