#include "sample_edit_history.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <iterator>

void BSampleEditHistoryDeleter::operator()(BSampleEditHistory* history) const noexcept { delete history; }

BSampleEditHistory::BSampleEditHistory(BEngine* engine, int32_t address, int32_t zoneIndex)
    : engine_(engine),
      address_(address),
      zoneIndex_(zoneIndex)
{
    addEntry(1, 0, 0, 0, 0);
}

BZone* BSampleEditHistory::findZone(BEngine* engine, int32_t address, int32_t zoneIndex) noexcept
{
    if (engine == nullptr)
        return nullptr;
    BProgram* program = engine->rack().program(address);
    return program ? program->zone(zoneIndex) : nullptr;
}

BZone* BSampleEditHistory::zone() const noexcept { return findZone(engine_, address_, zoneIndex_); }

BPath BSampleEditHistory::currentSamplePath() const
{
    const BZone* z = zone();
    return z && z->sample ? z->sample->path : BPath();
}

void BSampleEditHistory::addEntry(int32_t code, int32_t position1, int32_t change1, int32_t position2,
                                  int32_t change2)
{
    ++cursor_;
    if (size_t(cursor_) < entries_.size())
        entries_.erase(entries_.begin() + cursor_, entries_.end());
    entries_.push_back(Entry{currentSamplePath(), code, position1, change1, position2, change2});
}

void BSampleEditHistory::setCursor(int32_t index) noexcept
{
    cursor_ = entries_.empty() ? -1 : std::clamp(index, 0, int32_t(entries_.size()) - 1);
}

const char* sampleEditOperationName(int32_t code) noexcept
{
    static constexpr const char* kNames[] = {"cut",     "paste",   "duplicate", "crop",       "delete", "fade-in",
                                             "fade-out", "silence", "normalize", "dc removal", "reverse"};
    constexpr int32_t kFirst = 2;
    const int32_t index = code - kFirst;
    return index >= 0 && index < int32_t(std::size(kNames)) ? kNames[index] : "<error>";
}
