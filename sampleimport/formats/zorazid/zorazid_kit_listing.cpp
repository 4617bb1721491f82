/*
 * Lists the samples a kit names by searching its text for one marker after another. Each value
 * found is resolved against the kit's path, and a path not met before becomes one entry. The
 * search position drives the loop and also serves as the entry's offset.
 */
#include "sampleimport/formats/zorazid/zorazid_kit_listing.h"

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/sample_paths.h"
#include "sampleimport/writer/xml_values.h"

#include <set>

namespace morvex {

SamplerObjectList ListZorazidKit(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string kit = WCharToStr(call.request.path);
    const std::u16string text = LoadTextFile(kit);
    std::set<std::u16string> listed;
    int32_t position = 1;
    // An unreadable or empty kit fails this test at once and gives an empty list.
    while (static_cast<std::size_t>(position) < text.size()) {
        const std::u16string value = GetNextXMLAttribute(text, u"<Sample file=", position);
        // Not found: the position comes back as 1. Found: it stands one past
        // the attribute's start, where the next search begins.
        if (position == 1)
            break;
        // Position has already moved past this marker, so skipping it can't repeat the search.
        if (value.empty())
            continue;
        const std::u16string path = ResolveKitSamplePath(value, kit);
        // The resolved path is compared, not the text of the attribute, so different spellings
        // that resolve alike count once.
        if (!listed.insert(path).second)
            continue;
        SamplerObjectPtr entry = NewListingEntry(GetFileNamePart(path), path);
        entry->offset = position;
        entry->typeCode = GetFileTypeCode(path);
        entry->reference = DupWStr(kit);
        entry->hasContent = 0;
        entry->isContainer = 0;
        if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
            break;
    }
    return list;
}

} // namespace morvex
