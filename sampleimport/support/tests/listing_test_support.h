#pragma once
// Listing tests ask through SubDirs, as the import browser does, after the
// session's start-up has installed the built-in listings.

#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

struct ListingRequest {
    int32_t offset = 0;
    int32_t size = 0;
    uint8_t stop = 0;
};

// The entries below the file `path` as a request of kind `type`.
inline SamplerObjectList listThroughSubDirs(const std::filesystem::path& path, int32_t type,
                                            ListingRequest fields = {})
{
    InstallBuiltInListings();
    SamplerObjectPtr request = NewListingEntry(u"request", Utf8ToWide(path.string()));
    request->typeCode = type;
    request->offset = fields.offset;
    request->size = fields.size;
    const uint8_t all = 0;
    return SubDirs(*request, &all, &fields.stop, nullptr);
}

// A request on a device or image path, with every location field.
struct ListingAsk {
    std::u16string path;
    int32_t type = 0;
    int32_t part = 0;
    int32_t volume = 0;
    int32_t offset = 0;
    int32_t size = 0;
};

// The entries below `ask`, with the session's stop and instruments-only
// bytes; the offset-image list starts afresh for each request.
inline SamplerObjectList listAsked(const ListingAsk& ask, uint8_t stop = 0, uint8_t instrumentsOnly = 0)
{
    InstallBuiltInListings();
    ResetOffsetImagesForTests();
    SamplerObjectPtr request = NewListingEntry(u"request", ask.path);
    request->typeCode = ask.type;
    request->part = ask.part;
    request->volume = ask.volume;
    request->offset = ask.offset;
    request->size = ask.size;
    return SubDirs(*request, &instrumentsOnly, &stop, nullptr);
}

// An entry's text as UTF-8; null gives "".
inline std::string entryText(const char16_t* value) { return WideToUtf8(WCharToStr(value)); }

// The entries' names, in order.
inline std::vector<std::string> entryNames(const SamplerObjectList& list)
{
    std::vector<std::string> out;
    for (const SamplerObjectPtr& item : list)
        out.push_back(entryText(item->name));
    return out;
}

} // namespace morvex::test
