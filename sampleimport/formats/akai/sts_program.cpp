/*
 * Rebuilds an STS program held in memory as an S5000 program, and finds the long sample names
 * stored behind its keygroups. ConvertSTSToAkp locates the keygroups with GetSTSNameTablePos,
 * starts from byte templates of a RIFF "APRG" header and of one "kgrp" chunk, and overwrites
 * single template bytes with converted source bytes. The map functions address the templates by
 * fixed offsets, so a template's layout and the target numbers have to change together. The source
 * bytes are read until the last keygroup is done and are replaced only at the end.
 */
#include "sampleimport/formats/akai/sts_program.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kStsProgramSource = "STSProgram";
// Bytes per keygroup record. The first record also starts at this offset unless an extra block
// lies before it, see GetSTSNameTablePos.
constexpr int64_t kKeygroupStride = 192;
// Inclusive limit for each length in the name table, for the names and for the counted block
// alike.
constexpr int64_t kLongestLength = 99'998;
// The name field of a zone payload runs from payload + 2 to payload + 33; a longer name would
// overwrite the value at payload + 34.
constexpr std::size_t kLongestZoneName = 32;
// The sampler's own time scales: the S1000/S3000 envelope times and the
// S5000 ones.
constexpr int32_t kS3000TimeScale = 2;
constexpr int32_t kS5000TimeScale = 232;

bool textAt(const ByteArray& bytes, int64_t at, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (AkaiByte(bytes, at + static_cast<int64_t>(i)) != static_cast<uint8_t>(text[i]))
            return false;
    }
    return true;
}

// A chunk of `tag` whose payload is `head`, `zeros` zero bytes and `tail`.
void putChunk(std::vector<uint8_t>& out, std::string_view tag, std::initializer_list<uint8_t> head,
    std::size_t zeros = 0, std::initializer_list<uint8_t> tail = {})
{
    std::vector<uint8_t> payload(head);
    payload.resize(payload.size() + zeros, 0);
    payload.insert(payload.end(), tail.begin(), tail.end());
    out.insert(out.end(), tag.begin(), tag.end());
    // The size counts the payload alone, low byte first: the 22 bytes of "tune" give 16 00 00 00
    // in hex. No RIFF pad byte is written, which works because each payload built here has an even
    // length.
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
}

// The S5000 program header as the sampler writes a new program.
const std::vector<uint8_t>& headerTemplate()
{
    // Built once, on the first call. After 12 bytes of RIFF header, and with 8 bytes of tag and
    // size before each payload, the payloads start at 20 ("prg "), 34 ("out "), 50 ("tune"), 80
    // and 102 ("lfo ") and 124 ("mods"), 162 bytes in all. The RIFF size stays 0 here because it
    // depends on the number of keygroups.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'P', 'R', 'G' };
        putChunk(out, "prg ", { 0x01, 0x00, 0x01, 0x00, 0x02, 0x00 });
        putChunk(out, "out ", { 0x01, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19 });
        putChunk(out, "tune", { 0x01 }, 14, { 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00 });
        putChunk(out, "lfo ",
            { 0x02, 0x01, 0x2b, 0x00, 0x00, 0x00, 0x01, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 });
        putChunk(out, "lfo ",
            { 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05 });
        putChunk(out, "mods",
            { 0x01, 0x04, 0x11, 0x00, 0x02, 0x01, 0x02, 0x03, 0x01, 0x08, 0x01, 0x06, 0x01, 0x01, 0x04, 0x06,
                0x05, 0x06, 0x03, 0x06, 0x07, 0x00, 0x08, 0x00, 0x06, 0x00, 0x00, 0x07, 0x00, 0x0b, 0x02,
                0x05, 0x09, 0x05, 0x09, 0x03, 0x09, 0x0a });
        return out;
    }();
    return bytes;
}

