// The listing of a Unity bank and the selection of the samples a program
// uses.

#include "sampleimport/formats/unity/unity_module.h"

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/unity/unity_locator.h"
#include "sampleimport/formats/unity/unity_samples.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {

namespace {

constexpr const char* kListingSource = "Import_Unity";
constexpr int64_t kListingWindow = 65536;
// The same limit as in the conversion, so the listing offers no sample beyond those a whole-bank
// conversion considers.
constexpr int64_t kListingMaxSamples = 998;
// Higher than the 1023 zones the conversion reads per multisample, so this limit drops no sample
// that a converted zone needs.
constexpr int64_t kSelectionMaxZones = 2047;

// Rounds an odd length up to the next even one, 7 to 8, as the variable-length fields are stored.
int64_t listingPadded(int64_t n)
{
    return n + (n & 1);
}

// A u32 inside the bytes, else 0.
int64_t listingFour(const ByteArray& bytes, int64_t at)
{
    // Thanks to the 0, a walk over a short read sees empty lengths and counts, and stops at its
    // own bounds checks.
    if (at < 0 || at + 4 > static_cast<int64_t>(bytes.size()))
        return 0;
    return static_cast<uint32_t>(GetFourMotorola(bytes, at));
}

// The first four bytes of the file are "bank".
bool isUnityBank(const std::u16string& path)
{
    ByteArray head;
    LoadFile(path, head, 0, 4);
    // The size test turns away files shorter than four bytes before their text is compared.
    return head.size() == 4 && GetStringFromByteArray(head, 0, 4) == u"bank";
}

} // namespace

// Gives the position behind an 8-byte head and the padded name: from position 100 with a name of 5
// bytes it is 100 + 8 + 6 = 114.
int32_t SkipUnityName(const ByteArray& bytes, int32_t position)
{
    const int64_t after = int64_t { position } + 8 + listingPadded(listingFour(bytes, int64_t { position } + 4));
    // The sum is made in 64 bits and cut to INT32_MAX, because a large stored length would
    // otherwise wrap to a negative position.
    return static_cast<int32_t>(std::min<int64_t>(after, INT32_MAX));
}

int32_t SetUnityMods()
{
    AssertFailed(kListingSource, "SetUnityMods", __LINE__);
    return 2;
}

// Lists the programs first and then the samples, in file order, by stepping from record to record.
// A wrong type, an empty path or a file that is not a bank gives an empty list. A damaged step
// ends the walk and keeps what was listed so far.
SamplerObjectList SubDirs_Unity(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    // The flag is read once here; a change during the listing has no effect. A null pointer counts
    // as not set.
    const bool stop = stopFlag != nullptr && *stopFlag != 0;
    const std::u16string path = WCharToStr(request.path);
    if (!IsUnityType(request.typeCode) || path.empty() || !isUnityBank(path))
        return list;
    const int64_t fileLength = FileLen(path);
    int32_t first = 0, variant = 0, type = request.typeCode;
    const int32_t count = GetUnityNumInst(path, first, variant, type);

    int32_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t next = GetUnityProgramLoc(path, i, variant, position);
        // Each entry after the first must lie behind the one before, and its 8-byte head must be
        // in the file.
        if ((i > 0 && next <= position) || next < 0 || int64_t { next } + 8 > fileLength)
            break;
        position = next;
        ByteArray entry;
        LoadFile(path, entry, position, kListingWindow);
        const int64_t n = listingPadded(listingFour(entry, 4));
        // The clamp bounds the stored length by the window before the cast.
        const int32_t length = static_cast<int32_t>(std::clamp<int64_t>(n, 0, kListingWindow));
        const std::u16string name = RTrimStr(GetStringFromByteArray(entry, 8, length, 1, false, true));
        SamplerObjectPtr item = NewListingEntry(name, path);
        item->volume = i + 1;
        // For a program the offset is its 1-based number, the form UnityToEXS expects as location,
        // where 0 stands for the whole bank. For a sample below it is a file position instead.
        item->offset = i + 1;
        item->typeCode = kUnityProgramItemType;
        item->reference = DupWStr(name);
        item->hasContent = 0;
        item->isContainer = 1;
        list.push_back(std::move(item));
        if (stop)
            return list;
    }
    // With the stop byte the first program was the answer; a bank without
    // programs then lists nothing either.
    if (stop)
        return list;

    const int32_t firstSample = GetUnityLoc(ByteArray(), kUnitySample, type, variant, path);
    // The sample count occupies the four bytes before the first record; without room for it there
    // is nothing to list.
    if (firstSample <= 4)
        return list;
    ByteArray countBytes;
    LoadFile(path, countBytes, firstSample - 4, 4);
    int64_t samples = listingFour(countBytes, 0);
    if (samples > kListingMaxSamples) {
        AssertFailed(kListingSource, "SubDirs_Unity", __LINE__);
        samples = kListingMaxSamples;
    }
    const int64_t dataOffset = variant == 1 ? 58 : 70;
    int64_t r = firstSample;
    // Positions are 32-bit: a record beyond them is not reached.
    for (int64_t s = 0; s < samples && r + 8 <= fileLength && r <= INT32_MAX; ++s) {
        ByteArray head;
        LoadFile(path, head, r, 8);
        const int64_t n = listingFour(head, 4);
        const int64_t fields = r + 8 + listingPadded(n);
        // The fields read below end 32 bytes behind the name, with the frame count as the last
        // one.
        if (fields + 32 > fileLength)
            break;
        ByteArray record;
        LoadFile(path, record, r, fields - r + 32);
        const std::u16string name
            = GetStringFromByteArray(record, 8, static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)), 1, false, true);
        SamplerObjectPtr item = NewListingEntry(name, path);
        // UnityWAVToEXS starts from this file position when it converts the item. The loop
        // condition guarantees that it fits in 32 bits.
        item->offset = static_cast<int32_t>(r);
        item->typeCode = kUnitySampleItemType;
        item->hasContent = 0;
        item->isContainer = 0;
        list.push_back(std::move(item));
        // Start of the fixed fields inside the loaded record, as opposed to fields, which is a
        // file position.
        const int64_t s0 = fields - r;
        const int64_t channels = listingFour(record, s0 + 20);
        const int64_t frames = listingFour(record, s0 + 28);
        // Each factor is held to the file before the product is taken.
        if (frames > fileLength || channels > fileLength)
            break;
        const int64_t next = fields + frames * channels * 2 + dataOffset;
        // The item is already in the list here, so a bad step loses the records behind it but not
        // the item itself.
        if (next <= r || next > fileLength)
            break;
        r = next;
    }
    return list;
}

