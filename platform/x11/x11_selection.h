#pragma once
// Selection transfers of the X11 back end, and the data object that reads
// another program's selection (the clipboard, or the data of a drag).
// Private to the back end's sources.

#include "platform/x11/x11_connection.h"

#include <map>
#include <vector>

namespace platform::x11 {

// Asks the owner of `selection` for `target` and waits (2 s of the
// injectable clock for the answer and for each piece of an incremental
// transfer) while `serve` handles the services' events that arrive. The
// bytes as the property held them; false when the owner refused, did not
// answer, or there is none.
bool convertSelection(X11Backend::Connection& c, Atom selection, Atom target, Time time, std::string& bytes,
                      Atom* type, const std::function<void(XEvent&)>& serve);

// Reads each format once, when it is first asked for, and keeps the block:
// a query costs one transfer and getData none. `offered` limits the targets
// asked for (the type list of a drag); empty means "ask".
class X11Backend::SelectionDataObject final : public pw::DataObject {
public:
    SelectionDataObject(X11Backend& backend, unsigned long selection, unsigned long time,
                        std::vector<unsigned long> offered);

    pw::HRESULT queryInterface(pw::InterfaceId id, void** out) override;
    uint32_t addRef() override;
    uint32_t release() override;
    pw::HRESULT getData(const pw::FormatEtc& format, pw::StgMedium& medium) override;
    pw::HRESULT getDataHere(const pw::FormatEtc& format, pw::StgMedium& medium) override;
    pw::HRESULT queryGetData(const pw::FormatEtc& format) override;
    pw::HRESULT getCanonicalFormatEtc(const pw::FormatEtc* in, pw::FormatEtc* out) override;
    pw::HRESULT setData(const pw::FormatEtc& format, pw::StgMedium& medium, bool takeOver) override;
    pw::HRESULT enumFormatEtc(uint32_t direction, std::vector<pw::FormatEtc>& formats) override;
    pw::HRESULT dAdvise() override;
    pw::HRESULT dUnadvise() override;
    pw::HRESULT enumDAdvise() override;

private:
    ~SelectionDataObject();
    pw::HGlobal fetch(uint16_t format);

    X11Backend& backend_;
    unsigned long selection_;
    unsigned long time_;
    std::vector<unsigned long> offered_;
    std::map<uint16_t, pw::HGlobal> cache_;
    uint32_t references_ = 0;
};

} // namespace platform::x11
