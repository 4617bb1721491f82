#include "sampleimport/formats/sfz/sfz_listing.h"

#include "sampleimport/formats/sfz/sfz_sample_path.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"

#include <unordered_set>

namespace morvex {

SamplerObjectList SubDirs_SFZ(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    const std::u16string source = request.path != nullptr ? std::u16string(request.path) : std::u16string();
    SFZHeaderList blocks;
    if (source.empty() || !ReadSFZFile(source, blocks))
        return list;
    const bool stopAfterFirst = stopFlag != nullptr && *stopFlag != 0;
    std::unordered_set<std::u16string> listed;
    for (const SFZHeaderBlock& block : blocks) {
        if (block.kind != SFZHeaderKind::region)
            continue;
        std::u16string fullPath;
        std::u16string sampleName;
        if (!GetSFZSamplePath(source, MergeSFZRegion(blocks, block), fullPath, sampleName))
            continue;
        if (!listed.insert(fullPath).second)
            continue;
        SamplerObjectPtr entry = NewSamplerObject();
        SetItemNameAndPath(*entry, GetFileNamePart(fullPath), fullPath);
        entry->typeCode = GetFileTypeCode(fullPath);
        entry->offset = block.index;
        entry->reference = DupWStr(source);
        entry->hasContent = 0;
        entry->isContainer = 0;
        list.push_back(std::move(entry));
        if (stopAfterFirst)
            break;
    }
    return list;
}

} // namespace morvex
