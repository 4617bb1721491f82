#pragma once
// BSoundObjSlot: the record in which an owner (a group, a bus, a program's
// send positions, an output strip) holds one DSP object: the object, taken
// from the global object pool, the byte size of its class and the live flag.
//
// States: empty (no object) → built (create<T>: object set, not live) → live
// (the synchronisation configured it and set `live`) → retiring (`live`
// cleared again) → empty (release). Only live objects are used by the audio
// thread and copied into voices; a group's per-voice DSP memory is the sum of
// size + 16 over its slots that hold an object.
//
// Records move (the source is left empty) and never copy; owners reorder
// positions with swap.
//
// Threads: create and release run on the control thread that synchronises
// the owner, on slots whose live flag is clear. `live` changes only while the
// audio thread is held off (engine locked or not running) or inside a
// synchronous engine job. The destructor runs only when the audio thread can
// no longer reach the slot. Nothing here locks or throws.

#include "engine/memory/pool_mem.h"
#include "engine/model/sound_obj.h"

#include <cstdint>
#include <exception>
#include <type_traits>

class BSoundObjSlot {
public:
    BSoundObjSlot() noexcept = default;
    // Ends the object whatever the live flag says and gives its block back.
    ~BSoundObjSlot() { destroyObject(); }
    // Takes the other slot's record; the other slot is left empty.
    BSoundObjSlot(BSoundObjSlot&& other) noexcept;
    // Ends this slot's object (as the destructor does), then takes the
    // other's record and leaves the other empty.
    BSoundObjSlot& operator=(BSoundObjSlot&& other) noexcept;
    BSoundObjSlot(const BSoundObjSlot&) = delete;
    BSoundObjSlot& operator=(const BSoundObjSlot&) = delete;

    // Builds a T from the global object pool into the slot. A live slot that
    // holds an object is left alone and nothing is allocated. A slot that
    // holds an object that is not live is released first. When the pool
    // refuses (or T's construction fails) the slot stays empty, with `size`
    // set and `live` unchanged, and the next create tries again.
    template <class T>
    void create() noexcept;
    // Retires an object that is not live: destroys it and gives its block
    // back. Nothing happens for an empty or a live slot.
    void release() noexcept;

    friend void swap(BSoundObjSlot& a, BSoundObjSlot& b) noexcept;

    BSoundObj* object = nullptr;
    // Bytes of the object's class; meaningful while `object` is set.
    uint32_t size = 0;
    bool live = false;

private:
    void destroyObject() noexcept;
};

template <class T>
void BSoundObjSlot::create() noexcept
{
    static_assert(std::is_base_of_v<BSoundObj, T> && std::is_final_v<T>,
                  "slots hold final sound-object classes");
    if (live && object)
        return;
    if (object)
        release();
    T* made = nullptr;
    try {
        made = BPoolMem::allocateArray<T>(globalObjectPool(), 1);
    } catch (const std::exception&) {
        // The pool's lock or a member's construction failed: like a refused
        // block, the slot stays empty and the next synchronisation retries.
        made = nullptr;
    }
    object = made;
    size = uint32_t(sizeof(T));
}