// One S5000 keygroup chunk as the sampler writes a new keygroup.
const std::vector<uint8_t>& keygroupTemplate()
{
    // Counted from the "kgrp" tag, the payloads start at 16 ("kloc"), 40, 66 and 92 ("env "), 118
    // ("filt") and 136, 190, 244 and 298 ("zone"). Names have a fixed field, so a keygroup is 344
    // bytes whatever it holds.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> body;
        putChunk(body, "kloc",
            { 0x01, 0x03, 0x01, 0x04, 0x18, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00,
                0x00 });
        putChunk(body, "env ", { 0x01, 0x18, 0x00, 0x21, 0x50, 0x00, 0x00, 0x63 }, 10);
        putChunk(body, "env ", { 0x01, 0x00, 0x00, 0x32, 0x2d, 0x00, 0x00, 0x63 }, 10);
        // mapKeygroup has no target in this third envelope, so it reaches the result exactly as
        // written here.
        putChunk(body, "env ", { 0x01, 0x00, 0x32, 0x32, 0x0f, 0x64, 0x64, 0x64 }, 9, { 0x55 });
        putChunk(body, "filt", { 0x01, 0x00, 0x64, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00 });
        // All four zones are present even when unused, each 8 + 46 = 54 bytes; that is where 136 +
        // 54 * z comes from. Only the first two get nonzero presets.
        for (int zone = 0; zone < 4; ++zone) {
            std::vector<uint8_t> payload(46, 0);
            if (zone < 2) {
                payload[0] = 0x01;
                payload[35] = 0x7f;
                payload[39] = zone == 0 ? 0xce : 0x32;
                payload[40] = 0x04;
                payload[43] = 0x01;
            }
            body.insert(body.end(), { 'z', 'o', 'n', 'e', 46, 0, 0, 0 });
            body.insert(body.end(), payload.begin(), payload.end());
        }
        std::vector<uint8_t> out { 'k', 'g', 'r', 'p' };
        const uint32_t size = static_cast<uint32_t>(body.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }();
    return bytes;
}

enum class Conversion { copy, times101, twice, minusTwice, time, modSource, wave, plusOne, times08 };

// `target` counts from the start of the output template, `source` from the base given to apply.
struct Mapping {
    int32_t target;
    int32_t source;
    Conversion conversion;
};

// The value a source byte becomes; none keeps the template's byte.
std::optional<int32_t> convert(uint8_t value, Conversion conversion)
{
    // Only the doubling cases and plusOne use the signed reading. With twice, 0xE7 is -25 and
    // becomes -50, which apply stores as 0xCE.
    const int32_t s = SignedByte(value);
    switch (conversion) {
    case Conversion::copy:
        return value;
    // Single precision, as the sampler computes it: 0 to 99 stay, 100 is 101.
    case Conversion::times101:
        return FloatToInt(static_cast<float>(value) * 1.010101f);
    case Conversion::twice:
        return s * 2;
    case Conversion::minusTwice:
        return s * -2;
    case Conversion::time:
        return ConvertTime(value, kS3000TimeScale, kS5000TimeScale);
    case Conversion::modSource: {
        // Sources 0 to 10 keep their number and 11 to 13 move up by one, as 11 is skipped in the
        // target numbering. From 14 on the template's source stays.
        static constexpr std::array<uint8_t, 14> kSources { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14 };
        if (value >= kSources.size())
            return std::nullopt;
        return kSources[value];
    }
    case Conversion::wave:
        switch (value) {
        case 0:
            return 1;
        case 1:
            return 5;
        case 2:
            return 2;
        case 3:
            return 8;
        default:
            return std::nullopt;
        }
    case Conversion::plusOne:
        return s + 1;
    case Conversion::times08:
        return FloatToInt(static_cast<float>(value) * 0.8f);
    }
    return std::nullopt;
}

// Only the source side is shifted by `sourceBase`: 0 for the program header, the record's position
// for a keygroup. Where convert gives no value, the template byte remains as the default.
void apply(
    ByteArray& out, const ByteArray& program, int64_t sourceBase, std::initializer_list<Mapping> mappings)
{
    for (const Mapping& m : mappings) {
        if (const std::optional<int32_t> value
            = convert(AkaiByte(program, sourceBase + m.source), m.conversion))
            out[static_cast<uint64_t>(m.target)] = LowByte(*value);
    }
}

