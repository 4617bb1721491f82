#pragma once
// A control's or form's reference to a picture or a font of its form's
// resource manager: the resource id (0 = none) and the object acquired for
// it (none while not loaded).
//
// Threads: GUI thread.

#include <cstdint>

namespace QV::UIA {
class Picture;
}

namespace QV::QGL {

class Font;
class FontManager;
class PictureManager;

namespace DETAIL {

// Manager is a PictureManager or a FontManager: acquire (id, size variant)
// answers the object or null and counts a use, release (id) gives one back.
template <class Object, class Manager>
class ResourceRef {
public:
    ResourceRef() noexcept = default;
    ResourceRef(const ResourceRef&) = delete;
    ResourceRef& operator=(const ResourceRef&) = delete;

    // Points the reference at `id`:
    // 1. a new id gives back the object held (when a manager is given) and
    //    stores the id;
    // 2. with an object still held, or without a manager, false;
    // 3. otherwise acquires the id (0: nothing) and answers true.
    // Callers re-measure and repaint only on true. The use is given back
    // under the id it was taken for, even when the id changed meanwhile
    // without a manager.
    bool set(int32_t id, Manager* manager, uint8_t variant)
    {
        if (id != id_) {
            if (manager && object_) {
                manager->release(acquiredId_);
                object_ = nullptr;
            }
            id_ = id;
        }
        if (object_ || !manager)
            return false;
        if (id_ != 0) {
            object_ = manager->acquire(id_, variant);
            acquiredId_ = id_;
        }
        return true;
    }
    // Gives the object back (detach); the id stays for the next set.
    void release(Manager* manager)
    {
        if (manager && object_)
            manager->release(acquiredId_);
        object_ = nullptr;
    }

    int32_t id() const noexcept { return id_; }
    Object* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    int32_t id_ = 0;
    int32_t acquiredId_ = 0;
    Object* object_ = nullptr;
};

using PictureRef = ResourceRef<QV::UIA::Picture, PictureManager>;
using FontRef = ResourceRef<Font, FontManager>;

} // namespace DETAIL
} // namespace QV::QGL
