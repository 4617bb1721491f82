/*
 * Builds the source list that a SoundFont bank, preset or instrument opens into. ListSoundFont
 * picks listBank or listItem by the request's type code, and each loads the bank image afresh
 * through load, so nothing is kept between calls. Positions live in two spaces: the file, and the
 * image, where the sample data are left out and "pdta" therefore sits earlier. listBank turns a
 * preset's image position into a file position, and listItem must undo exactly that when the entry
 * comes back as a request.
 */
#include "sampleimport/formats/sf2/sf2_listing.h"

#include "sampleimport/formats/sf2/sf2_chunks.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_edit.h"

#include <vector>

namespace morvex {
namespace {

struct LoadedBank {
    ByteArray image;
    // File position of the first "smpl" data byte; pdtaInImage also derives the place of "pdta" in
    // the image from it.
    int32_t sampleData = 0;
    int32_t pdta = 0;
};

bool load(const std::u16string& path, LoadedBank& bank)
{
    return LoadFileSoundFont(path, bank.image, bank.sampleData, bank.pdta) && bank.sampleData >= 12 &&
           bank.image.size() >= 12;
}

std::u16string recordName(const ByteArray& image, int64_t record)
{
    return TrimControlChars(GetStringFromByteArray(image, record, 20));
}

// The "pdta" list lies in the image where "sdta" lay in the file.
int64_t pdtaInImage(const LoadedBank& bank) { return int64_t(bank.sampleData) - 20; }

bool appendSample(SamplerObjectList& list, const LoadedBank& loaded, const SoundFontBank& bank, int32_t index,
                  const std::u16string& path, bool stop)
{
    const int64_t r = bank.sampleRecord(index);
    // Read as unsigned before widening, so points from 2^31 up stay positive. Points are two bytes
    // wide: with the data at 1020, start 1000 and end 3000 give volume 3020 and size 4000.
    const int64_t start = static_cast<uint32_t>(GetFourIntel(loaded.image, r + 20));
    const int64_t end = static_cast<uint32_t>(GetFourIntel(loaded.image, r + 24));
    SamplerObjectPtr entry = NewListingEntry(recordName(loaded.image, r), path);
    entry->typeCode = kSoundFontSampleEntry;
    entry->part = loaded.pdta;
    entry->volume = static_cast<int32_t>(loaded.sampleData + 2 * start);
    // An image position, unlike a preset entry's offset, which is a file position.
    entry->offset = static_cast<int32_t>(r);
    entry->size = static_cast<int32_t>(2 * (end - start));
    entry->hasContent = 0;
    entry->isContainer = 0;
    return AppendListingEntry(list, std::move(entry), stop);
}

SamplerObjectList listBank(const ListingCall& call, const std::u16string& path)
{
    SamplerObjectList list;
    LoadedBank loaded;
    if (!load(path, loaded))
        return list;
    const SoundFontBank bank(loaded.image);
    if (bank.phdr() > 0) {
        for (int32_t h = 0; h < bank.presetCount(); ++h) {
            const int64_t r = bank.presetRecord(h);
            SamplerObjectPtr entry = NewListingEntry(recordName(loaded.image, r), path);
            entry->typeCode = kSoundFontPresetItem;
            entry->part = loaded.pdta;
            // Carries the record's distance from "pdta" over into the file: with sampleData 1020
            // the list is at 1000 in the image, so a record at 1200 and pdta 50000 give 50200.
            entry->volume = entry->offset = static_cast<int32_t>(loaded.pdta + (r - pdtaInImage(loaded)));
            entry->size = 100;
            entry->hasContent = 0;
            entry->isContainer = 1;
            if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
                return list;
        }
    }
    // Presets stay listed when only instruments are wanted; just the samples are left out.
    if (call.instrumentsOnly || bank.shdr() <= 0)
        return list;
    for (int32_t k = 0; k < bank.sampleCount(); ++k)
        if (appendSample(list, loaded, bank, k, path, call.stopAfterFirst))
            break;
    return list;
}

// The samples of instrument `index`, each once.
bool listInstrumentSamples(SamplerObjectList& list, const LoadedBank& loaded, const SoundFontBank& bank,
                           int32_t index, std::vector<bool>& seen, const std::u16string& path, bool stop)
{
    int32_t first = 0;
    int32_t end = 0;
    bank.instrumentBags(index, first, end);
    for (int32_t z = first; z < end; ++z) {
        const SoundFontZoneSpan span = bank.instrumentZone(z);
        // A trailing piece shorter than one generator is not read.
        for (int64_t p = span.position; p + kGeneratorSize <= span.position + span.bytes; p += kGeneratorSize) {
            if (bank.generatorOperator(p) != kGenSampleId)
                continue;
            // The mask makes the amount an unsigned 16-bit index: -25536 becomes 40000.
            const int32_t sample = bank.generatorAmount(p) & 0xFFFF;
            // The range test must come first, as seen has one flag per sample of the bank. The
            // caller owns seen, so a preset whose instruments share a sample lists it once, where
            // it is first met.
            if (sample >= bank.sampleCount() || seen[std::size_t(sample)])
                continue;
            seen[std::size_t(sample)] = true;
            // True ends the caller's listing too, not just this instrument.
            if (appendSample(list, loaded, bank, sample, path, stop))
                return true;
        }
    }
    return false;
}

// Resolves the request to a record index, then walks the zones: an instrument's directly, a
// preset's by way of the instruments its generators name.
SamplerObjectList listItem(const ListingCall& call, const std::u16string& path, bool preset)
{
    SamplerObjectList list;
    if (call.instrumentsOnly)
        return list;
    LoadedBank loaded;
    if (!load(path, loaded))
        return list;
    const SoundFontBank bank(loaded.image);
    if (!bank.valid())
        return list;
    // Reverses listBank's conversion: offset 50200 with part 50000 and the list at 1000 in the
    // image gives 1200.
    const int64_t r = pdtaInImage(loaded) + (int64_t(call.request.offset) - call.request.part);
    const int64_t headers = preset ? bank.phdr() : bank.inst();
    const int32_t size = preset ? kPresetHeaderSize : kInstrumentHeaderSize;
    // Records begin 8 bytes after the chunk's position, past its tag and size. The result must
    // fall on a record start: with the standard's 38-byte preset headers, 76 is preset 2 and 80 is
    // refused.
    const int64_t offset = r - headers - 8;
    const int32_t count = preset ? bank.presetCount() : bank.instrumentCount();
    if (offset < 0 || offset % size != 0 || offset / size >= count)
        return list;
    const auto index = static_cast<int32_t>(offset / size);
    std::vector<bool> seen(static_cast<std::size_t>(bank.sampleCount()), false);
    if (!preset) {
        listInstrumentSamples(list, loaded, bank, index, seen, path, call.stopAfterFirst);
        return list;
    }
    int32_t first = 0;
    int32_t end = 0;
    bank.presetBags(index, first, end);
    for (int32_t z = first; z < end; ++z) {
        const SoundFontZoneSpan span = bank.presetZone(z);
        for (int64_t p = span.position; p + kGeneratorSize <= span.position + span.bytes; p += kGeneratorSize)
            if (bank.generatorOperator(p) == kGenInstrument &&
                listInstrumentSamples(list, loaded, bank, bank.generatorAmount(p) & 0xFFFF, seen, path,
                                      call.stopAfterFirst))
                return list;
    }
    return list;
}

} // namespace

SamplerObjectList ListSoundFont(const ListingCall& call)
{
    const std::u16string path = WCharToStr(call.request.path);
    switch (call.request.typeCode) {
    case kSoundFontBankType: return listBank(call, path);
    case kSoundFontPresetItem: return listItem(call, path, true);
    case kSoundFontInstrumentItem: return listItem(call, path, false);
    default: return {};
    }
}

} // namespace morvex