ByteArray fromBytes(const std::vector<uint8_t>& bytes)
{
    ByteArray array;
    array.Allocate(bytes.size());
    array.CopyMem(0, bytes.data(), bytes.size());
    return array;
}

void mapHeader(ByteArray& out, const ByteArray& program, int32_t keygroups)
{
    using C = Conversion;
    apply(out, program, 0,
        { { 21, 16, C::copy }, { 35, 25, C::times101 }, { 36, 92, C::twice }, { 37, 93, C::twice },
            { 38, 89, C::twice }, { 39, 90, C::twice }, { 40, 91, C::twice }, { 41, 26, C::twice },
            { 65, 39, C::copy }, { 66, 73, C::copy }, { 67, 74, C::copy }, { 68, 40, C::copy },
            { 81, 97, C::wave }, { 82, 33, C::times101 }, { 83, 35, C::times101 }, { 84, 34, C::times101 },
            { 86, 59, C::copy }, { 87, 36, C::times101 }, { 88, 37, C::times101 }, { 89, 94, C::twice },
            { 90, 95, C::twice }, { 91, 96, C::twice }, { 103, 98, C::wave }, { 104, 29, C::times101 },
            { 105, 31, C::times101 }, { 106, 30, C::times101 }, { 108, 102, C::copy }, { 111, 103, C::twice },
            { 112, 104, C::twice }, { 113, 105, C::twice }, { 129, 79, C::modSource },
            { 130, 80, C::modSource }, { 131, 76, C::modSource }, { 132, 77, C::modSource },
            { 133, 78, C::modSource }, { 134, 81, C::modSource }, { 135, 83, C::modSource },
            { 136, 82, C::modSource }, { 153, 87, C::modSource }, { 155, 88, C::modSource },
            { 157, 84, C::modSource }, { 159, 85, C::modSource }, { 161, 86, C::modSource } });
    // The count after clamping, not the source's own byte, so that the header agrees with the
    // number of chunks appended.
    out[22] = static_cast<uint8_t>(keygroups);
    SplitAkaiTune(program, out, 65, 51, 0);
    // These twelve bytes fill 53 to 64 of the "tune" payload, directly before the mapped target
    // 65.
    for (int64_t i = 0; i < 12; ++i)
        out[static_cast<uint64_t>(53 + i)] = AkaiByte(program, 44 + i);
    out[151] = 7;
}

void mapKeygroup(ByteArray& out, const ByteArray& program, int64_t k)
{
    using C = Conversion;
    apply(out, program, k,
        { { 20, 3, C::copy }, { 21, 4, C::copy }, { 26, 150, C::copy }, { 27, 155, C::copy },
            { 28, 30, C::copy }, { 29, 160, C::plusOne }, { 41, 12, C::time }, { 43, 13, C::time },
            { 44, 15, C::time }, { 47, 14, C::times101 }, { 50, 16, C::minusTwice },
            { 54, 17, C::minusTwice }, { 52, 19, C::copy }, { 67, 20, C::time }, { 69, 21, C::time },
            { 70, 23, C::time }, { 73, 22, C::times101 }, { 75, 11, C::twice }, { 76, 24, C::minusTwice },
            { 80, 25, C::minusTwice }, { 78, 27, C::copy }, { 120, 7, C::times101 }, { 121, 149, C::times08 },
            { 122, 8, C::copy }, { 123, 151, C::copy }, { 124, 152, C::copy }, { 125, 153, C::copy } });
    SplitAkaiTune(program, out, k + 5, 22, 0);
    out[119] = 0;
}

