#pragma once
// Data objects: how clipboard and drag data travel between the layer, the
// back ends and other programs.
//
// The shapes are those of the desktop object model the window layer was
// designed on: counted objects that answer for the interfaces they
// implement, result codes (HRESULT values, as constants), a format request
// (format id, target device, aspect, item index, medium types) and a storage
// medium that holds the data with an optional object to release it. A
// global memory block (HGLOBAL) is an owned byte block of fixed size.
//
// Threads: GUI thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::window {

// --- Result codes ---------------------------------------------------------------

using HRESULT = int32_t;

constexpr HRESULT hresult(uint32_t bits) noexcept { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = hresult(0x80040003);
inline constexpr HRESULT DV_E_FORMATETC = hresult(0x80040064);
inline constexpr HRESULT DV_E_DVTARGETDEVICE = hresult(0x80040065);
inline constexpr HRESULT DV_E_LINDEX = hresult(0x80040068);
inline constexpr HRESULT DV_E_TYMED = hresult(0x80040069);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = hresult(0x00040130);
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = hresult(0x800401D0);
inline constexpr HRESULT DRAGDROP_S_DROP = hresult(0x00040100);
inline constexpr HRESULT DRAGDROP_S_CANCEL = hresult(0x00040101);
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = hresult(0x00040102);

constexpr bool succeeded(HRESULT result) noexcept { return result >= 0; }

// --- Global memory blocks ---------------------------------------------------------

struct GlobalBlock;
using HGlobal = GlobalBlock*;

// A new block of `size` bytes (zeroed when asked); null when the memory
// cannot be had. The caller owns it until it hands it on.
HGlobal globalAlloc(std::size_t size, bool zeroInit);
// Frees a block; null is ignored.
void globalFree(HGlobal block) noexcept;
// The block's size in bytes (0 for null).
std::size_t globalSize(HGlobal block) noexcept;
// The block's bytes (null for null). Blocks never move, so unlocking has
// nothing to do; both calls are kept for the callers' shape.
uint8_t* globalLock(HGlobal block) noexcept;
inline void globalUnlock(HGlobal) noexcept {}

// --- Counted objects --------------------------------------------------------------

enum class InterfaceId { Unknown, DataObject, DropSource, DropTarget };

class Unknown {
public:
    // Answers this object as the asked interface (referenced) in `out`, or
    // E_NOINTERFACE with `out` null.
    virtual HRESULT queryInterface(InterfaceId id, void** out) = 0;
    virtual uint32_t addRef() = 0;
    // Releases a reference; the object may be gone afterwards.
    virtual uint32_t release() = 0;

protected:
    ~Unknown() = default;
};

// The queryInterface of an object with one interface of its own: for
// Unknown and `own` it answers `self` (referenced), for anything else
// E_NOINTERFACE with `out` null; E_POINTER without `out`.
HRESULT answerInterface(Unknown* self, InterfaceId own, InterfaceId asked, void** out);

// The object's identity (its Unknown), for comparisons; null for null.
// Takes and gives back a reference of its own.
Unknown* identityOf(Unknown* object);

// --- Format requests and storage media ----------------------------------------------

inline constexpr uint32_t DVASPECT_CONTENT = 1;
inline constexpr uint32_t TYMED_NULL = 0;
inline constexpr uint32_t TYMED_HGLOBAL = 1;
inline constexpr uint32_t TYMED_FILE = 2;
inline constexpr uint32_t TYMED_ISTREAM = 4;
inline constexpr uint32_t TYMED_ISTORAGE = 8;
inline constexpr uint32_t DATADIR_GET = 1;
inline constexpr uint32_t DATADIR_SET = 2;

// A target device description; data objects here answer none, so a request
// that names one is refused.
struct TargetDevice;

struct FormatEtc {
    uint16_t format = 0;
    TargetDevice* targetDevice = nullptr;
    uint32_t aspect = DVASPECT_CONTENT;
    int32_t lindex = -1;
    uint32_t tymed = TYMED_HGLOBAL; // the medium types asked for or held
};

struct StgMedium {
    uint32_t tymed = TYMED_NULL;
    // TYMED_HGLOBAL: an HGlobal; TYMED_ISTREAM, TYMED_ISTORAGE: an Unknown*.
    void* handle = nullptr;
    // Released instead of the data when set: the data belongs to it.
    Unknown* releaseObject = nullptr;

    HGlobal global() const noexcept { return tymed == TYMED_HGLOBAL ? static_cast<HGlobal>(handle) : nullptr; }
};

// Frees what a medium holds: releases its release object when it has one,
// else frees the block or releases the stream or storage. The medium is
// empty afterwards.
void releaseStgMedium(StgMedium& medium) noexcept;

// getCanonicalFormatEtc of data objects that hold every format as it is:
// DV_E_FORMATETC without a request; otherwise the output names no target
// device, and the answer is DATA_S_SAMEFORMATETC for lindex -1, else
// DV_E_LINDEX.
HRESULT sameFormatEtc(const FormatEtc* in, FormatEtc* out);

class DataObject : public Unknown {
public:
    virtual HRESULT getData(const FormatEtc& format, StgMedium& medium) = 0;
    virtual HRESULT getDataHere(const FormatEtc& format, StgMedium& medium) = 0;
    virtual HRESULT queryGetData(const FormatEtc& format) = 0;
    virtual HRESULT getCanonicalFormatEtc(const FormatEtc* in, FormatEtc* out) = 0;
    // With `takeOver` the object takes the medium over.
    virtual HRESULT setData(const FormatEtc& format, StgMedium& medium, bool takeOver) = 0;
    // The formats offered for `direction`, in place of an enumerator object.
    virtual HRESULT enumFormatEtc(uint32_t direction, std::vector<FormatEtc>& formats) = 0;
    virtual HRESULT dAdvise() = 0;
    virtual HRESULT dUnadvise() = 0;
    virtual HRESULT enumDAdvise() = 0;

protected:
    ~DataObject() = default;
};

// A counted reference that releases itself.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes over a reference the caller holds.
    static ComPtr adopt(T* object) noexcept
    {
        ComPtr p;
        p.object_ = object;
        return p;
    }
    // Takes a reference of its own.
    explicit ComPtr(T* object) noexcept : object_(object)
    {
        if (object_)
            object_->addRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr()
    {
        if (object_)
            object_->release();
    }
    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // Hands the reference to the caller.
    T* detach() noexcept
    {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

private:
    T* object_ = nullptr;
};

} // namespace platform::window
