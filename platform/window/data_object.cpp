/*
 * Implements the memory blocks and the reference handling behind clipboard and drag data. A medium
 * carries either a block or a counted object, and releaseStgMedium picks the matching way to give
 * it up. The object helpers work purely through queryInterface, addRef and release, so they need
 * no knowledge of the concrete class.
 */
#include "platform/window/data_object.h"

#include <cstring>
#include <new>

namespace platform::window {

struct GlobalBlock {
    std::size_t size = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

HGlobal globalAlloc(std::size_t size, bool zeroInit)
{
    auto* block = new (std::nothrow) GlobalBlock;
    if (!block)
        return nullptr;
    // One byte at least, so every block has an address to lock.
    block->bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!block->bytes) {
        delete block;
        return nullptr;
    }
    // Keeps the requested size: a zero-byte block reports 0 although one byte is allocated behind
    // it.
    block->size = size;
    if (zeroInit)
        std::memset(block->bytes.get(), 0, size);
    return block;
}

void globalFree(HGlobal block) noexcept { delete block; }

std::size_t globalSize(HGlobal block) noexcept { return block ? block->size : 0; }

uint8_t* globalLock(HGlobal block) noexcept { return block ? block->bytes.get() : nullptr; }

HRESULT answerInterface(Unknown* self, InterfaceId own, InterfaceId asked, void** out)
{
    if (!out)
        return E_POINTER;
    if (asked == InterfaceId::Unknown || asked == own) {
        // The reference is taken for the caller, who must release what it gets in out.
        self->addRef();
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT sameFormatEtc(const FormatEtc* in, FormatEtc* out)
{
    if (!in)
        return DV_E_FORMATETC;
    if (out)
        out->targetDevice = nullptr;
    return in->lindex == -1 ? DATA_S_SAMEFORMATETC : DV_E_LINDEX;
}

// The returned pointer is borrowed, so it stays usable only while someone else holds the object.
// An object that does not answer for Unknown stands for itself.
Unknown* identityOf(Unknown* object)
{
    if (!object)
        return nullptr;
    void* identity = nullptr;
    if (!succeeded(object->queryInterface(InterfaceId::Unknown, &identity)) || !identity)
        return object;
    auto* unknown = static_cast<Unknown*>(identity);
    unknown->release();
    return unknown;
}

void releaseStgMedium(StgMedium& medium) noexcept
{
    // A release object wins over the medium type: the handle is then left untouched, since freeing
    // it as well would release the data twice.
    if (medium.releaseObject) {
        medium.releaseObject->release();
    } else if (medium.tymed == TYMED_HGLOBAL) {
        globalFree(static_cast<HGlobal>(medium.handle));
    } else if ((medium.tymed == TYMED_ISTREAM || medium.tymed == TYMED_ISTORAGE) && medium.handle) {
        static_cast<Unknown*>(medium.handle)->release();
    }
    // Clearing the fields makes a second call on the same medium do nothing.
    medium = StgMedium{};
}

} // namespace platform::window
