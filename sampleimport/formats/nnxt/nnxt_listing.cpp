#include "sampleimport/formats/nnxt/nnxt_listing.h"

#include "sampleimport/formats/nnxt/refe_chunk.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/sample_paths.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

bool nnxtListingIsFile(const std::u16string& path) { return FileExists(path) && !IsFolder(path); }

// The chunk's sample file: absolute, relative from the patch, or the file
// name beside it; empty when only a name that leaves the folder is left.
std::u16string nnxtListingSamplePath(const CREFEChunk& chunk, const std::u16string& patch)
{
    const std::u16string absolute = chunk.GetAbsolutePath();
    if (!absolute.empty() && nnxtListingIsFile(absolute))
        return absolute;
    const std::u16string relative = chunk.GetRelativePath();
    if (!relative.empty()) {
        // A walk up from the patch, or a bare name, starts at the patch's
        // folder; any other relative path is appended to that folder.
        const bool walks = relative.starts_with(u"..\\") || relative.starts_with(u"../")
            || relative.find_first_of(u"\\/") == std::u16string::npos;
        const std::u16string resolved
            = ResolveRelativePath(walks ? patch : RemovePathSeparator(GetFolderPart(patch)), relative);
        if (nnxtListingIsFile(resolved))
            return resolved;
    }
    const std::u16string name = chunk.GetFileName();
    const std::u16string beside = GetFolderPart(patch) + name;
    if (name.empty() || (ReferenceLeavesFolder(name) && !nnxtListingIsFile(beside)))
        return {};
    return beside;
}

} // namespace

SamplerObjectList ListNNXT(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string patch = WCharToStr(call.request.path);
    ByteArray bytes;
    if (!LoadFile(patch, bytes))
        return list;
    const auto length = static_cast<int64_t>(bytes.size());
    if (length < 24)
        return list;
    const int64_t end = std::min<int64_t>(static_cast<uint32_t>(GetFourMotorola(bytes, 16)) + int64_t { 20 }, length);
    // Chunks of other kinds name no sample: they are stepped over.
    for (int64_t at = 24; at + 8 <= end;) {
        const int64_t size = static_cast<uint32_t>(GetFourMotorola(bytes, at + 4));
        CREFEChunk chunk;
        if (at <= INT32_MAX && GetStringFromByteArray(bytes, at, 4) == u"REFE") {
            chunk.Parse(bytes, static_cast<int32_t>(at), patch);
            const std::u16string sample = nnxtListingSamplePath(chunk, patch);
            if (!sample.empty()) {
                SamplerObjectPtr entry = NewListingEntry(chunk.GetFileName(), sample);
                entry->offset = static_cast<int32_t>(at);
                entry->size = nnxtListingIsFile(sample) ? static_cast<int32_t>(std::min<int64_t>(FileLen(sample), INT32_MAX)) : 0;
                entry->typeCode = GetFileTypeCode(sample);
                entry->reference = DupWStr(patch);
                entry->hasContent = 0;
                entry->isContainer = 0;
                if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
                    break;
            }
        }
        at += 8 + size + (size & 1);
    }
    return list;
}

} // namespace morvex
