#pragma once
// From database items back to sound-info records, the two attribute hooks
// that carry user-set values between records and items, and the lookups of
// monoliths and samples by file name that the missing-sample search uses.
//
// Threads: any; every store access takes the store's lock for its own
// duration.

#include <cstdint>
#include <string>
#include <vector>

namespace QV::SND {
class SoundInfo;
}

class BPath;

namespace QV::DB {

// Fills the record from the item's "Name", texts, bank, attributes and
// component lists. False, record untouched, when the item has no "Name".
// Without includeReserved the reserved type texts are left out.
bool buildSoundInfo(SND::SoundInfo& info, int32_t item, bool includeReserved);

// The store's two sound-info attribute hooks (installSoundInfoHooks takes
// them at start). Item to record: adds the item's attributes to the record,
// each with the name of the first user set for sounds that holds it; without
// includeReserved the reserved type texts, the item kinds ("Instrument",
// "Effect", "MIDI") and the five patch kind names are skipped. Always true.
bool itemToSoundInfo(SND::SoundInfo& info, int32_t item, bool includeReserved);
// Record to item: every attribute with a user-set value joins that user set.
// Always true, so the store then adds the attributes to the item.
bool soundInfoToItem(const SND::SoundInfo& info, int32_t item);

// The paths of the items of kind "ZantrelMonolith" (or "TypeSample") whose
// "Name" equals the name given, ignoring case; `name` holds only a file
// name. `out` is emptied first.
void findMonolithsByName(const BPath& name, std::vector<BPath>& out);
void findSamplesByName(const BPath& name, std::vector<BPath>& out);

} // namespace QV::DB
