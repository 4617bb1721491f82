/*
 * Keeps a list of sample entries, each with two names, a number and a path, in slots that may be
 * empty. Reads by index go through visible, which hides what lies at or past count, while writes
 * by index go through EnsureEntry, which creates the entry when needed. Append fills the slot at
 * count and enlarges the list in steps, so there can be more slots than count. Entries are
 * separate heap objects, so resizing the list does not move them.
 */
#include "sampleimport/writer/wave_map.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_access.h"

namespace morvex {
namespace {

constexpr const char* kWaveMapSource = "ZantrelStruct";

} // namespace

// Returns null both for an index outside 0 to count - 1 and for an empty slot, so callers need one
// test. The pointer is borrowed and ends with the entry, for example at Clear.
const WaveMapEntry* CWaveMap::visible(int32_t index) const
{
    if (index < 0 || index >= count)
        return nullptr;
    return entries[static_cast<std::size_t>(index)].get();
}

bool CWaveMap::Active(int32_t index) const
{
    // The sum is 64-bit so that the largest index cannot overflow. An index at or past count is
    // reported, yet the slot test below still decides the answer.
    if (int64_t(count) < int64_t(index) + 1)
        AssertFailed(kWaveMapSource, "CWaveMap::Active", 28);
    if (index < 0 || index >= SlotCount())
        return false;
    return entries[static_cast<std::size_t>(index)] != nullptr;
}

std::u16string CWaveMap::Get(int32_t index, int32_t kind) const
{
    // A wrong kind is reported even when the index is bad too; a bad index alone quietly gives an
    // empty text.
    if (kind != kName && kind != kName2 && kind != kPath) {
        AssertFailed(kWaveMapSource, "CWaveMap::Get", 129);
        return {};
    }
    const WaveMapEntry* entry = visible(index);
    if (!entry)
        return {};
    return kind == kName ? entry->name : kind == kName2 ? entry->name2 : entry->path;
}

int32_t CWaveMap::GetValue(int32_t index) const
{
    const WaveMapEntry* entry = visible(index);
    return entry ? entry->number : 0;
}

bool CWaveMap::EnsureEntry(int32_t index)
{
    if (index < 0 || index >= kMaxIndex) {
        AssertFailed(kWaveMapSource, "CWaveMap::EnsureEntry", __LINE__);
        return false;
    }
    if (SlotCount() < index + 1) {
        entries.resize(static_cast<std::size_t>(index) + 1);
        count = index + 1;
    }
    auto& slot = entries[static_cast<std::size_t>(index)];
    // An existing entry is kept, so setting one field leaves its others alone.
    if (!slot)
        slot = std::make_unique<WaveMapEntry>();
    return true;
}

void CWaveMap::InsertOne(int32_t index, int32_t kind, const std::u16string& text)
{
    if (!EnsureEntry(index))
        return;
    WaveMapEntry& entry = *entries[static_cast<std::size_t>(index)];
    switch (kind) {
    case kName:
        entry.name = text;
        break;
    case kName2:
        entry.name2 = text;
        break;
    case kPath:
        entry.path = text;
        break;
    // Accepted without a report but stores no text; the entry has been created by now all the
    // same.
    case 2:
        break;
    default:
        AssertFailed(kWaveMapSource, "CWaveMap::InsertOne", 84);
        break;
    }
}

void CWaveMap::SetValue(int32_t index, int32_t, int32_t value)
{
    if (EnsureEntry(index))
        entries[static_cast<std::size_t>(index)]->number = value;
}

void CWaveMap::Set(int32_t index, const std::u16string& name, const std::u16string& name2, int32_t number,
                   const std::u16string& path)
{
    // Unlike InsertOne and SetValue, this replaces all four fields at once.
    if (!EnsureEntry(index))
        return;
    *entries[static_cast<std::size_t>(index)] = WaveMapEntry(name, name2, number, path);
}

void CWaveMap::Append(const std::u16string& name, const std::u16string& name2, int32_t number,
                      const std::u16string& path)
{
    if (count >= kMaxIndex) {
        AssertFailed(kWaveMapSource, "CWaveMap::Append", __LINE__);
        return;
    }
    // Adds several empty slots at once, so most appends need no resize; count rises by one only.
    if (SlotCount() < count + 1)
        entries.resize(entries.size() + kAppendStep);
    entries[static_cast<std::size_t>(count)] = std::make_unique<WaveMapEntry>(name, name2, number, path);
    ++count;
}

void CWaveMap::Clear()
{
    entries.clear();
    count = 0;
}

void CWaveMap::CopyFrom(const CWaveMap& other)
{
    if (&other == this)
        return;
    Clear();
    // Empty slots are skipped and the rest closed up: entries at 0 and 2 arrive at 0 and 1, so
    // indexes need not match the source.
    for (int32_t i = 0; i < other.count; ++i)
        if (const WaveMapEntry* entry = other.visible(i))
            Append(entry->name, entry->name2, entry->number, entry->path);
}

void CWaveMap::Kill() const
{
    // Walks all slots, not just those below count, hence the null test. The entries and their
    // paths stay in the list afterwards.
    for (const auto& entry : entries)
        if (entry && !entry->path.empty() && FileExists(entry->path))
            KillFile(entry->path);
}

} // namespace morvex
