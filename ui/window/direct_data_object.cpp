/*
 * Holds data for the clipboard and drags as a list of entries and shares it by reference counting
 * instead of copying. The constructor stores one memory block, setData adds or replaces entries,
 * and getData hands out stored handles together with an object to release. Requests are matched
 * through find, after which the callers compare the storage kind. The object deletes itself in
 * release, so it must be created with new.
 */
#include "ui/window/direct_data_object.h"

#include "ui/window/clipboard_format.h"

namespace QV::UIA::DETAIL {

namespace pw = platform::window;

DirectDataObject::DirectDataObject(const ClipBoardFormat& format)
{
    if (pw::HGlobal block = format.write()) {
        Entry entry;
        entry.format = {format.id(), nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL};
        // The entry now owns the block. The null release object is what later makes getData name
        // this object as the one to release.
        entry.medium = {pw::TYMED_HGLOBAL, block, nullptr};
        entries_.push_back(entry);
    }
}

DirectDataObject::~DirectDataObject()
{
    for (Entry& entry : entries_)
        pw::releaseStgMedium(entry.medium);
}

pw::HRESULT DirectDataObject::queryInterface(pw::InterfaceId id, void** out)
{
    return pw::answerInterface(static_cast<pw::DataObject*>(this), pw::InterfaceId::DataObject, id, out);
}

uint32_t DirectDataObject::addRef() { return ++references_; }

uint32_t DirectDataObject::release()
{
    // The count is kept in a local because the member is gone after the delete.
    const uint32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

DirectDataObject::Entry* DirectDataObject::find(const pw::FormatEtc& format)
{
    for (Entry& entry : entries_) {
        // The storage kind is left out on purpose of the match: setData replaces an entry whatever
        // its kind, while the readers test the kind themselves.
        if (entry.format.format == format.format && entry.format.aspect == format.aspect &&
            entry.format.lindex == format.lindex)
            return &entry;
    }
    return nullptr;
}

pw::HRESULT DirectDataObject::getData(const pw::FormatEtc& format, pw::StgMedium& medium)
{
    if (format.targetDevice)
        return pw::DV_E_FORMATETC;
    Entry* entry = find(format);
    // tymed is a bit mask, so one shared bit is enough: a request for memory block or stream is
    // met by an entry that holds a memory block.
    if (!entry || (entry->format.tymed & format.tymed) == 0)
        return pw::DV_E_FORMATETC;
    const pw::StgMedium& stored = entry->medium;
    medium.tymed = stored.tymed;
    medium.handle = stored.handle;
    const bool isInterface = stored.tymed == pw::TYMED_ISTREAM || stored.tymed == pw::TYMED_ISTORAGE;
    if (stored.releaseObject || isInterface) {
        // A stream or storage is itself counted, and releasing the caller's medium gives up one
        // reference to it, so one is added here. Otherwise the stored entry would lose its own.
        if (isInterface && stored.handle)
            static_cast<pw::Unknown*>(stored.handle)->addRef();
        medium.releaseObject = stored.releaseObject;
        if (medium.releaseObject)
            medium.releaseObject->addRef();
    } else {
        // The caller's release then gives back a reference instead of
        // freeing the block every holder shares.
        addRef();
        medium.releaseObject = this;
    }
    return pw::S_OK;
}

pw::HRESULT DirectDataObject::getDataHere(const pw::FormatEtc&, pw::StgMedium&) { return pw::DV_E_FORMATETC; }

pw::HRESULT DirectDataObject::queryGetData(const pw::FormatEtc& format)
{
    if (format.targetDevice)
        return pw::DV_E_DVTARGETDEVICE;
    const Entry* entry = find(format);
    if (!entry)
        return pw::DV_E_FORMATETC;
    if ((entry->format.tymed & format.tymed) == 0)
        return pw::DV_E_TYMED;
    return pw::S_OK;
}

pw::HRESULT DirectDataObject::getCanonicalFormatEtc(const pw::FormatEtc* in, pw::FormatEtc* out)
{
    return pw::sameFormatEtc(in, out);
}

pw::HRESULT DirectDataObject::setData(const pw::FormatEtc& format, pw::StgMedium& medium, bool takeOver)
{
    // Data is only accepted together with its ownership. The early returns come before anything is
    // stored, so the medium then stays with the caller.
    if (!takeOver)
        return pw::E_NOTIMPL;
    if (format.targetDevice)
        return pw::DV_E_DVTARGETDEVICE;
    Entry* entry = find(format);
    if (!entry) {
        // The new entry starts with an empty medium, so the release below suits new and replaced
        // entries alike. The pointer is taken after push_back, which may move the entries.
        entries_.push_back(Entry{format, {}});
        entry = &entries_.back();
    }
    pw::releaseStgMedium(entry->medium);
    entry->medium = medium;
    // The request may have named several kinds; the entry records the one it really holds, which
    // getData and queryGetData test.
    entry->format.tymed = medium.tymed;
    // A medium whose release object is this object would keep it alive for
    // ever: that reference is given back.
    if (medium.releaseObject && pw::identityOf(medium.releaseObject) == pw::identityOf(this)) {
        // Cleared before release, so the entry no longer names a reference that has been given up.
        // From then on the entry owns the handle directly, as the constructor's entry does.
        entry->medium.releaseObject = nullptr;
        release();
    }
    return pw::S_OK;
}

pw::HRESULT DirectDataObject::enumFormatEtc(uint32_t direction, std::vector<pw::FormatEtc>& formats)
{
    // Emptied before the checks, so a failing call leaves no old formats in the caller's list.
    formats.clear();
    if (direction != pw::DATADIR_GET || entries_.empty())
        return pw::E_NOTIMPL;
    for (const Entry& entry : entries_)
        formats.push_back(entry.format);
    return pw::S_OK;
}

pw::HRESULT DirectDataObject::dAdvise() { return pw::OLE_E_ADVISENOTSUPPORTED; }

pw::HRESULT DirectDataObject::dUnadvise() { return pw::OLE_E_ADVISENOTSUPPORTED; }

pw::HRESULT DirectDataObject::enumDAdvise() { return pw::OLE_E_ADVISENOTSUPPORTED; }

} // namespace QV::UIA::DETAIL
