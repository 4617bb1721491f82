#pragma once
// BSoundObj: the common base of every DSP object the engine runs for a group,
// a bus, a program's send effects or an output strip: the modulators (through
// BContMod), the effects and filters (through BEffectBase) and the source
// modes. Such objects are taken from the global object pool, constructed in
// place and held in a BSoundObjSlot (sound_obj_slot.h).
//
// A group's objects are prototypes: every voice runs its own copies of them
// in its DSP memory block. A copy is made by cloneInto, never by copying
// bytes: it copy-constructs the object in the voice's storage, its `link`
// leads to the prototype, and the blocks the prototype owns become views in
// the copy (shared, never freed by it). A copy therefore allocates nothing
// and must not outlive its prototype. Copying a sound object in any other way
// makes the same kind of copy; objects are never assigned.
//
// Threads: built, configured and destroyed on a control thread (the
// synchronisation), never while the audio thread can reach the object; the
// audio thread and the voice render threads run live objects and their
// copies (cloneInto is audio-thread safe: no allocation, no lock).

#include "engine/memory/heap_mem.h"
#include "engine/memory/pool_mem.h"

#include <cstdint>
#include <new>
#include <type_traits>

class BSoundObj {
public:
    virtual ~BSoundObj() = default;
    // Gives the object a sample rate in Hz and resets its running state.
    virtual void setSampleRate(float rate) noexcept { sampleRate = rate; }
    // Gives a running object a new sample rate in Hz and keeps its state.
    virtual void updateSampleRate(float rate) noexcept { sampleRate = rate; }
    // Takes the parameters of `source`, an object of the same class (the
    // prototype of a voice copy, or a twin built from a new parameter block).
    virtual void copyParameters(BSoundObj& source) noexcept { bypassed = source.bypassed; }
    // True when both objects have the same module class id.
    virtual bool isSameKind(const BSoundObj& other) const noexcept { return classId == other.classId; }
    // Copy-constructs this object in `storage` (at least sizeof the object,
    // 16-byte aligned) as a voice copy and answers it. Allocates nothing.
    virtual BSoundObj* cloneInto(void* storage) const noexcept = 0;

    // Module class id: family << 16 | class << 8 | subtype; -1 until set.
    int32_t classId = -1;
    // The parameter block's bypass switch; a bypassed object is skipped.
    uint8_t bypassed = 0;
    // A number the owner keeps here (the engine's running object number for
    // the objects of a group); -1 until set.
    int32_t ownerIndex = -1;
    // Hz; 0 until the owner sets it.
    float sampleRate = 0.0f;
    // The object itself; in a voice copy the prototype.
    BSoundObj* link = this;

protected:
    BSoundObj() noexcept = default;
    // A voice copy: the prototype's values, linked to the prototype.
    BSoundObj(const BSoundObj& prototype) noexcept
        : classId(prototype.classId), bypassed(prototype.bypassed), ownerIndex(prototype.ownerIndex),
          sampleRate(prototype.sampleRate), link(prototype.link)
    {
    }
    BSoundObj& operator=(const BSoundObj&) = delete;
};

// The body of every final class's cloneInto.
template <class T>
BSoundObj* cloneSoundObj(const T& prototype, void* storage) noexcept
{
    static_assert(std::is_final_v<T>, "only a final class knows the whole object");
    static_assert(std::is_nothrow_copy_constructible_v<T>, "a voice copy must not allocate or throw");
    return ::new (storage) T(prototype);
}

// A heap block that a sound object owns: empty until the object asks for
// memory, then taken from the global object pool, and given back by the
// destructor. In a voice copy it is a view of the prototype's block.
class BSoundObjBlock : public BHeapMem {
public:
    BSoundObjBlock() noexcept { pool_ = globalObjectPool(); }
    BSoundObjBlock(const BSoundObjBlock& prototype) noexcept : BHeapMem(heapView, prototype) {}
    BSoundObjBlock& operator=(const BSoundObjBlock&) = delete;
};

// A heap array that a sound object owns, on the global object pool; in a
// voice copy a view of the prototype's array.
template <class T>
class BSoundObjArray : public BHeapArray<T> {
public:
    BSoundObjArray() noexcept { this->pool_ = globalObjectPool(); }
    BSoundObjArray(const BSoundObjArray& prototype) noexcept : BHeapArray<T>(heapView, prototype) {}
    BSoundObjArray& operator=(const BSoundObjArray&) = delete;
};
