#include "sampleimport/session/builtin_listings.h"

#include "sampleimport/formats/giga/giga_listing.h"
#include "sampleimport/formats/halion/halion_listing.h"
#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/samples/sampler_headers.h"
#include "sampleimport/support/source_listing.h"

namespace morvex {

void InstallBuiltInListings()
{
    InstallListingIfEmpty(ListingRoute::soundFont, ListSoundFont);
    InstallListingIfEmpty(ListingRoute::giga, ListGiga);
    InstallListingIfEmpty(ListingRoute::halion, ListHALion);
    SetMotifDataLocator(LocateMotifElementData);
}

} // namespace morvex
