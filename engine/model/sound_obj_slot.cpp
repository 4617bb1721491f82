#include "engine/model/sound_obj_slot.h"

#include <system_error>
#include <utility>

BSoundObjSlot::BSoundObjSlot(BSoundObjSlot&& other) noexcept
    : object(std::exchange(other.object, nullptr)), size(std::exchange(other.size, 0u)),
      live(std::exchange(other.live, false))
{
}

BSoundObjSlot& BSoundObjSlot::operator=(BSoundObjSlot&& other) noexcept
{
    if (this != &other) {
        destroyObject();
        object = std::exchange(other.object, nullptr);
        size = std::exchange(other.size, 0u);
        live = std::exchange(other.live, false);
    }
    return *this;
}

void swap(BSoundObjSlot& a, BSoundObjSlot& b) noexcept
{
    std::swap(a.object, b.object);
    std::swap(a.size, b.size);
    std::swap(a.live, b.live);
}

void BSoundObjSlot::release() noexcept
{
    if (!object || live)
        return;
    destroyObject();
}

void BSoundObjSlot::destroyObject() noexcept
{
    if (object) {
        // The block starts at the most derived object, whichever base the
        // slot sees.
        void* block = dynamic_cast<void*>(object);
        object->~BSoundObj();
        try {
            if (BPoolMem* pool = globalObjectPool())
                pool->free(block);
        } catch (const std::system_error&) {
            // The pool's lock failed: the block stays with the pool until the
            // pool is released as a whole.
        }
    }
    object = nullptr;
    size = 0;
    live = false;
}
