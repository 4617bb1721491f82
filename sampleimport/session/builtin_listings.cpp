#include "sampleimport/session/builtin_listings.h"

#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/support/source_listing.h"

namespace morvex {

void InstallBuiltInListings()
{
    InstallListingIfEmpty(ListingRoute::soundFont, ListSoundFont);
}

} // namespace morvex