SamplerObjectList ListUnity(const ListingCall& call)
{
    // The listing function is taken from the table of installed modules; if the table has none for
    // Unity, the result is an empty list.
    const ImportListing listing = InstalledImportModules().subDirsUnity;
    const uint8_t stop = call.stopAfterFirst ? 1 : 0;
    return listing != nullptr ? listing(call.request, &stop) : SamplerObjectList {};
}

// Adds the multisamples used by the program's two oscillators to list, as 0-based indexes without
// duplicates. The program index is 0-based too, one less than the location of UnityToEXS. If the
// program data is not found, list stays as it was.
void GetUnityMSList(const std::u16string& path, int32_t variant, int32_t type, int32_t programIndex,
                    std::vector<int32_t>& list)
{
    const int32_t chunk = FindUnityOsc(path, programIndex);
    if (chunk < 1) {
        AssertFailed(kListingSource, "GetUnityMSList", __LINE__);
        return;
    }
    ByteArray program;
    LoadFile(path, program, chunk, kListingWindow);
    // A different value is reported, but the search for the oscillators goes on.
    if (listingFour(program, 4) != 2)
        AssertFailed(kListingSource, "GetUnityMSList", __LINE__);
    // Each oscillator is found by the walker, as the conversion finds it,
    // so that the selection holds every sample the conversion plays.
    for (int32_t i = 0; i < 2; ++i) {
        // Copied in each pass so that both oscillators are searched with the variant the caller
        // gave.
        int32_t v = variant;
        const int64_t o = GetUnityLoc(program, kUnityOsc1 + i, type, v, u"");
        if (o <= 0 || o + 12 > static_cast<int64_t>(program.size()))
            continue;
        // The block offset below counts the second length only, so an oscillator with a body for
        // the first length cannot be followed.
        if (listingPadded(listingFour(program, o + 4)) != 0) {
            AssertFailed(kListingSource, "GetUnityMSList", __LINE__);
            continue;
        }
        const int64_t block = o + 12 + listingPadded(listingFour(program, o + 8));
        // The stored number is 1-based: 12 becomes 11, and 0, which means no multisample, becomes
        // -1 and is dropped below.
        const int64_t m = listingFour(program, block) - 1;
        if (m > 127)
            AssertFailed(kListingSource, "GetUnityMSList", __LINE__);
        // Indexes 0 to 254 match the numbers 1 to 255 that the conversion accepts. If both
        // oscillators store 12, index 11 is added once.
        if (m >= 0 && m < 255 && std::find(list.begin(), list.end(), static_cast<int32_t>(m)) == list.end())
            list.push_back(static_cast<int32_t>(m));
    }
}

// Clears the skip entry of each sample that the zones of one multisample use. It sets none, so the
// caller fills skip with 1 first, and calls for several multisamples add up to one selection.
void GetUnitySampleList(const std::u16string& path, int32_t variant, int32_t type, int32_t position,
                        std::vector<int32_t>& skip)
{
    static_cast<void>(type);
    ByteArray record;
    LoadFile(path, record, position, kListingWindow);
    const int64_t size = static_cast<int64_t>(record.size());
    const int64_t n = listingFour(record, 4);
    if (n > 127)
        AssertFailed(kListingSource, "GetUnitySampleList", __LINE__);
    // Eight bytes less than the distance to the first zone; the zone count is at a + 4. With
    // variant 1 and a name of 7 bytes, a is 22, the count is at 26 and the zones begin at 30.
    const int64_t a = listingPadded(n) + (variant == 1 ? 14 : 18);
    int64_t zones = listingFour(record, a + 4);
    if (zones > kSelectionMaxZones) {
        AssertFailed(kListingSource, "GetUnitySampleList", __LINE__);
        zones = kSelectionMaxZones;
    }
    const int64_t tail = variant == 1 ? 72 : 80;
    int64_t z = a + 8;
    for (int64_t i = 0; i < zones; ++i) {
        const int64_t k = listingPadded(listingFour(record, z + 8));
        if (k > 127)
            AssertFailed(kListingSource, "GetUnitySampleList", __LINE__);
        // The next zone begins here: a zone at 30 with 6 name bytes ends at 30 + 6 + 72 = 108 in
        // variant 1. Checking the end first guarantees that the sample number below lies in the
        // loaded bytes.
        const int64_t end = z + k + tail;
        if (end > size)
            break;
        // The sample number is 1-based and 0 means no sample, so number 5 clears skip[4]. A number
        // beyond the list, which can happen when the sample count was cut to 998, is reported and
        // passed over.
        const int64_t sample = listingFour(record, z + 12 + k);
        if (sample >= 1) {
            if (sample <= static_cast<int64_t>(skip.size()))
                skip[static_cast<std::size_t>(sample - 1)] = 0;
            else
                AssertFailed(kListingSource, "GetUnitySampleList", __LINE__);
        }
        z = end;
    }
}

} // namespace morvex