// Fills zone `z` of a keygroup chunk from the record at `k`. It expects the name field to be
// zeroed already, since it writes only the count and the characters that exist.
void mapZone(ByteArray& out, const ByteArray& program, int64_t k, int32_t z, const std::u16string& name)
{
    const int64_t payload = 136 + 54 * int64_t { z };
    const int64_t source = k + 34 + 24 * int64_t { z };
    std::u16string cut = name.substr(0, kLongestZoneName);
    std::string bytes(cut.size() + 1, '\0');
    WideToMulti(cut.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()), kCodePageAnsi);
    out[static_cast<uint64_t>(payload + 1)] = static_cast<uint8_t>(cut.size());
    for (std::size_t i = 0; i < cut.size(); ++i)
        out[static_cast<uint64_t>(payload + 2) + i] = static_cast<uint8_t>(bytes[i]);
    out[static_cast<uint64_t>(payload + 34)] = AkaiByte(program, source + 12);
    out[static_cast<uint64_t>(payload + 35)] = AkaiByte(program, source + 13);
    SplitAkaiTune(program, out, source + 14, payload + 36, 1);
    out[static_cast<uint64_t>(payload + 38)] = AkaiByte(program, source + 16);
    out[static_cast<uint64_t>(payload + 39)] = AkaiByte(program, source + 18);
    // Indexed by the source's playback value: 0 becomes 4, 1 becomes 2, 2 becomes 3, 3 becomes 0
    // and 4 becomes 1. Any other value leaves the template's byte, which is 4 in the first two
    // zones and 0 in the last two.
    static constexpr std::array<uint8_t, 5> kPlayback { 4, 2, 3, 0, 1 };
    const uint8_t playback = AkaiByte(program, source + 19);
    if (playback < kPlayback.size())
        out[static_cast<uint64_t>(payload + 40)] = kPlayback[playback];
    // From here some values come not from the 24-byte zone record but from per-zone arrays behind
    // the four records: single bytes at k + 132 and k + 136, byte pairs at k + 140.
    out[static_cast<uint64_t>(payload + 41)] = AkaiByte(program, k + 136 + z);
    out[static_cast<uint64_t>(payload + 42)] = AkaiByte(program, source + 16);
    // The flag is inverted: a nonzero source byte is stored as 0, and zero as 1.
    out[static_cast<uint64_t>(payload + 43)] = AkaiByte(program, k + 132 + z) != 0 ? 0 : 1;
    out[static_cast<uint64_t>(payload + 44)] = AkaiByte(program, k + 140 + 2 * z);
    out[static_cast<uint64_t>(payload + 45)] = AkaiByte(program, k + 141 + 2 * z);
}

// A 4-byte length of the name table; -1 when it is implausible or runs
// past the end.
int64_t tableLength(const ByteArray& program, int64_t at)
{
    // Read as unsigned, so a length with its top bit set is a huge number that fails the limit
    // instead of a negative one that would move the walk backwards.
    const int64_t length = static_cast<uint32_t>(GetFourIntel(program, at));
    if (at + 4 > static_cast<int64_t>(program.size()) || length > kLongestLength
        || at + 4 + length > static_cast<int64_t>(program.size())) {
        AssertFailed(kStsProgramSource, "STSFileNameChange", __LINE__);
        return -1;
    }
    return length;
}

} // namespace

// Returns the position of the first keygroup; the name table's position goes out through
// `tablePosition`, where 0 means that there is no table.
int64_t GetSTSNameTablePos(const ByteArray& program, int64_t& tablePosition)
{
    tablePosition = 0;
    if (!textAt(program, 160, "CWDT"))
        return kKeygroupStride;
    int64_t first = kKeygroupStride;
    if (textAt(program, 178, "WERSI"))
        first += static_cast<uint32_t>(GetFourIntel(program, 188));
    // The table follows the last keygroup. With 3 at 164 and no "WERSI" block it lies at 192 + 3 *
    // 192 = 768.
    tablePosition = first + kKeygroupStride * static_cast<uint32_t>(GetFourIntel(program, 164));
    return first;
}

