#pragma once
// The toolkit's pictures by 32-bit id, loaded when first used and freed
// when the last user gives them back.
//
// An entry holds the picture (or none) and a use count; the resource
// manager fills the entries from a picture map, each with the resource its
// picture is decoded from and the properties (frames, borders, insets,
// transparency) it gets.
//
// Threads: GUI thread.

#include "ui/window/picture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace platform {
class ResourceModule;
}

namespace QV::QGL {

class PictureEntry {
public:
    QV::UIA::Picture* picture() const noexcept { return picture_.get(); }
    // Takes the picture (null: none), deleting the one held.
    void setPicture(QV::UIA::Picture* picture) noexcept { picture_.reset(picture); }
    uint32_t useCount() const noexcept { return uses_; }

    // Where the picture comes from: ("PICTURE", name) of the module (null:
    // this binary), decoded and given the properties.
    void setSource(const platform::ResourceModule* module, std::string name,
                   const QV::UIA::PictureProperties& properties);
    const std::string& sourceName() const noexcept { return source_; }
    // Decodes the source into a new picture; false (none held) when there is
    // no source or it does not decode.
    bool load();

private:
    friend class PictureManager;
    std::unique_ptr<QV::UIA::Picture> picture_;
    uint32_t uses_ = 0;
    const platform::ResourceModule* module_ = nullptr;
    std::string source_;
    QV::UIA::PictureProperties properties_;
};

class PictureManager {
public:
    // A new entry under the id and true, or the existing one and false.
    std::pair<PictureEntry*, bool> add(uint32_t id);
    // Deletes the entry when its use count is 0 (true); false when it is in
    // use or there is none.
    bool remove(uint32_t id);
    PictureEntry* entry(uint32_t id) const noexcept;
    // Counts a use and loads the picture when the entry has none; null (no
    // use counted) for an unknown id or a picture that does not load. The
    // size variant is not used by pictures.
    QV::UIA::Picture* acquire(int32_t id, uint8_t variant = 0);
    // Gives a use back (the count does not go below 0); at 0 the picture
    // is deleted.
    void release(int32_t id);
    std::size_t size() const noexcept { return entries_.size(); }
    void clear() noexcept { entries_.clear(); }

private:
    std::map<uint32_t, std::unique_ptr<PictureEntry>> entries_;
};

} // namespace QV::QGL
