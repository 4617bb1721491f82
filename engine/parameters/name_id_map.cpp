#include "engine/parameters/name_id_map.h"

bool BNameIdMap::insert(const char* name, int32_t id)
{
    if (!name || byName_.contains(name) || byId_.contains(id))
        return false;
    byName_.emplace(name, id);
    byId_.emplace(id, name);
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
