#include "sampleimport/session/builtin_listings.h"

#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/support/source_listing.h"

namespace morvex {
namespace {

void installUnlessTaken(ListingRoute route, ListingFunction listing)
{
    const ListingFunction previous = SetListing(route, listing);
    if (previous != nullptr && previous != listing)
        SetListing(route, previous);
}

} // namespace

void InstallBuiltInListings()
{
    installUnlessTaken(ListingRoute::soundFont, ListSoundFont);
}

} // namespace morvex
