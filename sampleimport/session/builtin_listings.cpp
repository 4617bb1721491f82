#include "sampleimport/session/builtin_listings.h"

#include "sampleimport/formats/akai/akai_listing.h"
#include "sampleimport/formats/asrx/asrx_listing.h"
#include "sampleimport/formats/drovane/drovane_listing.h"
#include "sampleimport/formats/emu/emu_listing.h"
#include "sampleimport/formats/ensoniq/ensoniq_listing.h"
#include "sampleimport/formats/exs/exs_listing.h"
#include "sampleimport/formats/giga/giga_listing.h"
#include "sampleimport/formats/halion/halion_listing.h"
#include "sampleimport/formats/hfs/hfs_listing.h"
#include "sampleimport/formats/halion/sample_list_listing.h"
#include "sampleimport/formats/kurzweil/kurzweil_listing.h"
#include "sampleimport/formats/machfive/machfive_listing.h"
#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/formats/motif/motif_listing.h"
#include "sampleimport/formats/plugdata/plug_data_listing.h"
#include "sampleimport/formats/mpc/mpc_listing.h"
#include "sampleimport/formats/nnxt/nnxt_listing.h"
#include "sampleimport/formats/roland/roland_listing.h"
#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/formats/unity/unity_module.h"
#include "sampleimport/formats/zorazid/zorazid_kit_listing.h"
#include "sampleimport/formats/fantom/fantom_listing.h"
#include "sampleimport/formats/triton/triton_listing.h"
#include "sampleimport/samples/groove_listing.h"
#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sampler_headers.h"
#include "sampleimport/support/source_listing.h"

namespace morvex {

void InstallBuiltInListings()
{
    InstallListingIfEmpty(ListingRoute::soundFont, ListSoundFont);
    InstallListingIfEmpty(ListingRoute::giga, ListGiga);
    InstallListingIfEmpty(ListingRoute::halion, ListHALion);
    InstallListingIfEmpty(ListingRoute::drovane, ListDrovane);
    InstallListingIfEmpty(ListingRoute::machFive, ListMachFive);
    InstallListingIfEmpty(ListingRoute::zorazidKit, ListZorazidKit);
    InstallListingIfEmpty(ListingRoute::sampleList, ListSampleList);
    InstallListingIfEmpty(ListingRoute::akai, ListAkai);
    InstallListingIfEmpty(ListingRoute::emu, ListEmu);
    InstallListingIfEmpty(ListingRoute::emuBank, ListEmuBank);
    InstallListingIfEmpty(ListingRoute::kurzweilFile, ListKurzweilFile);
    InstallListingIfEmpty(ListingRoute::kurzweilDisk, ListKurzweilDisk);
    InstallListingIfEmpty(ListingRoute::ensoniq, ListEnsoniq);
    InstallListingIfEmpty(ListingRoute::mpc, ListMpc);
    InstallListingIfEmpty(ListingRoute::roland, ListRoland);
    InstallListingIfEmpty(ListingRoute::hfs, ListHfs);
    InstallListingIfEmpty(ListingRoute::eosBank, ListEosBank);
    InstallListingIfEmpty(ListingRoute::souFile, ListSouFile);
    InstallListingIfEmpty(ListingRoute::plugData, ListPlugData);
    InstallListingIfEmpty(ListingRoute::zeroXSlices, ListZeroXSlices);
    InstallListingIfEmpty(ListingRoute::nnxt, ListNNXT);
    InstallListingIfEmpty(ListingRoute::exs, ListEXS);
    InstallListingIfEmpty(ListingRoute::triton, ListTriton);
    InstallListingIfEmpty(ListingRoute::fantom, ListFantom);
    InstallListingIfEmpty(ListingRoute::unity, ListUnity);
    InstallListingIfEmpty(ListingRoute::motif, ListMotif);
    SetMotifDataLocator(LocateMotifElementData);
    InstallSoundDesignerConverters();
}

} // namespace morvex
