/*
 * Locates the seven record chunks of a SoundFont bank inside its byte image and turns their linked
 * records into zone spans, sample data and final generator values. The constructor finds the
 * chunks and counts their whole records first; every later lookup checks its index against those
 * counts. A header leads to a range of bags, a bag to a span of generators, and positions
 * throughout are byte offsets into the image, with 0 meaning absent. Generator values are built
 * from table defaults, replaced by instrument zones, shifted by preset zones and clipped last.
 */
#include "sampleimport/formats/sf2/sf2_chunks.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>

namespace morvex {
namespace {

// Marks an open bound. GetSoundFontGenerators clips only when both bounds are given, so a row with
// a single N is not clipped at all.
constexpr int32_t N = kNoLimit;

// By generator number: default, minimum, maximum.
constexpr std::array<SoundFontGeneratorRange, kSoundFontGeneratorCount> kTable { {
    { 0, 0, N },           { 0, N, 0 },           { 0, N, N },           { 0, N, N },           // 0-3
    { 0, 0, N },           { 0, -12000, 12000 },  { 0, -12000, 12000 },  { 0, -12000, 12000 },  // 4-7
    { 13500, 1500, 13500 }, { 0, 0, 960 },        { 0, -12000, 12000 },  { 0, -12000, 12000 },  // 8-11
    { 0, N, 0 },           { 0, -960, 960 },      { 0, 0, 0 },           { 0, 0, 1000 },        // 12-15
    { 0, 0, 1000 },        { 0, -500, 500 },      { 0, 0, 0 },           { 0, 0, 0 },           // 16-19
    { 0, 0, 0 },           { -12000, -12000, 5000 }, { 0, -16000, 4500 }, { -12000, -12000, 5000 }, // 20-23
    { 0, -16000, 4500 },   { -12000, -12000, 5000 }, { -12000, -12000, 8000 }, { -12000, -12000, 5000 }, // 24-27
    { -12000, -12000, 8000 }, { 0, 0, 1000 },     { -12000, -12000, 8000 }, { 0, -1200, 1200 }, // 28-31
    { 0, -1200, 1200 },    { -12000, -12000, 5000 }, { -12000, -12000, 8000 }, { -12000, -12000, 5000 }, // 32-35
    { -12000, -12000, 8000 }, { 0, 0, 1440 },     { -12000, -12000, 8000 }, { 0, -1200, 1200 }, // 36-39
    { 0, -1200, 1200 },    { 0, N, N },           { 0, N, N },           { 0x7F00, N, N },      // 40-43
    { 0x7F00, N, N },      { 0, N, N },           { -1, 0, 127 },        { -1, 1, 127 },        // 44-47
    { 0, 0, 1440 },        { 0, N, N },           { 0, N, N },           { 0, -120, 120 },      // 48-51
    { 0, -99, 99 },        { 0, N, N },           { 0, N, N },           { 0, N, N },           // 52-55
    { 100, 0, 1200 },      { 0, 1, 127 },         { -1, 0, 127 },                               // 56-58
} };

bool unusedOrReserved(int32_t op) { return op == 14 || (op >= 18 && op <= 20) || op == 42 || op == 49 || op == 55; }

// Instrument zones may set every generator but the preset link.
bool instrumentLevel(int32_t op)
{
    // The range test has to hold before applyZone uses the operator as an array index, since the
    // file can store any 16-bit number there.
    return op >= 0 && op < kSoundFontGeneratorCount && op != kGenInstrument && !unusedOrReserved(op);
}

// Preset zones give offsets to the generators the standard lets them change.
bool presetLevel(int32_t op)
{
    if (!instrumentLevel(op))
        return false;
    // Sample addresses, ranges, links and fixed key, velocity or mode values make no sense as
    // sums. Refusing them leaves their preset offset at 0, so the instrument's value survives the
    // addition.
    switch (op) {
    case 0: case 1: case 2: case 3: case 4: case 12: case 45: case 46: case 47: case 50: case 54: case 57: case 58:
    case kGenKeyRange: case kGenVelRange: case kGenSampleId:
        return false;
    default:
        return true;
    }
}

int32_t recordsIn(const ByteArray& image, int64_t chunk, int32_t size)
{
    if (chunk <= 0)
        return 0;
    // Read as unsigned, so a size with its top bit set counts as huge and gives way to the bytes
    // really present, rather than turning negative.
    const int64_t declared = static_cast<uint32_t>(GetFourIntel(image, chunk + 4));
    const int64_t available = static_cast<int64_t>(image.size()) - (chunk + 8);
    // The division drops a partial record at the end: with 100 bytes declared, 62 present and
    // 4-byte records, the result is 15. A chunk header at the very end of the image gives 0.
    return static_cast<int32_t>(std::max<int64_t>(0, std::min(declared, available)) / size);
}

// Applies every generator of the list at `span` for which `allowed` holds,
// each replacing the value before it.
template <typename Allowed>
void applyZone(const SoundFontBank& bank, const SoundFontZoneSpan& span, SoundFontGenerators& values, Allowed allowed)
{
    // A trailing piece shorter than one record is left out. Because later values replace earlier
    // ones, callers must apply the global zone before the local one.
    for (int64_t p = span.position; p + kGeneratorSize <= span.position + span.bytes; p += kGeneratorSize) {
        const int32_t op = bank.generatorOperator(p);
        if (allowed(op))
            values[static_cast<std::size_t>(op)] = bank.generatorAmount(p);
    }
}

// The global zone of the header whose zones contain `position`.
int64_t findGlobalZone(const SoundFontBank& bank, bool presets, int64_t position, int32_t& length)
{
    length = 0;
    const int32_t count = presets ? bank.presetCount() : bank.instrumentCount();
    // A zone that ends in this link is an ordinary one; a first zone without it is global and
    // supplies values to its siblings.
    const int32_t link = presets ? kGenInstrument : kGenSampleId;
    for (int32_t h = 0; h < count; ++h) {
        int32_t first = 0;
        int32_t end = 0;
        presets ? bank.presetBags(h, first, end) : bank.instrumentBags(h, first, end);
        for (int32_t z = first; z < end; ++z) {
            const SoundFontZoneSpan span = presets ? bank.presetZone(z) : bank.instrumentZone(z);
            // The span is half-open, so a position on the boundary of two zones belongs to the
            // later one, and an empty zone matches nothing.
            if (span.bytes <= 0 || position < span.position || position >= span.position + span.bytes)
                continue;
            const SoundFontZoneSpan global = presets ? bank.presetZone(first) : bank.instrumentZone(first);
            // Zone lengths are whole multiples of the record size, so stepping back one record
            // from the end lands on the last generator. An empty first zone must be ruled out
            // before that read.
            if (global.bytes <= 0 ||
                bank.generatorOperator(global.position + global.bytes - kGeneratorSize) == link)
                return 0;
            length = global.bytes;
            return global.position;
        }
    }
    return 0;
}

} // namespace

const std::array<SoundFontGeneratorRange, kSoundFontGeneratorCount>& SoundFontGeneratorTable() { return kTable; }

SoundFontBank::SoundFontBank(const ByteArray& image) : image_(image)
{
    // The search starts behind the 12-byte RIFF header, so no real chunk sits at 0 and that value
    // is free to mean "not found".
    auto find = [&](const char16_t* tag) { return std::max<int64_t>(0, FindTag(image, tag, 12)); };
    phdr_ = find(u"phdr");
    pbag_ = find(u"pbag");
    pgen_ = find(u"pgen");
    inst_ = find(u"inst");
    ibag_ = find(u"ibag");
    igen_ = find(u"igen");
    shdr_ = find(u"shdr");
    valid_ = phdr_ > 0 && pbag_ > 0 && pgen_ > 0 && inst_ > 0 && ibag_ > 0 && igen_ > 0 && shdr_ > 0;
    presetRecords_ = recordsIn(image, phdr_, kPresetHeaderSize);
    presetBagRecords_ = recordsIn(image, pbag_, kBagSize);
    presetGenRecords_ = recordsIn(image, pgen_, kGeneratorSize);
    instrumentRecords_ = recordsIn(image, inst_, kInstrumentHeaderSize);
    instrumentBagRecords_ = recordsIn(image, ibag_, kBagSize);
    instrumentGenRecords_ = recordsIn(image, igen_, kGeneratorSize);
    sampleRecords_ = recordsIn(image, shdr_, kSampleHeaderSize);
    // The counts above already ignore what is missing; this flag remembers that something was, and
    // presetLosesRecords looks further only when it is set.
    for (const int64_t chunk : { phdr_, pbag_, pgen_, inst_, ibag_, igen_, shdr_ })
        if (chunk > 0)
            cutShort_ = cutShort_
                || int64_t(static_cast<uint32_t>(GetFourIntel(image, chunk + 4))) > int64_t(image.size()) - (chunk + 8);
}

namespace {

// The records of the zones of the header at `record`: the bags from its bag
// index to the next header's, each bag's generators up to the next bag's.
// False as soon as one of them lies past the whole records of its chunk;
// otherwise `generator` is called with each generator's position.
template <typename Generator>
bool zonesWhole(const ByteArray& image, int64_t record, int32_t headerSize, int32_t bagOffset, int64_t bagChunk,
                int32_t bagRecords, int64_t genChunk, int32_t genRecords, Generator&& generator)
{
    // Reads the following header too, so the caller must have made sure that `record` is not the
    // last one.
    const int32_t first = GetTwoIntel(image, record + bagOffset);
    const int32_t end = GetTwoIntel(image, record + headerSize + bagOffset);
    // Bag `end` closes the last bag's generator list.
    if (end > first && end >= bagRecords)
        return false;
    for (int32_t bag = first; bag < end; ++bag) {
        const int32_t from = GetTwoIntel(image, bagChunk + 8 + int64_t(kBagSize) * bag);
        const int32_t to = GetTwoIntel(image, bagChunk + 8 + int64_t(kBagSize) * (bag + 1));
        // `to` is exclusive and may equal the record count. An empty list passes wherever it
        // points, as nothing is read from it.
        if (to > from && to > genRecords)
            return false;
        for (int32_t g = from; g < to; ++g)
            if (!generator(genChunk + 8 + int64_t(kGeneratorSize) * g))
                return false;
    }
    return true;
}

} // namespace

bool SoundFontBank::instrumentLosesRecords(int32_t index) const
{
    // The instrument's header and the next one, which ends its bags.
    if (index + 1 >= instrumentRecords_)
        return true;
    // Broken in either of two ways: bags or generators past the end of their chunks, or a link to
    // a sample whose header is gone.
    return !zonesWhole(image_, instrumentRecord(index), kInstrumentHeaderSize, 20, ibag_, instrumentBagRecords_, igen_,
                       instrumentGenRecords_, [&](int64_t generator) {
                           // Amounts come back signed. The mask restores the index: a stored 40000
                           // is read as -25536 and becomes 40000 again.
                           return generatorOperator(generator) != kGenSampleId
                               || (generatorAmount(generator) & 0xFFFF) < sampleCount();
                       });
}

bool SoundFontBank::presetLosesRecords(int32_t index) const
{
    // In a bank whose chunks are all complete, odd indices are not reported as lost records.
    if (!cutShort_ || index < 0 || index >= presetCount())
        return false;
    return !zonesWhole(image_, presetRecord(index), kPresetHeaderSize, 24, pbag_, presetBagRecords_, pgen_,
                       presetGenRecords_, [&](int64_t generator) {
                           // The loss carries upwards: one linked instrument with missing records
                           // is enough to mark the preset.
                           return generatorOperator(generator) != kGenInstrument
                               || !instrumentLosesRecords(generatorAmount(generator) & 0xFFFF);
                       });
}

void SoundFontBank::bags(int64_t headers, int32_t headerSize, int32_t bagOffset, int32_t records, int64_t bagChunk,
                         int32_t bagRecords, int32_t index, int32_t& first, int32_t& end) const
{
    first = end = 0;
    // The last header only closes the bag range of the one before it, so it has no zones of its
    // own and yields the empty range 0 to 0.
    if (bagChunk <= 0 || index < 0 || index + 1 >= records)
        return;
    const int64_t record = headers + 8 + int64_t(headerSize) * index;
    first = GetTwoIntel(image_, record + bagOffset);
    // Bag z needs bag z + 1 to end its generators, so the last record cannot be a zone. With 8
    // records, a first bag of 3 and a stored end of 9, the end becomes 7 and the zones are 3 to 6.
    // Unlike zonesWhole, this trims the range and does not reject it.
    end = std::min(GetTwoIntel(image_, record + headerSize + bagOffset), bagRecords - 1);
    // Covers descending indices and a first bag past the end, so callers can loop from `first` to
    // `end` without a further test.
    if (end < first)
        end = first;
}

void SoundFontBank::presetBags(int32_t index, int32_t& first, int32_t& end) const
{
    bags(phdr_, kPresetHeaderSize, 24, presetRecords_, pbag_, presetBagRecords_, index, first, end);
}

void SoundFontBank::instrumentBags(int32_t index, int32_t& first, int32_t& end) const
{
    bags(inst_, kInstrumentHeaderSize, 20, instrumentRecords_, ibag_, instrumentBagRecords_, index, first, end);
}

SoundFontZoneSpan SoundFontBank::zone(int64_t bagChunk, int32_t bagRecords, int64_t genChunk, int32_t genRecords,
                                      int32_t bag) const
{
    SoundFontZoneSpan span;
    // The bag after this one is read below, hence the test on bag + 1.
    if (bag < 0 || bag + 1 >= bagRecords)
        return span;
    const int32_t from = GetTwoIntel(image_, bagChunk + 8 + int64_t(kBagSize) * bag);
    const int32_t to = std::min(GetTwoIntel(image_, bagChunk + 8 + int64_t(kBagSize) * (bag + 1)), genRecords);
    span.position = genChunk + 8 + int64_t(kGeneratorSize) * from;
    // Only the upper index is limited to the records present. When `from` lies beyond it the
    // length is 0, and the position must not be read.
    span.bytes = to > from ? (to - from) * kGeneratorSize : 0;
    return span;
}

SoundFontZoneSpan SoundFontBank::presetZone(int32_t bag) const
{
    return zone(pbag_, presetBagRecords_, pgen_, presetGenRecords_, bag);
}

SoundFontZoneSpan SoundFontBank::instrumentZone(int32_t bag) const
{
    return zone(ibag_, instrumentBagRecords_, igen_, instrumentGenRecords_, bag);
}

int32_t SoundFontBank::generatorOperator(int64_t position) const { return GetTwoIntel(image_, position); }

// The amount follows the 2-byte operator. It is sign-extended for values such as cents, so code
// that needs an index has to mask it with 0xFFFF.
int32_t SoundFontBank::generatorAmount(int64_t position) const { return GetTwoIntelSigned(image_, position + 2); }

int32_t SoundFontBank::sampleType(int32_t index) const
{
    // An index outside the whole records gives 0, which is none of the standard's sample types.
    return index >= 0 && index < sampleRecords_ ? GetTwoIntelSigned(image_, sampleRecord(index) + 44) : 0;
}

void GetSoundFontLoopPoints(const ByteArray& image, int64_t record, CWAVFileInfo& info)
{
    auto u32 = [&](int64_t offset) { return int64_t(static_cast<uint32_t>(GetFourIntel(image, record + offset))); };
    const int64_t start = u32(20);
    const int64_t end = u32(24);
    // Keeps the upper limit at or above the start even for an empty or reversed sample, because
    // std::clamp requires ordered bounds.
    const int64_t last = std::max(start, end - 1);
    auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    info.sampleStart = fit(start);
    info.sampleEnd = fit(end);
    info.loopStart = fit(std::clamp(u32(28), start, last));
    // The file stores the loop end as the first point behind the loop, while loopEnd is the last
    // point in it. A sample from 1000 to 2000 with loop 1200 to 1800 gives 1200 and 1799.
    info.loopEnd = fit(std::clamp(u32(32) - 1, start, last));
}

bool GetSoundFontSampleInfo(const ByteArray& image, int32_t index, CWAVFileInfo& info)
{
    // Each call searches the image for all the chunks again, which adds up when it is made once
    // per sample.
    const SoundFontBank bank(image);
    if (bank.shdr() <= 0 || index < 0 || index >= bank.sampleCount())
        return false;
    const int64_t r = bank.sampleRecord(index);
    info.name = TrimControlChars(GetStringFromByteArray(image, r, 20));
    CWAVFileInfo points;
    // The header's points count from the start of the bank's shared sample data. Subtracting the
    // sample's start makes them relative: 1000, 2000, 1200 and 1799 become 0, 1000, 200 and 799.
    // The end remains exclusive and the loop end inclusive.
    GetSoundFontLoopPoints(image, r, points);
    info.sampleStart = 0;
    info.sampleEnd = points.sampleEnd - points.sampleStart;
    info.loopStart = points.loopStart - points.sampleStart;
    info.loopEnd = points.loopEnd - points.sampleStart;
    info.sampleRate = GetFourIntel(image, r + 36);
    info.rootKey = image[static_cast<uint64_t>(r + 40)];
    // The pitch correction is a signed byte, so 0xFB means -5 cents.
    info.fineTune = static_cast<int8_t>(image[static_cast<uint64_t>(r + 41)]);
    info.channels = GetTwoIntelSigned(image, r + 44) > 1 ? 2 : 1;
    return true;
}

void GetSoundFontAddressOffsets(const SoundFontGenerators& g, CWAVFileInfo& info)
{
    // The coarse generator counts steps of 32768 sample points: coarse 2 with fine -100 gives
    // 65436.
    auto offset = [](int32_t fine, int32_t coarse) {
        return static_cast<int32_t>(std::clamp<int64_t>(fine + int64_t(32768) * coarse, INT32_MIN, INT32_MAX));
    };
    // These fields receive offsets to the sample header's points here, not positions, so an `info`
    // that already holds positions would lose them.
    info.sampleStart = offset(g[0], g[4]);
    info.sampleEnd = offset(g[1], g[12]);
    info.loopStart = offset(g[2], g[45]);
    info.loopEnd = offset(g[3], g[50]);
}

int64_t FindInstrumentGlobalZone(const SoundFontBank& bank, int64_t position, int32_t& length)
{
    return findGlobalZone(bank, false, position, length);
}

int64_t FindPresetGlobalZone(const SoundFontBank& bank, int64_t position, int32_t& length)
{
    return findGlobalZone(bank, true, position, length);
}

void GetSoundFontGenerators(const SoundFontBank& bank, const int32_t* cell, SoundFontGenerators& generators)
{
    // Starts from the defaults, so generators that no zone sets still have a value. In `cell`,
    // entries 1 and 4 are the instrument zone's position and length, 0 and 5 the preset zone's; a
    // position of 0 skips that level.
    for (int32_t g = 0; g < kSoundFontGeneratorCount; ++g)
        generators[static_cast<std::size_t>(g)] = kTable[static_cast<std::size_t>(g)].defaultValue;

    if (cell[1] > 0) {
        SoundFontZoneSpan global;
        global.position = FindInstrumentGlobalZone(bank, cell[1], global.bytes);
        if (global.position > 0)
            applyZone(bank, global, generators, instrumentLevel);
        if (cell[4] > 0)
            applyZone(bank, { cell[1], cell[4] }, generators, instrumentLevel);
    }

    if (cell[0] > 0) {
        // Collected apart from the instrument's values, because preset zones replace one another
        // but add to the instrument. For generator 8, an instrument value of 9000, a global offset
        // of -500 and a local one of -1000 give 8000, not 7500.
        SoundFontGenerators offsets {};
        SoundFontZoneSpan global;
        global.position = FindPresetGlobalZone(bank, cell[0], global.bytes);
        if (global.position > 0)
            applyZone(bank, global, offsets, presetLevel);
        if (cell[5] > 0)
            applyZone(bank, { cell[0], cell[5] }, offsets, presetLevel);
        for (std::size_t g = 0; g < generators.size(); ++g)
            generators[g] += offsets[g];
    }

    for (std::size_t g = 0; g < generators.size(); ++g) {
        // Clipping waits until both levels are summed: 13000 plus 1200 for generator 8 ends at
        // 13500. A value of -1 is passed over since generators 46, 47 and 58 use it as their
        // default, below their minimum.
        const SoundFontGeneratorRange& range = kTable[g];
        // exclusiveClass 0 is "no class", not a value below its range.
        if (range.minimum != kNoLimit && range.maximum != kNoLimit && generators[g] != -1 &&
            !(g == 57 && generators[g] == 0))
            generators[g] = std::clamp(generators[g], range.minimum, range.maximum);
    }
}

} // namespace morvex
