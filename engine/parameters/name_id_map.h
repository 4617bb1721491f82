#pragma once
// BNameIdMap: a two-way map between names and 32-bit ids with two unique
// ordered indices, by name (compared byte by byte like strcmp,
// case-sensitive) and by id. Inserting an entry whose name or id is already
// present changes nothing. The map does not own the names: they are
// constant texts or texts of an owner that outlives it.
//
// Threads: built by one thread, then only read (any thread, no lock).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

class BNameIdMap {
public:
    // Adds (name, id) unless the name or the id is present; true when added.
    // A null name is refused.
    bool insert(const char* name, int32_t id);

    // The id of a name; false when absent (or null).
    bool find(const char* name, int32_t& id) const noexcept;
    // The id of a name, 0 when absent.
    int32_t idOf(const char* name) const noexcept;
    // The name of an id, null when absent.
    const char* nameOf(int32_t id) const noexcept;

    std::size_t size() const noexcept { return byId_.size(); }

    // strcmp order for C texts, usable with other maps of names.
    struct NameLess {
        bool operator()(const char* a, const char* b) const noexcept { return std::strcmp(a, b) < 0; }
    };

private:
    std::map<const char*, int32_t, NameLess> byName_;
    std::map<int32_t, const char*> byId_;
};

// The insertions by the names the start-up code uses.
inline void insertNameId(BNameIdMap& map, const char* name, int32_t id) { map.insert(name, id); }
inline void insertIdName(BNameIdMap& map, int32_t id, const char* name) { map.insert(name, id); }
