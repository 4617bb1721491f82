#pragma once
// The toolkit's fonts by id: each font map entry makes one font per size
// variant when first acquired, and the fonts of an id are deleted when its
// last use is given back.
//
// Threads: GUI thread.

#include "ui/toolkit/font.h"
#include "ui/toolkit/resource_maps.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace platform {
class ResourceModule;
}

namespace QV::QGL {

class FontManager {
public:
    // The entries of a font map; their faces are the ("TTFd", name)
    // resources of the module (null: this binary). Replaces every entry.
    void setEntries(const platform::ResourceModule* module, std::vector<FontMapEntry> entries);
    // The font of the id at the size of the variant (the entry's last size
    // for a variant it has none for), counting a use; null for an unknown
    // id. A font whose face is missing has no TrueType data.
    Font* acquire(int32_t id, uint8_t variant = 0);
    // Gives a use back; at 0 the id's fonts are deleted.
    void release(int32_t id);
    uint32_t useCount(int32_t id) const noexcept;
    bool contains(int32_t id) const noexcept { return entries_.count(uint32_t(id)) != 0; }
    std::size_t size() const noexcept { return entries_.size(); }
    void clear() noexcept { entries_.clear(); }

private:
    struct Entry {
        FontMapEntry map;
        std::map<uint8_t, std::unique_ptr<Font>> fonts;
        uint32_t uses = 0;
    };
    const platform::ResourceModule* module_ = nullptr;
    std::map<uint32_t, Entry> entries_;
};

} // namespace QV::QGL
