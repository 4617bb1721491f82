/*
 * Reads a SampleCell bank or a single instrument from a device by block number and gathers it,
 * with its instruments and samples, into one image in memory. GetSCDiskBank reads the first form,
 * wraps a lone instrument in a one-instrument bank, looks each file up on the volume and appends
 * it behind a dfID chunk. The helpers limit lengths taken from the volume, and convert Sound
 * Designer samples to AIFF or put a stub in their place. Positions count from the bank form at 0
 * until the last step, which inserts the 512-byte leading block and moves everything.
 */
#include "sampleimport/formats/samplecell/sc_disk_bank.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/formats/hfs/hfs_volume.h"
#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell/sc_instrument.h"
#include "sampleimport/samples/sound_designer.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <string>

namespace morvex {

namespace {

using emu::s16be;
using emu::tagAt;
using emu::u8;

constexpr int64_t kGatherEntryBytes = 68;
constexpr int64_t kGatherLongestName = 31;
// Used in two ways: as the 16-bit number that marks a file of this kind at its start, and as the
// header length added to the length stored at 184.
constexpr int64_t kSoundDesignerIHeader = 1336;
constexpr int64_t kSd2MapInFirstBlocks = 1536;

uint32_t gatherBe32(const ByteArray& b, int64_t at)
{
    return (u8(b, at) << 24) | (u8(b, at + 1) << 16) | (u8(b, at + 2) << 8) | u8(b, at + 3);
}

// `length` bytes from `first` on, in whole blocks, cut to the length when
// `cut`. Lengths from the volume past 2 GiB are refused (empty).
ByteArray readBytes(const std::u16string& device, int64_t first, int64_t length, bool cut, int32_t& status)
{
    ByteArray bytes;
    // Stands for a refused read until the device call replaces it.
    status = 1;
    if (first < 0 || first > INT32_MAX || length <= 0 || length >= emu::kLargestImage)
        return bytes;
    // The device is read in blocks of 512 bytes, so the length is rounded up: 1000 bytes need 2
    // blocks, and `cut` then drops the last 24 of the 1024 bytes.
    const int64_t blocks = (length + 511) / 512;
    status = ReadDeviceData(device, static_cast<int32_t>(first), static_cast<int32_t>(blocks), bytes);
    if (cut && static_cast<int64_t>(bytes.size()) > length)
        bytes.ResizePreserve(static_cast<uint64_t>(length));
    return bytes;
}

ByteArray placeholder()
{
    // A bare form head in place of a sample that cannot be delivered, so that its entry still gets
    // a dfID chunk and can be found by type, id and name.
    ByteArray bytes;
    bytes.Allocate(8);
    bytes.CopyMem(0, reinterpret_cast<const unsigned char*>("FORM"), 4);
    return bytes;
}

std::u16string nameAt(const ByteArray& b, int64_t at)
{
    // The limit of 31 keeps a damaged length byte from running into the type at +64.
    const int64_t length = std::min<int64_t>(u8(b, at), kGatherLongestName);
    return length > 0 ? GetStringFromByteArray(b, at + 1, static_cast<int32_t>(length)) : std::u16string();
}

void appendWithDfID(ByteArray& image, const std::u16string& type, int32_t number, const std::u16string& name,
                    const ByteArray& bytes)
{
    ByteArray chunk;
    MakeDfIDChunk(chunk, type, number, name);
    image.Append(chunk);
    image.Append(bytes);
}

// The first-generation instrument converted; other bytes as they are.
ByteArray secondGeneration(ByteArray bytes)
{
    if (tagAt(bytes, 0, "FORM") || s16be(bytes, 0) == kSoundDesignerIHeader)
        return bytes;
    ByteArray converted;
    ConvertSC1ToSC2(bytes, converted);
    return converted;
}

// A sample's bytes as the image keeps them, and its type.
ByteArray sampleBytes(const std::u16string& device, int32_t location, int32_t length, int32_t resource,
                      std::u16string& type)
{
    // Neither value is a block to read from. For a sample this costs only its sound; the rest of
    // the bank is still gathered.
    if (location == 0 || location == 1)
        return placeholder();
    int32_t status = 0;
    ByteArray bytes = readBytes(device, location, length, true, status);
    if (type == u"Sd2f") {
        ByteArray fork = readBytes(device, resource, 3 * 512, false, status);
        // A resource fork begins with the offsets of its data and its map, then the lengths of
        // both, so the map's offset is at 4 and its length at 12.
        const int64_t map = gatherBe32(fork, 4);
        const int64_t mapLength = gatherBe32(fork, 12);
        // A map that starts behind the three blocks read so far needs a longer read. With the map
        // at 2000 and 300 bytes long, 2300 bytes are asked for, which makes 5 blocks.
        if (map > kSd2MapInFirstBlocks)
            fork = readBytes(device, resource, map + mapLength, false, status);
        if (SoundDesignerIIToAIFF(fork, bytes, kAiffFileType) == 2) {
            // `type` belongs to the caller, so the sample's dfID chunk will say "AIFF" although
            // the instrument's entry keeps the original type.
            type = u"AIFF";
        } else {
            WriteLog(u"Sound Designer II sample not converted");
            return placeholder();
        }
    } else if (type == u"SFIL") {
        ByteArray aiff;
        if (SoundDesignerIToAIFF(u"", bytes, aiff, kAiffFileType) == 2) {
            bytes = std::move(aiff);
            type = u"AIFF";
        } else {
            WriteLog(u"Sound Designer I sample not converted");
            return placeholder();
        }
    } else if (type == u"Sd2a") {
        return placeholder();
    }
    if (!tagAt(bytes, 0, "FORM"))
        // Not an IFF file: the catalog's length is the file's.
        return bytes.empty() ? placeholder() : bytes;
    // Widened to 64 bits before the 8 is added, since a length near 4 GiB would wrap in 32 bits.
    // Where the catalog gives 5000 bytes and the header says 4000, 4008 are kept.
    const int64_t declared = int64_t { gatherBe32(bytes, 4) } + 8;
    if (declared <= 8)
        return placeholder();
    // An IFF file is cut to the length its header declares, never grown
    // past what the volume holds.
    if (declared < static_cast<int64_t>(bytes.size()))
        bytes.ResizePreserve(static_cast<uint64_t>(declared));
    return bytes;
}

// The end of the form at `at`, inside the image.
int64_t formEnd(const ByteArray& image, int64_t at)
{
    return std::min<int64_t>(at + 8 + int64_t { gatherBe32(image, at + 4) }, static_cast<int64_t>(image.size()));
}

} // namespace

int32_t GetSCDiskBank(void* owner, std::u16string device, ByteArray& image, std::u16string objectPath,
                      int32_t firstBlock, const super_private_interface_to_sample_import_lib::CImportOptions& options,
                      ProgressLink progress, CProgressInfo* slots, void*)
{
    int32_t status = 0;
    // One block is enough to tell the kind of file and its length; the whole file is read
    // afterwards.
    image = readBytes(device, firstBlock, 512, false, status);
    int64_t size = int64_t { gatherBe32(image, 4) } + 8;
    if (tagAt(image, 0, "FORM")) {
        image = readBytes(device, firstBlock, size, true, status);
    } else if (s16be(image, 0) == kSoundDesignerIHeader) {
        size = int64_t { gatherBe32(image, 184) } + kSoundDesignerIHeader;
        image = readBytes(device, firstBlock, size, false, status);
    } else {
        const ByteArray first = readBytes(device, firstBlock, size, false, status);
        ConvertSC1ToSC2(first, image);
    }
    WriteLog(u"SampleCell Read");
    WriteLog(u"Instrument");
    WriteLog(u"FileSize:  " + Utf8ToWide(std::to_string(size)));
    WriteLog(u"Status:    " + IntToStr(status));

    const std::u16string objectName = GetFileNamePart(objectPath);
    const std::u16string formType = GetStringFromByteArray(image, 8, 4, 1, false, true);
    // A plain AIFF file is handed back as it was read, without a bank around it and without the
    // leading block.
    if (formType == u"AIFF")
        return 2;
    const bool bank = formType == u"MixD";
    if (!bank) {
        // The entry and the chunk get the same shortened name, because FindDfIDData compares names
        // exactly.
        const std::u16string name = objectName.substr(0, kGatherLongestName);
        ByteArray front = MakeSCSynthesizedBank(u"MacintoshHD", name, formType);
        ByteArray chunk;
        MakeDfIDChunk(chunk, formType, kWrappedInstrumentId, name);
        front.Append(chunk);
        image.ReplaceRange(front, 0, 0);
    }

    const int64_t filp = FindTagInRange(image, u"FILP", 12, true);
    // Taken from the bank form's own length, so that the entry count below cannot reach into a
    // chunk or instrument behind it.
    const int64_t bankEnd = formEnd(image, 0);
    const int64_t entrySize = filp > 0 ? gatherBe32(image, filp + 12) : 0;
    // Only the entries that lie inside the bank form are read.
    const int64_t present = filp > 0 ? (bankEnd - filp - 16) / std::max<int64_t>(entrySize, kGatherEntryBytes) : 0;
    const int64_t instruments = filp > 0 ? std::clamp<int64_t>(gatherBe32(image, filp + 8), 0, std::max<int64_t>(present, 0)) : 0;
    int32_t allocationStart = 0;
    int32_t blockSectors = 0;
    // Fills the allocation start and the sectors per block that the file lookups below need, so it
    // has to come first.
    const std::u16string volume = GetSCVolumeInfo(device, allocationStart, blockSectors, options);
    HFSIndexLists lists;
    // The entries are read from this copy while the image grows. FILP keeps its position, as files
    // are added at the end only.
    const ByteArray bankForm = image;

    for (int64_t i = 0; i < instruments; ++i) {
        const int64_t e = filp + 16 + i * entrySize;
        const std::u16string name = nameAt(bankForm, e + 32);
        std::u16string type = GetStringFromByteArray(bankForm, e + 64, 4, 1, false, true);
        const int32_t number = static_cast<int32_t>(gatherBe32(bankForm, e + 28));
        int64_t n = -1;
        if (bank) {
            int32_t length = 0;
            int32_t resource = 0;
            const int32_t location = FindFileIDLoc2(device, objectName, u"", volume, allocationStart, blockSectors,
                name, type, number, length, resource, lists, options);
            // For an instrument the two values differ: 0 gives up the whole bank, 1 skips this
            // instrument and goes on.
            if (location == 0)
                return 1;
            if (location == 1)
                continue;
            const ByteArray instrument = secondGeneration(readBytes(device, location, length, true, status));
            // The size before appending is the position of the new dfID chunk. Its length plus 8
            // leads to the instrument: a length of 14 gives a + 22.
            const int64_t a = static_cast<int64_t>(image.size());
            appendWithDfID(image, type, number, name, instrument);
            n = a + int64_t { gatherBe32(image, a + 4) } + 8;
        } else {
            // A wrapped instrument is already in the image, so it is looked up there and not on
            // the volume.
            n = FindDfIDData(image, type, number, name);
        }
        if (n < 0 || !tagAt(image, n, "FORM"))
            continue;

        const int64_t end = formEnd(image, n);
        const int64_t samples = FindTagInRange(image, u"FILP", n + 12, end, true);
        const int64_t q = samples > 0 ? gatherBe32(image, samples + 12) : 0;
        const int64_t room = samples > 0 ? (end - samples - 16) / std::max<int64_t>(q, kGatherEntryBytes) : 0;
        const int64_t o = samples > 0 ? std::clamp<int64_t>(gatherBe32(image, samples + 8), 0, std::max<int64_t>(room, 0)) : 0;
        WriteLog(u"SampleCount:" + Utf8ToWide(std::to_string(o)));
        WriteLog(u"EntrySize:" + Utf8ToWide(std::to_string(q)));
        // The entries are read from a copy: the image grows below.
        ByteArray list;
        if (o > 0) {
            // The copy begins at the FILP tag, so positions in it are relative to the chunk and
            // the first entry lies at 16.
            list.Allocate(static_cast<uint64_t>(end - samples));
            list.CopyMem(0, image, static_cast<uint64_t>(samples), static_cast<uint64_t>(end - samples));
        }
        for (int64_t j = 0; j < o; ++j) {
            const int64_t s = 16 + j * q;
            const std::u16string sample = nameAt(list, s + 32);
            std::u16string sampleType = GetStringFromByteArray(list, s + 64, 4, 1, false, true);
            const int32_t sampleNumber = static_cast<int32_t>(gatherBe32(list, s + 28));
            bool cancel = ReportProgress(progress, slots, 0, static_cast<float>(j) / static_cast<float>(o),
                u"Reading Inst " + QuoteStr(name) + u"; Sample " + QuoteStr(sample) + u"...");
            // A cancelled run leaves the image partly gathered and without its leading block; the
            // 1 tells the caller so.
            if (AskCancel(owner, cancel))
                return 1;
            int32_t length = 0;
            int32_t resource = 0;
            const int32_t location = FindFileIDLoc2(device, objectPath, u"", volume, allocationStart, blockSectors,
                sample, sampleType, sampleNumber, length, resource, lists, options);
            WriteLog(u"SampleCell Read");
            WriteLog(u"Sample: " + sample);
            WriteLog(u"FileLoc: " + IntToStr(location));
            WriteLog(u"FileSize: " + IntToStr(length));
            WriteLog(u"NameID: " + sampleType);
            WriteLog(u"SampleCount: " + Utf8ToWide(std::to_string(j)));
            // Has to run before the append, because it may change `sampleType`, which goes into
            // the chunk.
            const ByteArray bytes = sampleBytes(device, location, length, resource, sampleType);
            appendWithDfID(image, sampleType, sampleNumber, sample, bytes);
        }
    }

    const std::u16string header = SanitizeFileName(objectName).substr(0, 512);
    ByteArray leading;
    leading.Allocate(512);
    WriteTextToBytes(leading, 0, header);
    // Inserted last, as the positions above count from a bank form at 0. The form then starts at
    // 512, the same layout that MakeSCBankFromInst gives.
    image.ReplaceRange(leading, 0, 0);
    return 2;
}

} // namespace morvex
