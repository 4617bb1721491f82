/*
 * Decides for one mono sample at a time whether another sample of the same image is its other
 * stereo channel. CombineStereo reads the on/off setting, refuses a sample already consumed, then
 * hands over to the search for its source kind, which matches links or names and compares header
 * fields. Only the partner is recorded in the used list, not the sample asked about, so one list
 * has to go through all calls of a conversion: when "Piano L" takes "Piano R", the later call for
 * "Piano R" returns false.
 */
#include "sampleimport/samples/stereo_pairing.h"

#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstdint>

namespace morvex {
namespace {

constexpr int64_t kRecordSize = 46;

bool contains(const std::vector<int32_t>& values, int32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

int32_t setting(const char16_t* name, int32_t defaultValue)
{
    return GetRegistryInt(kConverterApplicationA, kConverterSection, name, defaultValue, kRegistryText);
}

// The channel suffixes a name of kinds 2 and 206 pairs with; empty when its
// ending is none of " L", "-L", " R", "-R".
std::vector<std::u16string> partnerSuffixes(const std::u16string& name)
{
    if (name.size() < 2)
        return {};
    const std::u16string end = name.substr(name.size() - 2);
    // Either separator pairs with either: "Piano L" accepts both "Piano R" and "Piano-R". Case
    // counts, so "Piano l" has no partner.
    if (end == u" L" || end == u"-L")
        return { u" R", u"-R" };
    if (end == u" R" || end == u"-R")
        return { u" L", u"-L" };
    return {};
}

// The stem before the two suffix characters: "Piano-L" gives "Piano". A name of two characters or
// fewer gives an empty stem.
std::u16string baseOf(const std::u16string& name) { return name.size() > 2 ? name.substr(0, name.size() - 2) : u""; }

// The numeric fields of one SoundFont sample record. Its positions count from the start of the
// bank's sample data, not of the sample, so two halves can only be compared by differences.
struct SampleRecord {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t rate = 0;
    uint8_t pitch = 0;
    uint8_t correction = 0;
    uint16_t link = 0;
    uint16_t type = 0;

    // An end at or before the start gives 0 instead of a wrapped unsigned value; the partner
    // search takes 0 as unusable.
    uint32_t length() const { return end > start ? end - start : 0; }
    bool rom() const { return (type & 0x8000) != 0; }
};

// `r` must be the position of a whole record inside the image, since the pitch and correction
// bytes are indexed directly. The record's first 20 bytes, its name, are skipped because names
// come from the caller's list.
SampleRecord readRecord(const ByteArray& bytes, int64_t r)
{
    SampleRecord s;
    s.start = static_cast<uint32_t>(GetFourIntel(bytes, r + 20));
    s.end = static_cast<uint32_t>(GetFourIntel(bytes, r + 24));
    s.loopStart = static_cast<uint32_t>(GetFourIntel(bytes, r + 28));
    s.loopEnd = static_cast<uint32_t>(GetFourIntel(bytes, r + 32));
    s.rate = static_cast<uint32_t>(GetFourIntel(bytes, r + 36));
    s.pitch = bytes[static_cast<uint64_t>(r + 40)];
    s.correction = bytes[static_cast<uint64_t>(r + 41)];
    s.link = static_cast<uint16_t>(GetTwoIntel(bytes, r + 42));
    s.type = static_cast<uint16_t>(GetTwoIntel(bytes, r + 44));
    return s;
}

bool sameData(const SampleRecord& a, const SampleRecord& b)
{
    // Loop points are compared as distances from each start: a sample at 1000 with its loop at
    // 2000 matches one at 9000 with its loop at 10000, both 1000 in. Unsigned wrapping keeps the
    // test exact even for a loop point before the start.
    return a.pitch == b.pitch && a.correction == b.correction && a.rate == b.rate && a.length() == b.length() &&
           a.loopStart - a.start == b.loopStart - b.start && a.loopEnd - a.start == b.loopEnd - b.start;
}

// The partner's record index, or -1.
int32_t soundFontPartner(const ByteArray& bytes, const std::u16string& name, const std::vector<std::u16string>& names,
                         int64_t shdr, int32_t own, const StereoUsedList& used)
{
    // The stored chunk size is capped by the bytes that really follow. A payload of 138 bytes
    // gives 138 / 46 - 1 = 2 usable records, and a negative result becomes 0, which the range test
    // on `own` then refuses.
    const int64_t payload = GetFourIntel(bytes, shdr + 4);
    const int64_t available = static_cast<int64_t>(bytes.size()) - (shdr + 8);
    // Records before the terminal one that lie wholly inside the image.
    const int64_t count = std::max<int64_t>(0, std::min(payload, available) / kRecordSize - 1);
    if (own < 0 || own >= count)
        return -1;
    const auto at = [&](int64_t index) { return shdr + 8 + kRecordSize * index; };
    const SampleRecord self = readRecord(bytes, at(own));
    if (self.rom() || self.length() == 0)
        return -1;

    // Type 2 is right and 4 is left. The link is tried first because it needs no name; a refused
    // link falls through to the name search.
    if (self.type == 2 || self.type == 4) {
        const int32_t linked = self.link;
        if (linked != own && linked < count && !contains(used.records, linked)) {
            const SampleRecord other = readRecord(bytes, at(linked));
            // A link is only a promise: banks link halves to sample 0 or to
            // samples of another length. Both sides must agree.
            if (!other.rom() && other.type == (self.type == 2 ? 4 : 2) && other.link == own &&
                other.length() == self.length())
                return linked;
        }
    }

    const std::vector<std::u16string> suffixes = partnerSuffixes(name);
    if (suffixes.empty())
        return -1;
    const bool unconditional = setting(u"CombineStereoUnconditional", 0) != 0;
    const std::u16string base = baseOf(name);
    // The lowest matching index wins. A record without an entry in `names` cannot be compared and
    // is passed over.
    for (int32_t k = 0; k < count; ++k) {
        if (k == own || contains(used.records, k) || static_cast<std::size_t>(k) >= names.size())
            continue;
        const std::u16string& candidate = names[static_cast<std::size_t>(k)];
        if (candidate.size() < 2 || baseOf(candidate) != base ||
            std::find(suffixes.begin(), suffixes.end(), candidate.substr(candidate.size() - 2)) == suffixes.end())
            continue;
        const SampleRecord other = readRecord(bytes, at(k));
        // Tested before the setting, so a ROM or empty record is refused even when names alone
        // would do.
        if (other.rom() || other.length() == 0)
            continue;
        if (unconditional || sameData(self, other))
            return k;
    }
    return -1;
}

// The Akai partner of the sample whose directory entry lies at `entry` and
// whose header at `header`: a 12-character name of the same stem with the
// other channel suffix, of the same type, not consumed yet, whose length,
// start, rate, loop switch and mode agree (and, for a sample whose first
// loop plays, its loop point and length at the volume's rounding).
bool akaiPartner(const ByteArray& bytes, const std::u16string& name, int64_t entry, int64_t header,
                 const StereoUsedList& used, std::u16string& partnerName, int64_t& partnerPosition,
                 int64_t& partnerEntry)
{
    const std::vector<std::u16string> suffixes = partnerSuffixes(name);
    if (suffixes.empty())
        return false;
    // The directory is walked in entries of 24 bytes, and the walk stops at the end of the image
    // if the directory size reaches past it.
    const int64_t limit = std::min<int64_t>(GetAkaiVolumeDirSize(bytes), static_cast<int64_t>(bytes.size()));
    // Reads any single byte, not only types, and answers 0 outside the image, so a header position
    // past the end does not index beyond the array.
    auto typeAt = [&](int64_t at) { return at >= 0 && at < static_cast<int64_t>(bytes.size()) ? bytes[uint64_t(at)] : 0; };
    int32_t roundingType = 0;
    // The first non-zero type byte in the directory sets the rounding for the whole volume,
    // whatever kind of entry it belongs to.
    for (int64_t at = 0; at + 24 <= limit && roundingType == 0; at += 24)
        roundingType = typeAt(at + 16);
    const int32_t ownType = typeAt(entry + 16);
    const bool unconditional = setting(u"CombineStereoUnconditional", 0) != 0;
    const std::u16string base = baseOf(name);
    // The first loop counts as playing when the switch byte at 16 is set and the mode byte at 19
    // is 0 or 1.
    auto loopPlays = [&](int64_t h) { return typeAt(h + 16) != 0 && typeAt(h + 19) < 2; };
    for (int64_t at = 0; at + 24 <= limit; at += 24) {
        const int32_t type = typeAt(at + 16);
        if (at == entry || (type != 0x73 && type != 0xF3) || type != ownType)
            continue;
        const std::u16string candidate = GetAkaiName(bytes, at);
        // Twelve characters leave a stem of ten, so a `name` of any other length finds no partner
        // here.
        if (candidate.size() != 12 || baseOf(candidate) != base || StringVectorContains(used.names, candidate) ||
            std::find(suffixes.begin(), suffixes.end(), candidate.substr(10)) == suffixes.end())
            continue;
        // The entry holds the header's position as a number of 8192-byte blocks: 3 means byte
        // 24576.
        const int64_t other = int64_t { GetTwoIntel(bytes, at + 20) } * 8192;
        bool accept = unconditional;
        if (!accept) {
            accept = (typeAt(header + 16) != 0) == (typeAt(other + 16) != 0) &&
                     typeAt(header + 19) == typeAt(other + 19) &&
                     GetFourIntel(bytes, header + 26) == GetFourIntel(bytes, other + 26) &&
                     GetFourIntel(bytes, header + 30) == GetFourIntel(bytes, other + 30) &&
                     GetTwoIntel(bytes, header + 138) == GetTwoIntel(bytes, other + 138);
            if (accept && loopPlays(header)) {
                // Compared after rounding, so halves whose loop values differ slightly still pair
                // when both round to the same value.
                for (int64_t field : { 38, 44 })
                    accept = accept && RoundAkaiLoopPoint(GetFourIntel(bytes, header + field), roundingType) ==
                                           RoundAkaiLoopPoint(GetFourIntel(bytes, other + field), roundingType);
            }
        }
        if (accept) {
            partnerName = candidate;
            partnerPosition = other;
            partnerEntry = at;
            return true;
        }
    }
    return false;
}

// The Kurzweil partner of the sample object at `object`: the first other
// sample object whose name (trailing spaces removed) is this name with the
// other of "-L" / "-R", not consumed yet, and, unless the setting says
// names alone, whose first channel header agrees in its first four bytes
// (root key, flags) and its period, and, for a looping sample, in loop
// start and end measured from each one's own start address.
bool kurzweilPartner(const ByteArray& bytes, const std::u16string& name, int32_t object, const StereoUsedList& used,
                     std::u16string& partnerName, int64_t& partnerPosition)
{
    if (name.size() < 2)
        return false;
    const std::u16string end = name.substr(name.size() - 2);
    if (end != u"-L" && end != u"-R")
        return false;
    // Only the hyphen forms count for this kind, and the partner must carry exactly the opposite
    // one: "Pad-L" looks for "Pad-R" and not for "Pad R".
    const std::u16string wanted = baseOf(name) + (end == u"-L" ? u"-R" : u"-L");
    // Position of the first channel header, 12 bytes into the object's data, or 0 when there is no
    // data or fewer than 32 bytes remain. The 32 bytes cover the furthest field compared below,
    // four bytes at offset 28.
    const auto channelOf = [&bytes](int32_t p) -> int64_t {
        const int64_t h = KurzweilObjectData(bytes, p);
        const int64_t c = h + 12;
        return h != 0 && c + 32 <= static_cast<int64_t>(bytes.size()) ? c : 0;
    };
    const int64_t own = channelOf(object);
    if (own == 0)
        return false;
    for (int32_t p = FirstKurzweilObject(bytes, 0); p != 0; p = NextKurzweilObject(bytes, 0, p)) {
        // The low two bits of the byte at offset 4 are masked off, so they play no part in telling
        // a sample object from others.
        if (p == object || (bytes[static_cast<uint64_t>(p) + 4] & 0xFC) != kKurzweilSampleObject)
            continue;
        const std::u16string candidate = RTrimStr(GetStringFromByteArray(bytes, int64_t { p } + 10, 18));
        if (candidate != wanted || StringVectorContains(used.names, candidate))
            continue;
        const int64_t other = channelOf(p);
        // The first unconsumed object with the wanted name decides. A missing header here or a
        // mismatch below ends the search without trying a later object of that name.
        if (other == 0)
            return false;
        if (setting(u"CombineStereoUnconditional", 0) == 0) {
            const auto four = [&bytes](int64_t at) { return GetFourMotorola(bytes, at); };
            if (four(own) != four(other) || four(own + 28) != four(other + 28))
                return false;
            // A clear 0x80 bit in the flags means the sample loops. Without a loop the loop fields
            // are not compared, so differing values there do not prevent a pair.
            if ((bytes[static_cast<uint64_t>(own) + 1] & 0x80) == 0) {
                const int64_t ownStart = four(own + 8);
                const int64_t otherStart = four(other + 8);
                if (four(own + 16) - ownStart != four(other + 16) - otherStart ||
                    four(own + 20) - ownStart != four(other + 20) - otherStart)
                    return false;
            }
        }
        partnerName = candidate;
        partnerPosition = p;
        return true;
    }
    return false;
}

} // namespace

bool StringVectorContains(const std::vector<std::u16string>& texts, const std::u16string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool CombineStereo(const ByteArray& bytes, const std::u16string& name, const std::vector<std::u16string>& names,
                   int64_t entryPosition, int64_t samplePosition, StereoUsedList& used, std::u16string& partnerName,
                   int64_t& partnerPosition, int32_t& channels, int32_t kind, int64_t& partnerEntry)
{
    channels = 1;
    partnerPosition = 0;
    // Returns before the used list is consulted, so with pairing switched off no sample is
    // skipped.
    if (setting(u"CombineStereo", 1) == 0)
        return true;
    if (kind == kStereoKindAkai) {
        if (StringVectorContains(used.names, name))
            return false;
        if (akaiPartner(bytes, name, entryPosition, samplePosition, used, partnerName, partnerPosition, partnerEntry)) {
            used.names.push_back(partnerName);
            channels = 2;
        }
        return true;
    }
    if (kind == kStereoKindKurzweil) {
        if (StringVectorContains(used.names, name))
            return false;
        // Position 0 stands for no object, and the object walk uses 32-bit positions; a sample
        // outside that range stays mono.
        if (entryPosition > 0 && entryPosition <= INT32_MAX &&
            kurzweilPartner(bytes, name, static_cast<int32_t>(entryPosition), used, partnerName, partnerPosition)) {
            used.names.push_back(partnerName);
            channels = 2;
        }
        return true;
    }
    if (kind != kStereoKindSoundFont) {
        AssertFailed("sampleimport/CombineStereo", "CombineStereo", __LINE__);
        return true;
    }
    // Turns the record's position into its index, past the 8-byte chunk header: a chunk at 1000
    // and a record at 1100 give 92, which is index 2. An offset that is negative or not a multiple
    // of 46 names no record, and the sample stays mono.
    const int64_t offset = samplePosition - entryPosition - 8;
    if (offset < 0 || offset % kRecordSize != 0 || offset / kRecordSize > INT32_MAX)
        return true;
    const auto own = static_cast<int32_t>(offset / kRecordSize);
    if (contains(used.records, own))
        return false;
    const int32_t partner = soundFontPartner(bytes, name, names, entryPosition, own, used);
    if (partner < 0)
        return true;
    used.records.push_back(partner);
    partnerPosition = entryPosition + 8 + kRecordSize * partner;
    channels = 2;
    return true;
}

} // namespace morvex
