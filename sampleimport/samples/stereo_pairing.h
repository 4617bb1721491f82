#pragma once
// Stereo pairing of mono samples: many samplers store a stereo sound as two
// mono samples, and the extraction writes such a pair as one stereo file.
// CombineStereo is asked, sample by sample, whether the sample about to be
// written has a partner; it keeps the list of partners already consumed so
// that a partner is not written again on its own.
//
// Settings (the converter's registry key, section "Setup", integer texts):
// "CombineStereo" (default 1; 0 makes every sample mono) and
// "CombineStereoUnconditional" (default 0; non-zero accepts a partner on its
// name alone, without comparing the sample data).
//
// Threads: the conversion's thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Source kinds of CombineStereo (file-type codes of the source).
inline constexpr int32_t kStereoKindAkai = 2;
inline constexpr int32_t kStereoKindSoundFont = 206;
inline constexpr int32_t kStereoKindKurzweil = 212;

// The partners consumed so far in one conversion, owned by the caller. Kinds
// whose samples are known by name use `names`; SoundFont banks use the
// record index, because two samples of one bank may share a name.
struct StereoUsedList {
    std::vector<std::u16string> names;
    std::vector<int32_t> records;
};

// Whether `text` is one of `texts`.
bool StringVectorContains(const std::vector<std::u16string>& texts, const std::u16string& text);

// The stereo partner of one sample. False when the sample was already taken
// as an earlier sample's partner (it must be skipped); otherwise true, with
// `channels` 2 when a partner was accepted (and recorded in `used`), else 1
// and `partnerPosition` 0.
//
// SoundFont (kind 206): `bytes` is the bank image, `entryPosition` the
// position of its "shdr" chunk, `samplePosition` the own record's position,
// `names` the sample names by record index; `partnerPosition` receives the
// partner record's position. A left (type 4) or right (type 2) sample pairs
// with its linked record only when that record has the other type, links
// back, is equally long and is not consumed. Failing that, a name ending in
// " L", "-L", " R" or "-R" pairs with the record of the same stem and the
// other suffix whose pitch, correction, rate, length and loop agree (name
// alone with "CombineStereoUnconditional"). ROM samples and records outside
// the chunk never pair. `partnerName` and `partnerEntry` are not written.
//
// Akai (kind 2): `bytes` is the volume image, `entryPosition` the sample's
// directory entry, `samplePosition` its header; `partnerName`,
// `partnerPosition` (the partner's header) and `partnerEntry` (its entry)
// are written for an accepted partner: a 12-character name of the same
// stem with the other suffix (" L", "-L", " R", "-R"), the same type byte,
// not consumed, whose length, start, rate, loop switch and mode agree and,
// when the sample's first loop plays, its loop point and length at the
// rounding of the volume's first entry type (the name alone with
// "CombineStereoUnconditional"). Consumed names are kept in `used.names`.
//
// Kurzweil (kind 212): `bytes` is the object file image (from "PRAM"),
// `entryPosition` the sample object's position; `partnerName` and
// `partnerPosition` (the partner object) are written for an accepted
// partner: the first other sample object whose name is this one's with the
// other of "-L" / "-R", not consumed, whose first channel header agrees in
// root key, flags and period and, when this sample loops, in loop start and
// end from its own start (the name alone with "CombineStereoUnconditional").
// Consumed names are kept in `used.names`.
//
// Any other kind answers true with one channel (reported to AssertFailed).
bool CombineStereo(const ByteArray& bytes, const std::u16string& name, const std::vector<std::u16string>& names,
                   int64_t entryPosition, int64_t samplePosition, StereoUsedList& used, std::u16string& partnerName,
                   int64_t& partnerPosition, int32_t& channels, int32_t kind, int64_t& partnerEntry);
inline bool FindStereoPartner(const ByteArray& bytes, const std::u16string& name,
                              const std::vector<std::u16string>& names, int64_t entryPosition, int64_t samplePosition,
                              StereoUsedList& used, std::u16string& partnerName, int64_t& partnerPosition,
                              int32_t& channels, int32_t kind, int64_t& partnerEntry)
{
    return CombineStereo(bytes, name, names, entryPosition, samplePosition, used, partnerName, partnerPosition,
                         channels, kind, partnerEntry);
}

} // namespace morvex
