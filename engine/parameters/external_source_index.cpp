// The external-source index of an instrument and its copy-and-swap edits.
#include "engine/parameters/external_source_index.h"

#include "engine/memory/pool_mem.h"
#include "engine/base/sync_job_executor.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_external_mod.h"

#include <algorithm>
#include <cstring>

bool externalSourceBefore(const BExternalSourceEntry& a, const BExternalSourceEntry& b) noexcept
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.controller != b.controller)
        return a.controller < b.controller;
    if (a.group != b.group)
        return a.group < b.group;
    return a.slot < b.slot;
}

BExternalSourceEntry externalSourceKey(int32_t kind, int32_t controller, int32_t group, int32_t slot) noexcept
{
    BExternalSourceEntry key;
    key.slot = slot;
    key.group = group;
    key.controller = kind == BParExternalMod::kMidiController ? uint8_t(controller) : uint8_t(0);
    key.kind = kind;
    return key;
}

const BExternalSourceEntry* externalSourceLowerBound(const BExternalSourceIndex* index,
                                                     const BExternalSourceEntry& key) noexcept
{
    if (index == nullptr || index->empty())
        return nullptr;
    return std::lower_bound(index->begin(), index->end(), key, externalSourceBefore);
}

namespace {

// The kinds the index holds, and the kind from which the editing operations
// refuse a source outright.
constexpr int32_t kFirstRefusedKind = 5;

bool indexedKind(int32_t kind) noexcept { return kind == 1 || kind == 3 || kind == BParExternalMod::kMidiController; }

// Whether one of the source's target rows in use drives a destination.
bool hasActiveTarget(const BParExternalMod& source) noexcept
{
    const int32_t count = std::clamp(source.targetCount, 0, int32_t(BParModBase::kMaxTargets));
    for (int32_t t = 0; t < count; ++t)
        if (source.targets[t].destination != 0)
            return true;
    return false;
}

// The page pool the entries live on: the live list's, else the engine's.
BPoolMem* entryPool(const BProgram& program) noexcept
{
    if (program.externalSourceIndex && program.externalSourceIndex->pool())
        return program.externalSourceIndex->pool();
    BEngine* engine = program.engine();
    return engine ? static_cast<BPoolMem*>(&engine->enginePool) : globalObjectPool();
}

// A new empty list record from the global pool with room for `capacity`
// entries; null when either cannot be had.
BExternalSourceIndex* newList(const BProgram& program, std::size_t capacity)
{
    BExternalSourceIndex* list = BPoolMem::allocateArray<BExternalSourceIndex>(globalObjectPool(), 1, entryPool(program));
    if (list && capacity > 0 && !list->reserve(capacity)) {
        BPoolMem::deleteObject(globalObjectPool(), list);
        return nullptr;
    }
    return list;
}

// Makes `fresh` the live list and frees the old one once no reader can be
// inside it: through a job with an executor, else at once.
void publish(BProgram& program, BExternalSourceIndex* fresh, SyncJobExecutor* executor)
{
    BExternalSourceIndex* old = nullptr;
    if (executor) {
        BProgram* p = &program;
        BExternalSourceIndex** oldOut = &old;
        executor->runSync([p, fresh, oldOut]() noexcept {
            *oldOut = p->externalSourceIndex;
            p->externalSourceIndex = fresh;
        });
    } else {
        old = program.externalSourceIndex;
        program.externalSourceIndex = fresh;
    }
    BPoolMem::deleteObject(globalObjectPool(), old);
}

// The live list for a direct edit; one is made when the instrument has none.
BExternalSourceIndex* directList(BProgram& program)
{
    if (!program.externalSourceIndex)
        program.externalSourceIndex = newList(program, 0);
    return program.externalSourceIndex;
}

// The position of `key` in `list` (the size when absent) and whether it is
// there.
std::size_t findKey(const BExternalSourceIndex* list, const BExternalSourceEntry& key, bool& found) noexcept
{
    const BExternalSourceEntry* at = externalSourceLowerBound(list, key);
    if (!at) {
        found = false;
        return 0;
    }
    found = at != list->end() && *at == key;
    return std::size_t(at - list->begin());
}

// The key of a source and its position in the live index (`found`: the
// entry is there); false for a kind the index refuses.
bool locate(const BProgram& program, int32_t kind, int32_t controller, int32_t group, int32_t slot,
            BExternalSourceEntry& key, std::size_t& at, bool& found) noexcept
{
    if (kind >= kFirstRefusedKind)
        return false;
    key = externalSourceKey(kind, controller, group, slot);
    at = findKey(program.externalSourceIndex, key, found);
    return true;
}

} // namespace

