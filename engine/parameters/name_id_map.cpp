#include "engine/parameters/name_id_map.h"

bool BNameIdMap::insert(const char* name, int32_t id)
{
    if (!name)
        return false;
    // One search per index: the start-up builds maps of thousands of names,
    // most of them in ascending id order (the hint makes those appends).
    const auto hint = byId_.empty() || byId_.rbegin()->first < id ? byId_.end() : byId_.lower_bound(id);
    if (hint != byId_.end() && hint->first == id)
        return false;
    const auto [named, added] = byName_.try_emplace(name, id);
    if (!added)
        return false;
    byId_.emplace_hint(hint, id, named->first);
    return true;
}

bool BNameIdMap::find(const char* name, int32_t& id) const noexcept
{
    if (!name)
        return false;
    const auto it = byName_.find(name);
    if (it == byName_.end())
        return false;
    id = it->second;
    return true;
}

int32_t BNameIdMap::idOf(const char* name) const noexcept
{
    int32_t id = 0;
    return find(name, id) ? id : 0;
}

const char* BNameIdMap::nameOf(int32_t id) const noexcept
{
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}
