#pragma once
// The program's data object: the entries (format request and the medium
// that holds the data) that the clipboard and drags hand around.
//
// Created with a reference count of 0 on one format; the caller takes the
// first reference, and the release that brings the count to 0 frees every
// entry's medium and the object. A medium handed out by getData shares the
// stored data: its release object is the stored one, or this object
// (referenced), so releasing it releases a reference and never frees the
// shared block.
//
// Threads: GUI thread.

#include "platform/window/data_object.h"

#include <vector>

namespace QV::UIA {

class ClipBoardFormat;

namespace DETAIL {

class DirectDataObject final : public platform::window::DataObject {
public:
    // Offers the format's block; a format with nothing to write gives an
    // object with no entries.
    explicit DirectDataObject(const ClipBoardFormat& format);

    platform::window::HRESULT queryInterface(platform::window::InterfaceId id, void** out) override;
    uint32_t addRef() override;
    uint32_t release() override;

    platform::window::HRESULT getData(const platform::window::FormatEtc& format,
                                      platform::window::StgMedium& medium) override;
    platform::window::HRESULT getDataHere(const platform::window::FormatEtc& format,
                                          platform::window::StgMedium& medium) override;
    platform::window::HRESULT queryGetData(const platform::window::FormatEtc& format) override;
    platform::window::HRESULT getCanonicalFormatEtc(const platform::window::FormatEtc* in,
                                                    platform::window::FormatEtc* out) override;
    platform::window::HRESULT setData(const platform::window::FormatEtc& format,
                                      platform::window::StgMedium& medium, bool takeOver) override;
    platform::window::HRESULT enumFormatEtc(uint32_t direction,
                                            std::vector<platform::window::FormatEtc>& formats) override;
    platform::window::HRESULT dAdvise() override;
    platform::window::HRESULT dUnadvise() override;
    platform::window::HRESULT enumDAdvise() override;

    uint32_t referenceCount() const noexcept { return references_; }
    std::size_t entryCount() const noexcept { return entries_.size(); }

private:
    struct Entry {
        platform::window::FormatEtc format;
        platform::window::StgMedium medium;
    };

    ~DirectDataObject();
    Entry* find(const platform::window::FormatEtc& format);

    std::vector<Entry> entries_;
    uint32_t references_ = 0;
};

} // namespace DETAIL
} // namespace QV::UIA
