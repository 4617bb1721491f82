#include "sample_edit_history.h"

#include "sample_edit_services.h"
#include "sample_edit_transaction.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/sample.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <iterator>

namespace {

void recordZoneState(BSampleEditHistory::Entry& entry, const BZone& zone) noexcept
{
    entry.measureNum = zone.measureNum;
    entry.measureDenom = zone.measureDenom;
    entry.tempoScaling = zone.tempoScaling;
    std::copy(std::begin(zone.loops), std::end(zone.loops), entry.loops.begin());
    entry.sampleStart = zone.sampleStart;
    entry.sampleEnd = zone.sampleEnd;
}

void restoreZoneState(BZone& zone, const BSampleEditHistory::Entry& entry) noexcept
{
    zone.measureNum = entry.measureNum;
    zone.measureDenom = entry.measureDenom;
    zone.tempoScaling = entry.tempoScaling;
    std::copy(entry.loops.begin(), entry.loops.end(), std::begin(zone.loops));
    // The wave editor's fields and handles show the pending copies: they
    // come back with the range the voices play.
    zone.sampleStart = zone.sampleStartWork = entry.sampleStart;
    zone.sampleEnd = zone.sampleEndWork = entry.sampleEnd;
}

} // namespace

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

BZone* BSampleEditHistory::zone() const noexcept
{
    BZone* placed = findZone(engine_, address_, zoneIndex_);
    if (placed && placed->sampleEditHistory.get() == this)
        return placed;
    // The zone that owns this history moved: a zone before it was removed
    // or inserted, or its instrument went to another slot. It is found by
    // the history it holds, never the zone that took its old place, whose
    // sample and loops an undo would replace.
    const auto owner = [this](int32_t address) -> BZone* {
        const BProgram* program = engine_->rack().program(address);
        for (int32_t z = 0; program && z < program->zoneCount(); ++z)
            if (BZone* candidate = program->zone(z); candidate && candidate->sampleEditHistory.get() == this) {
                address_ = address;
                zoneIndex_ = z;
                return candidate;
            }
        return nullptr;
    };
    if (engine_) {
        if (BZone* found = owner(address_))
            return found;
        for (int32_t address = 0; address <= BBank::kMaxAddress; ++address)
            if (address != address_)
                if (BZone* found = owner(address))
                    return found;
    }
    // No zone holds it yet: the zone's first edit is building it.
    return placed && !placed->sampleEditHistory ? placed : nullptr;
}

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
    const BZone* z = zone();
    const bool volatileFile = !entries_.empty() || (z && z->sample && z->sample->isVolatile);
    entries_.push_back(Entry{currentSamplePath(), code, position1, change1, position2, change2, volatileFile});
    keepZoneState();
}

void BSampleEditHistory::keepZoneState() noexcept
{
    const BZone* z = zone();
    if (!z || cursor_ < 0 || size_t(cursor_) >= entries_.size())
        return;
    recordZoneState(entries_[size_t(cursor_)], *z);
}

void BSampleEditHistory::setCursor(int32_t index) noexcept
{
    cursor_ = entries_.empty() ? -1 : std::clamp(index, 0, int32_t(entries_.size()) - 1);
}

bool BSampleEditHistory::step(int32_t steps)
{
    BZone* z = zone();
    if (entries_.empty() || !z || !engine_)
        return false;
    const int32_t last = int32_t(entries_.size()) - 1;
    const int32_t from = std::clamp(cursor_, 0, last);
    const int32_t target = int32_t(std::clamp<int64_t>(int64_t(from) + int64_t(steps), 0, last));
    const BPath targetPath = entries_[size_t(target)].path;
    const BPath present = z->sample ? z->sample->path : BPath();
    const BPath original =
        z->sample && !z->sample->preEditName.isEmpty() ? z->sample->preEditName : present;

    // Loading a file resets the zone's grid and loops: the ones it has now
    // stay with the entry it leaves, and the target entry's come back.
    const int32_t startBefore = z->sampleStart;
    recordZoneState(entries_[size_t(from)], *z);
    auto restore = [this](const Entry& e) {
        if (BZone* now = zone())
            restoreZoneState(*now, e);
    };
    BSampleEditServices& services = sampleEditServices();
    if (services.replaceZoneSample(*engine_, address_, zoneIndex_, targetPath) != 0) {
        if (!present.isEmpty())
            services.replaceZoneSample(*engine_, address_, zoneIndex_, present);
        restore(entries_[size_t(from)]);
        return false;
    }
    z = zone();
    if (!z)
        return false;
    restore(entries_[size_t(target)]);
    clipSelectionToZoneSample(*z);
    if (BSample* sample = z->sample) {
        if (sample->isStreamed() && z->sampleStart != startBefore) {
            EngineLock lock(*engine_, address_ < 0 ? -1 : address_ / BProgramContainer::kPrograms);
            services.reloadSamples(*engine_, sample->path);
        }
        sample->preEditName = original.leaf();
        sample->flags.fetch_or(BSample::kEditableCopy);
        // The pool's sample of a working copy is marked again, so that a
        // save writes it with the instrument and takes it off the list.
        sample->isVolatile = entries_[size_t(target)].volatileFile;
    }
    services.releaseEditBuffer(*engine_);
    cursor_ = target;
    return true;
}

const char* sampleEditOperationName(int32_t code) noexcept
{
    static constexpr const char* kNames[] = {"cut",     "paste",   "duplicate", "crop",       "delete", "fade-in",
                                             "fade-out", "silence", "normalize", "dc removal", "reverse"};
    constexpr int32_t kFirst = 2;
    const int32_t index = code - kFirst;
    return index >= 0 && index < int32_t(std::size(kNames)) ? kNames[index] : "<error>";
}