bool BProgram::publishModulatorIndex(SyncJobExecutor* executor)
{
    BExternalSourceIndex* fresh = newList(*this, 0);
    if (!fresh)
        return false;
    const int32_t groupTotal = groupCount();
    for (int32_t g = 0; g < groupTotal; ++g) {
        const BGroup* grp = group(g);
        if (!grp)
            continue;
        for (int32_t s = 0; s < BGroup::kExternalModulators; ++s) {
            const BParExternalMod* source = grp->externalModulators.slot(s);
            if (!source || !hasActiveTarget(*source))
                continue;
            const int32_t family = source->sourceType;
            const bool qualifies = family == BParExternalMod::kZoneEnvelope ||
                                   (family == BParExternalMod::kExternalSource && source->source != 0);
            if (!qualifies || !indexedKind(source->source))
                continue;
            if (!fresh->push(externalSourceKey(source->source, source->ccNumber, g, s))) {
                BPoolMem::deleteObject(globalObjectPool(), fresh);
                return false;
            }
        }
    }
    std::sort(fresh->begin(), fresh->end(), externalSourceBefore);
    publish(*this, fresh, executor);
    return true;
}

bool BProgram::addExternalSource(int32_t kind, int32_t controller, int32_t group, int32_t slot,
                                 SyncJobExecutor* executor)
{
    BExternalSourceEntry key;
    std::size_t at = 0;
    bool found = false;
    if (!locate(*this, kind, controller, group, slot, key, at, found) || found)
        return false;
    if (!executor) {
        BExternalSourceIndex* list = directList(*this);
        if (!list || !list->push(key))
            return false;
        std::rotate(list->begin() + at, list->end() - 1, list->end());
        return true;
    }
    const std::size_t count = externalSourceIndex ? externalSourceIndex->size() : 0;
    BExternalSourceIndex* fresh = newList(*this, count + 1);
    if (!fresh)
        return false;
    const BExternalSourceEntry* old = externalSourceIndex ? externalSourceIndex->begin() : nullptr;
    for (std::size_t i = 0; i < at; ++i)
        fresh->push(old[i]);
    fresh->push(key);
    for (std::size_t i = at; i < count; ++i)
        fresh->push(old[i]);
    publish(*this, fresh, executor);
    return true;
}

bool BProgram::removeExternalSource(int32_t kind, int32_t controller, int32_t group, int32_t slot,
                                    SyncJobExecutor* executor)
{
    BExternalSourceEntry key;
    std::size_t at = 0;
    bool found = false;
    if (!locate(*this, kind, controller, group, slot, key, at, found) || !found)
        return false;
    BExternalSourceIndex* list = externalSourceIndex;
    const std::size_t count = list->size();
    if (!executor) {
        std::memmove(list->begin() + at, list->begin() + at + 1, (count - at - 1) * sizeof(BExternalSourceEntry));
        list->popBack();
        return true;
    }
    BExternalSourceIndex* fresh = newList(*this, count - 1);
    if (!fresh)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (i != at)
            fresh->push(list->begin()[i]);
    publish(*this, fresh, executor);
    return true;
}

bool BProgram::rekeyExternalSource(int32_t oldKind, int32_t oldController, int32_t newKind, int32_t newController,
                                   int32_t group, int32_t slot, SyncJobExecutor* executor)
{
    const BExternalSourceEntry oldKey = externalSourceKey(oldKind, oldController, group, slot);
    const BExternalSourceEntry newKey = externalSourceKey(newKind, newController, group, slot);
    // Equal keys (a controller change of a source that is no controller
    // among them) leave the entry where it is.
    if ((oldKind == newKind && uint8_t(oldController) == uint8_t(newController)) || oldKey == newKey)
        return true;
    bool oldFound = false;
    bool newFound = false;
    std::size_t from = findKey(externalSourceIndex, oldKey, oldFound);
    std::size_t to = findKey(externalSourceIndex, newKey, newFound);
    if (!oldFound)
        return false;
    // A kind the index never holds takes the source out of it.
    if (newFound || newKind >= kFirstRefusedKind) {
        removeExternalSource(oldKind, oldController, group, slot, executor);
        return false;
    }
    BExternalSourceIndex* list = externalSourceIndex;
    if (executor) {
        list = newList(*this, externalSourceIndex->size());
        if (!list)
            return false;
        *list = *externalSourceIndex;
        if (list->size() != externalSourceIndex->size()) {
            BPoolMem::deleteObject(globalObjectPool(), list);
            return false;
        }
    }
    BExternalSourceEntry* entries = list->begin();
    entries[from] = newKey;
    // The new key's lower bound counts the old entry when it lies before
    // it; the entry then ends just before that bound.
    if (to > from)
        std::rotate(entries + from, entries + from + 1, entries + to);
    else
        std::rotate(entries + to, entries + from, entries + from + 1);
    if (executor)
        publish(*this, list, executor);
    return true;
}
