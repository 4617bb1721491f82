#pragma once
// The source listing behind the import browser. SubDirs takes a request
// record and returns the entries one level below it: the folders and files
// of a folder, the partitions, volumes and objects of a sampler disk or disk
// image, the banks, programs and samples inside a container file. Entries
// carry everything needed to find their object again (abi/session_records.h
// names the fields; the kinds and paths below use them):
// - path: a file-system path; a drive path, whose text before the first "\"
//   is the device code (bits 6 to 11 the family, bits 0 to 2 the drive:
//   644 is family 10 on drive 4); or an image path "{image file}" followed
//   by the levels below it (device_access.h);
// - typeCode: the file-type code of a file (file_types.h), 254 a folder, and
//   below 192 the kinds of objects inside disks and containers;
// - part, volume, offset, size: the object's location, per kind.
//
// SubDirs classifies the request and hands it to the listing of its route.
// Each family and container listing is filled in by the code that knows the
// format (SetListing); a route without a listing gives an empty list. The
// folder listing and the placeholder of the program's own files are here.
//
// Listings build entries by the common rules: a new initialised record, its
// name and path set together, the other fields as the kind says, appended
// at the end; then, where a listing tests it, a set stop byte ends the
// listing with what it has. A listing keeps nothing between calls and never
// reads past the bytes it has loaded.
//
// Threads: a listing runs on its caller's thread. Install listings while no
// session runs.

#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <string>

namespace morvex {

using super_private_interface_to_sample_import_lib::CImportOptions;

// Kind codes that the frame gives or tests by name.
inline constexpr int32_t kFolderType = 254;
inline constexpr int32_t kImageFamilyGroupType = 304; // the disk images of one sampler family, listed as a folder
inline constexpr int32_t kEmaxBankFileType = 306;     // ".em1": an Emax II bank behind a text line

// The listings SubDirs hands a request to.
enum class ListingRoute : int32_t {
    akai,         // Akai S1000/S3000 disks (family 10) and Akai program, multi and volume files
    emu,          // E-mu disks (family 11) and ".em1" files (306)
    ensoniq,      // Ensoniq disks (family 12) and instrument files (192, 193, 80)
    mpc,          // Akai MPC disks (family 8, 326, 239) and programs (239)
    kurzweilDisk, // Kurzweil FAT disks (family 13)
    roland,       // Roland disks (family 14, 26) and ".rol", ".svd", ".out" files (211, 237, 264)
    hfs,          // Macintosh HFS volumes (family 15)
    emuBank,      // E-mu ".esi", ".e3b", ".e3x" banks (209, 276, 277)
    souFile,      // files of "SOU1" chunks (220)
    kurzweilFile, // Kurzweil files (212, 213, 214, 241, 245)
    giga,         // GigaStudio files (202, 299, 242)
    soundFont,    // SoundFont banks, presets, instruments (206, 243, 244)
    exs,          // EXS instruments (225, 248, 249)
    halion,       // HALion programs (251, 302, 260)
    nnxt,         // NN-XT patches (278)
    plugData,     // "PluG" data files and their objects (291, 295, 297)
    eosBank,      // E-mu EIV bank files (210, 222)
    machFive,     // MachFive programs (292)
    unity,        // Unity files (275, 290, 351)
    motif,        // Yamaha Motif files (279, 310 to 317)
    fantom,       // Roland Fantom files (305, 318 to 325)
    triton,       // Korg files (216, 327 to 331, 496)
    zorazidKit,   // Zorazid kits (263)
    zeroXSlices,  // Zavo-D grooves (364)
    sampleList,   // "vst samples," text lists (281)
    drovane,      // Drovane sample maps (221)
    importDriver, // every other file type: the import modules' listings
    count
};

// What a listing gets. It reads the request and never changes it.
struct ListingCall {
    const CSamplerObject& request;
    // Drive paths: the text before the first separator (the device code);
    // image paths: the image file. Empty for file-system paths.
    std::u16string device;
    // Drive and image paths: the device family. File-system paths: the
    // request's typeCode.
    int32_t family = 0;
    // Containers that hold both instruments and samples list only the
    // instruments.
    bool instrumentsOnly = false;
    // The listing ends after the first entry, where its format tests it.
    bool stopAfterFirst = false;
};

// A listing: a new list of new entries, empty when nothing is found. It
// never throws for bad input; an unreadable source gives an empty list or
// the entries found before the reads failed.
using ListingFunction = SamplerObjectList (*)(const ListingCall& call);

// Installs `listing` for `route` (null empties the route) and returns the
// one it replaces.
ListingFunction SetListing(ListingRoute route, ListingFunction listing) noexcept;
// Installs `listing` for `route` only while the route is empty: a listing
// installed before (a test double) stays.
void InstallListingIfEmpty(ListingRoute route, ListingFunction listing) noexcept;

// The entries one level below `request`, in the order found. `instrumentsOnly`
// and `stopAfterFirst` point to the caller's bytes (null reads as 0); the
// options record is passed by every caller and not read. Never throws for
// bad input; a request no listing knows gives an empty list.
SamplerObjectList SubDirs(const CSamplerObject& request, const uint8_t* instrumentsOnly, const uint8_t* stopAfterFirst,
                          const CImportOptions* options);

// The listing of the program's own files: exactly one initialised entry, so
// that such a file counts as a source that can be opened.
SamplerObjectList SubDirs_Placeholder();

// ---- Building entries ----

// A new initialised entry with its name and path.
SamplerObjectPtr NewListingEntry(const std::u16string& name, const std::u16string& path);
// Appends `entry` to `list`; true when the listing must end now because the
// stop byte is set.
bool AppendListingEntry(SamplerObjectList& list, SamplerObjectPtr entry, bool stopAfterFirst);

} // namespace morvex