// Returns the long name of one zone and sets `channel` from the same record. `channel` is written
// only when the record is reached, so a caller has to preset it. An entry of length 0 gives an
// empty name, not `fallback`.
std::u16string STSFileNameChange(const std::u16string& fallback, const ByteArray& program, int32_t format,
    int32_t keygroup, int32_t zone, int64_t& tablePosition, uint8_t& channel)
{
    if (format != kStsFormat) {
        AssertFailed(kStsProgramSource, "STSFileNameChange", __LINE__);
        return fallback;
    }
    if (!textAt(program, 160, "CWDT") || keygroup < 0 || zone < 0 || zone > 3)
        return fallback;
    // A position of 0 is looked up and handed back, so a caller that keeps the variable saves the
    // lookup for the next zone.
    if (tablePosition == 0)
        GetSTSNameTablePos(program, tablePosition);
    int64_t at = tablePosition;
    // Records vary in length, so the wanted one is reached only by stepping through those before
    // it. Even in the wanted record all four names are passed, because the channel bytes come
    // after the last; a bad length in a later name therefore also gives `fallback`.
    for (int32_t record = 0; record <= keygroup; ++record) {
        at += 2;
        std::u16string name;
        for (int32_t z = 0; z < 4; ++z) {
            const int64_t length = tableLength(program, at);
            if (length < 0)
                return fallback;
            if (record == keygroup && z == zone)
                name = length > 0 ? GetStringFromByteArray(program, at + 4, static_cast<int32_t>(length))
                                  : u"";
            at += 4 + length;
        }
        if (record == keygroup) {
            channel = AkaiByte(program, at + zone);
            return name;
        }
        // The channel bytes and 4 bytes, then a counted block and 4 bytes.
        at += 4 + 4;
        const int64_t rest = tableLength(program, at);
        if (rest < 0)
            return fallback;
        at += 4 + rest + 4;
    }
    return fallback;
}

void ConvertSTSToAkp(ByteArray& program)
{
    int64_t tablePosition = 0;
    const int64_t first = GetSTSNameTablePos(program, tablePosition);
    const int64_t room = static_cast<int64_t>(program.size()) - first;
    // Limits the stated count to the whole records that fit. In 700 bytes with the first keygroup
    // at 192, 508 remain and 2 keygroups are converted, even if the byte at 42 says 5.
    const int32_t keygroups = static_cast<int32_t>(
        std::min<int64_t>(AkaiByte(program, 42), room > 0 ? room / kKeygroupStride : 0));

    ByteArray out = fromBytes(headerTemplate());
    mapHeader(out, program, keygroups);
    const ByteArray keygroupBytes = fromBytes(keygroupTemplate());
    for (int32_t k = 0; k < keygroups; ++k) {
        const int64_t at = first + kKeygroupStride * k;
        ByteArray chunk = keygroupBytes;
        mapKeygroup(chunk, program, at);

        // All four names are fetched before any zone is mapped, because the stereo test below
        // compares each name with the next.
        std::array<std::u16string, 4> longNames;
        for (int32_t z = 0; z < 4; ++z) {
            uint8_t channel = 0;
            longNames[static_cast<std::size_t>(z)]
                = StripExtension(STSFileNameChange(u"", program, kStsFormat, k, z, tablePosition, channel));
        }
        for (int32_t z = 0; z < 4; ++z) {
            const int64_t payload = 136 + 54 * int64_t { z };
            // Clears the count byte and the 32 name bytes. A zone left without a name stops here
            // and keeps the template's other values.
            chunk.ZeroMem(static_cast<uint64_t>(payload + 1), 33);
            // The names a, a, a, b become a, empty, a, b: a cleared name no longer matches its
            // neighbour, so the third zone starts afresh. The comparison uses the name with its
            // folder, which is cut off only afterwards.
            std::u16string& longName = longNames[static_cast<std::size_t>(z)];
            // Two zones naming one file are the halves of a stereo file,
            // which the S5000 plays from its first zone.
            if (z < 3 && longNames[static_cast<std::size_t>(z + 1)] == longName)
                longNames[static_cast<std::size_t>(z + 1)].clear();
            const std::u16string name = GetFileNamePart(longName);
            if (!name.empty())
                mapZone(chunk, program, at, z, name);
        }
        out.Append(chunk);
    }
    // The RIFF size leaves out its own 8 leading bytes and can be set only after the last Append:
    // two keygroups give 162 + 2 * 344 - 8 = 842.
    SetFourIntel(out, 4, static_cast<int32_t>(out.size() - 8));
    program = std::move(out);
}

} // namespace morvex
