#include "engine/patchio/foreign_listing.h"

#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_session.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The type code of an object the contents listing refuses.
constexpr uint32_t kUnlistableType = 221;
// The request type that asks the library for its top level.
constexpr uint32_t kTopLevelListing = 65536;

// What the listing's result callback fills.
struct Listing {
    ForeignListEntry* entries = nullptr; // null: count only
    int32_t capacity = 0;
    int32_t count = 0;
    bool foldersOnly = false;
    bool failed = false;
};

int listingAnswerContinue(const ImportPrepareInfo&, void*) { return 1; }
int listingAnswerContinue(ImportProgressEntry*, int, int, void*) { return 1; }

int collectBatch(const MorvexWrapperData* items, int batch, void* user)
{
    Listing& listing = *static_cast<Listing*>(user);
    if (items == nullptr) {
        listing.failed = true;
        return 1;
    }
    for (int i = 0; i < batch; ++i) {
        const MorvexWrapperData& item = items[i];
        if (listing.foldersOnly && !item.folder)
            continue;
        // Past the caller's room (or with none) the item is only counted.
        if (listing.entries != nullptr && listing.count < listing.capacity) {
            ForeignListEntry& entry = listing.entries[listing.count];
            const std::string& name = item.displayName;
            // The cut never splits a character: the name stays readable text.
            const size_t length = QV::GP::cutUTF8Length(name, size_t(ForeignListEntry::kNameBytes - 1));
            std::memcpy(entry.name, item.displayName.data(), length);
            entry.name[length] = 0;
            entry.path = BPath();
            entry.path.setForeignPath(item);
        }
        ++listing.count;
    }
    return 1;
}

int32_t list(const BPath& path, ForeignListEntry* entries, int32_t capacity, bool subFolders)
{
    MorvexWrapperData request;
    if (subFolders && path.isEmpty()) {
        request.typeCode = kTopLevelListing;
    } else {
        if (!path.isForeignSamplerFile(request))
            return 0;
        if (!subFolders && request.typeCode == kUnlistableType)
            return 0;
    }
    request.translate = 0;
    Listing listing;
    listing.entries = entries;
    listing.capacity = std::max(capacity, 0);
    listing.foldersOnly = subFolders;
    if (!RunSampleImport(request, SampleImportFlags(), listingAnswerContinue, listingAnswerContinue, collectBatch, &listing)
        || listing.failed)
        return 0;
    return listing.count;
}

} // namespace

int32_t listForeignFolderContents(BEngine&, const BPath& path, ForeignListEntry* entries, int32_t capacity)
{
    return list(path, entries, capacity, false);
}

int32_t listForeignSubFolders(BEngine&, const BPath& path, ForeignListEntry* entries, int32_t capacity)
{
    return list(path, entries, capacity, true);
}
