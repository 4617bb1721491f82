// The import library's GigaStudio readers: the input as a .gig file (and as
// its first extension file, so that a split set can be followed): basics,
// names, split files, the pointer lookup of every sample, the dimensions
// and region samples of every instrument, the release offsets; then the
// decompression of each sample's wave list and of the input itself as one;
// the source listing of the file, of its instruments and of the input as an
// articulation file beside it.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/giga/giga_dimensions.h"
#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/giga_listing.h"
#include "sampleimport/formats/giga/giga_samples.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace morvex;

namespace {

// Bounds the work per input: the sample lookups, the instruments listed and the instruments parsed
// each stop after eight, however large a count the input claims.
constexpr int32_t kMostVisited = 8;

void samples(const std::u16string& gig, const GigaBasics& basics)
{
    std::u16string current;
    GigaTextList files;
    int32_t index = 0;
    ByteArray table;
    int64_t poolStart = 0;
    int64_t poolSize = 0;
    int64_t length = 0;
    // Has to run first: the file opened next and every lookup in the loop use the current file,
    // table and pool bounds obtained here.
    GetGigaSplitFiles(gig, current, files, index, table, poolStart, poolSize, length);
    const int32_t entrySize = basics.entrySize();
    const int32_t entryOffset = basics.entryOffset();
    FileHandle handle = OpenFileXKWLarge(current);
    int64_t tablePosition = 0;
    for (int32_t i = 0; i < std::min(basics.listedSamples(), kMostVisited); ++i) {
        const int64_t at = GetGigaSamplePtr(handle, i, entrySize, entryOffset, index, current, files, table,
                                            tablePosition, poolStart, poolSize, length);
        // Zero or less is no usable position; only this sample is skipped, so the loop goes on and
        // the handle is still closed after it.
        if (at <= 0)
            continue;
        ByteArray head;
        if (!LoadFile(current, head, at, 8) || head.size() < 8)
            continue;
        // The eight bytes are a chunk header, with the little-endian length of the body in the
        // last four.
        const int64_t size = GetFourIntel(head, 4);
        ByteArray list;
        // The length comes from the input, so it is checked before the load: at most 65536 for the
        // body. The eight added bytes keep the header in the list; a length of 100 loads 108
        // bytes.
        if (size < 0 || size > (1 << 16) || !LoadFile(current, list, at, size + 8))
            continue;
        DecompressGigaSample(list);
    }
    CloseFileHandle(handle);
}

SamplerObjectList listAs(const std::u16string& path, int32_t type, int32_t offset)
{
    SamplerObjectPtr request = NewListingEntry(u"in", path);
    request->typeCode = type;
    request->offset = offset;
    return ListGiga(ListingCall { *request, {}, type, false, false });
}

void listing(const std::u16string& gig, const std::u16string& art)
{
    const SamplerObjectList all = listAs(gig, kGigaGigFile, 0);
    int32_t visited = 0;
    for (const SamplerObjectPtr& entry : all) {
        // The type test comes first so that entries of other types don't use up the limit.
        if (entry->typeCode == kGigaInstrumentEntry && visited++ < kMostVisited)
            listAs(gig, kGigaInstrumentEntry, entry->offset);
    }
    listAs(art, kGigaArticulationType, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string gig = Utf8ToWide(fuzz::writeScratchFile("in.gig", data, size));
    fuzz::writeScratchFile("in.gx01", data, size);
    const std::u16string art = Utf8ToWide(fuzz::writeScratchFile("in.art", data, size));

    GigaBasics basics;
    const bool found = GetGigaFileBasics(gig, basics);
    // Read even when the basics were not found; only the sample pass depends on that result, so
    // the dimension readers also run with whatever slot count is left.
    const int32_t slots = basics.slotCount;
    IsGiga3(gig);
    GigaTextList files;
    GetGigaSplitFilePaths(gig, files, 12);

    ByteArray instruments;
    int32_t count = 0;
    int64_t instrumentsPosition = 0;
    LoadFileGiga(gig, instruments, count, instrumentsPosition);
    std::u16string names;
    GigaTextList a;
    GigaTextList g;
    GigaTextList s;
    GetGigaNames(gig, instruments, count, instrumentsPosition, names, a, g, s, 7);
    if (found)
        samples(gig, basics);
    listing(gig, art);

    int64_t at = 0;
    // The count alone can't end the walk, as it may exceed the chunks really present; the position
    // must also stay inside the loaded bytes.
    for (int32_t i = 0; i < std::min(count, kMostVisited) && at >= 0 && at < static_cast<int64_t>(instruments.size());
         ++i) {
        IntVector types;
        IntVector zones;
        IntVector splits;
        GetGigaDimensions(instruments, at, slots, types, zones, splits, slots == kGigaSlotsVersion3);
        for (int32_t target : { 198, 271 }) {
            IntVector used;
            ByteArray flags;
            // One flag per listed sample, clamped before the unsigned cast so that a negative
            // count can't become a huge size: -1 gives 0, 5000 gives 256.
            flags.Allocate(static_cast<uint64_t>(std::clamp(basics.listedSamples(), 0, 256)));
            GetGigaRegionSamples(instruments, at, used, flags, target, slots);
        }
        // Moves on one chunk only after both readers have used the current position.
        at = SkipChunks(instruments, at, 1);
    }
    IntVector offsets;
    GetGigaReleaseStartOffsets(gig, instruments, count, offsets);

    // A fresh copy shared by the three calls below, so each works on what the one before left.
    ByteArray image = fuzz::importBytes(data, size);
    DecompressGigaSample(image);
    RemoveGiga3gixChunk(image);
    RemoveEmptySampleLoop(image);
    return 0;
}
