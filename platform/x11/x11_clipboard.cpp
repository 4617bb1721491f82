// The X11 back end's clipboard: the CLIPBOARD selection, and the selection
// transfers that drags from other programs use too.
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection.h"

#include "platform/window/clipboard.h"
#include "platform/window/drop_files.h"
#include "varave/gp/file_url.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstring>

namespace platform::x11 {

namespace {

// The limit applies to each single wait, not to a whole transfer: the wait for the owner's answer
// gets two seconds, and in an INCR transfer the wait for each piece gets two seconds again.
constexpr int64_t kTransferTimeoutMicros = 2'000'000;

// The None atom gives an empty string without asking the server, because XGetAtomName on it would
// raise a BadAtom error. The name is copied so that Xlib's buffer can be freed here.
std::string atomName(Display* display, Atom atom)
{
    char* name = atom ? XGetAtomName(display, atom) : nullptr;
    std::string text = name ? name : "";
    if (name)
        XFree(name);
    return text;
}

// Reads a property whole (and deletes it when asked). Format-32 items come
// back as the longs Xlib hands out.
bool readProperty(Display* display, XWindow window, Atom property, bool remove, Atom& type, int& format,
                  std::string& bytes)
{
    // One round reads at most 1 << 20 units of 4 bytes, that is 4 MiB. A 5 MiB property of format
    // 8 takes two: the first returns 4194304 items and moves the offset by 4194304 * 8 / 32 =
    // 1048576 units, the second returns the last 1 MiB and leaves nothing after it.
    bytes.clear();
    long offset = 0;
    for (;;) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, offset, 1 << 20, False, AnyPropertyType, &actualType,
                               &actualFormat, &items, &after, &data) != Success)
            return false;
        type = actualType;
        format = actualFormat;
        // The size in memory differs from the size in the property: where long has 8 bytes, three
        // atoms fill 24 bytes of the buffer but move the offset by only 3 units.
        const std::size_t unit = actualFormat == 32 ? sizeof(long) : std::size_t(actualFormat / 8);
        if (data) {
            bytes.append(reinterpret_cast<const char*>(data), items * unit);
            XFree(data);
        }
        if (after == 0 || items == 0)
            break;
        // Offsets count 32-bit units of the property's own data.
        offset += long(items * std::size_t(actualFormat) / 32);
    }
    // Deleting waits until the last round, since the later rounds still read from the same
    // property. For an INCR transfer the deletion is also the signal that asks the owner for the
    // next piece.
    if (remove)
        XDeleteProperty(display, window, property);
    // A missing property has the type None. One that exists but is empty still has a type and
    // returns true with no bytes, which is how convertSelection tells the end of an INCR transfer
    // from a failure.
    return type != None;
}

} // namespace

// --- Formats and targets ----------------------------------------------------------------

std::vector<Atom> targetsOfFormat(const X11Backend::Connection& c, uint16_t format)
{
    // The order is the order of preference: fetch asks for the targets one after the other and
    // stops at the first that gives a block.
    if (format == pw::CF_UNICODETEXT)
        return {c.atoms.utf8String, c.atoms.textPlainUtf8};
    if (format == pw::CF_HDROP)
        return {c.atoms.uriList};
    // Of the predefined formats only the two above have targets. An empty list keeps a format off
    // the clipboard in both directions: serveSelection does not announce it and fetch asks nobody
    // for it.
    if (format < pw::kFirstRegisteredFormat || pw::isClipboardFormatPrivate(format))
        return {};
    const std::string name = pw::clipboardFormatName(format);
    if (name.empty())
        return {};
    // False makes the server create the atom if no program has used the name yet, so a registered
    // format gets a target even before another program knows it.
    return {XInternAtom(c.display, name.c_str(), False)};
}

// The reverse of targetsOfFormat, with 0 for a target that has no format here. Both text atoms
// lead to the same format, so callers that list formats must expect duplicates. The private check
// is repeated on this side so that a request naming a private format directly is refused too.
uint16_t formatOfTarget(const X11Backend::Connection& c, Atom target)
{
    if (target == c.atoms.utf8String || target == c.atoms.textPlainUtf8)
        return pw::CF_UNICODETEXT;
    if (target == c.atoms.uriList)
        return pw::CF_HDROP;
    const uint16_t format = pw::findClipboardFormat(atomName(c.display, target));
    return format == 0 || pw::isClipboardFormatPrivate(format) ? 0 : format;
}

// Turns a block into the bytes sent for a target, and returns false when the block cannot be
// locked or does not fit the target. The caller keeps the block.
bool encodeForTarget(const X11Backend::Connection& c, uint16_t format, Atom target, pw::HGlobal block,
                     std::string& bytes)
{
    const uint8_t* data = pw::globalLock(block);
    const std::size_t size = pw::globalSize(block);
    if (!data)
        return false;
    if (format == pw::CF_UNICODETEXT) {
        std::u16string text;
        // Units are read low byte first and the text ends at the first zero unit or at the end of
        // the block, so a block without a terminator is not overrun and an odd last byte is
        // ignored. The bytes AC 20 00 00 give the one unit 0x20AC, the euro sign, which becomes E2
        // 82 AC in UTF-8.
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
            if (unit == 0)
                break;
            text.push_back(unit);
        }
        bytes = QV::GP::toUTF8String(text);
        return true;
    }
    if (format == pw::CF_HDROP) {
        if (target != c.atoms.uriList)
            return false;
        const auto names = pw::readDropFiles(block);
        if (!names)
            return false;
        bytes.clear();
        // A name that cannot be written as a URL is left out and the others are still sent. If
        // none can be converted the result is an empty list, not a failure. Each URL ends with CR
        // LF, as text/uri-list requires.
        for (const std::string& name : *names) {
            std::string url;
            if (QV::GP::urlFromPath(name, url) != QV::GP::UrlResult::kOk)
                continue;
            bytes += url;
            bytes += "\r\n";
        }
        return true;
    }
    // Registered formats travel unchanged and at the full size of the block, including whatever
    // the block holds after the caller's data.
    bytes.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

// The counterpart of encodeForTarget for data received. It returns a new block that the caller
// must free, or null when the bytes hold nothing usable; fetch hands the block to its cache.
pw::HGlobal decodeFromTarget(const X11Backend::Connection& c, uint16_t format, Atom target, const std::string& bytes)
{
    if (format == pw::CF_UNICODETEXT) {
        const std::u16string text = QV::GP::toWideString(bytes);
        // One unit more than the text is allocated for the terminator. The loop below never writes
        // it, so it depends on the true passed here.
        pw::HGlobal block = pw::globalAlloc((text.size() + 1) * 2, true);
        uint8_t* data = pw::globalLock(block);
        for (std::size_t i = 0; data && i < text.size(); ++i) {
            data[2 * i] = uint8_t(text[i]);
            data[2 * i + 1] = uint8_t(text[i] >> 8);
        }
        return block;
    }
    if (format == pw::CF_HDROP) {
        if (target != c.atoms.uriList)
            return nullptr;
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos)
                end = bytes.size();
            std::string line = bytes.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string path;
            // Comments, other schemes and URLs that name no path are left out.
            if (!line.empty() && line[0] != '#' && QV::GP::pathFromUrl(line, path))
                names.push_back(path);
        }
        // A list without a single usable path counts as no data, so that a drop or paste does not
        // deliver an empty file list.
        return names.empty() ? nullptr : pw::makeDropFiles(names);
    }
    pw::HGlobal block = pw::globalAlloc(bytes.size(), false);
    if (uint8_t* data = pw::globalLock(block))
        std::memcpy(data, bytes.data(), bytes.size());
    return block;
}

// --- Selection transfers ------------------------------------------------------------------

namespace {

// Drops the property notifications of the transfer property still queued
// from earlier transfers, so that none is taken for a new piece.
void dropStaleNotifications(X11Backend::Connection& c)
{
    struct Target {
        XWindow window;
        Atom property;
    } target{c.selectionWindow, c.atoms.selectionProperty};
    // XCheckIfEvent takes a plain function, so the lambda captures nothing and gets the window and
    // property through the argument. Only matching events leave the queue; the rest keep their
    // order for the normal event loop.
    auto stale = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const auto* t = reinterpret_cast<const Target*>(arg);
        return e->type == PropertyNotify && e->xproperty.window == t->window && e->xproperty.atom == t->property;
    };
    XEvent event;
    while (XCheckIfEvent(c.display, &event, stale, reinterpret_cast<XPointer>(&target))) {
    }
}

} // namespace

// Asks the owner of a selection for one target and waits for the bytes. Events that arrive
// meanwhile can be handled through `serve`. All transfers share one window and one property, so
// `serve` must not start another transfer: it would delete or replace the value this one is
// waiting for.
bool convertSelection(X11Backend::Connection& c, Atom selection, Atom target, Time time, std::string& bytes,
                      Atom* type, const std::function<void(XEvent&)>& serve)
{
    const XWindow window = c.selectionWindow;
    const Atom property = c.atoms.selectionProperty;
    // A value left by an earlier transfer, for example one that timed out, must not be read as the
    // new answer. Deleting it can itself cause a notification, so the XSync brings that into the
    // queue before the stale ones are dropped, and only then is the request sent.
    XDeleteProperty(c.display, window, property);
    XSync(c.display, False);
    dropStaleNotifications(c);
    XConvertSelection(c.display, selection, target, property, window, time);
    XEvent event;
    const bool answered = c.waitForEvent(
        event,
        [window, selection](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.selection == selection;
        },
        kTransferTimeoutMicros, serve);
    // An answer whose property is None is the owner's refusal, or the server's when nobody owns
    // the selection.
    if (!answered || event.xselection.property == None)
        return false;
    Atom actualType = None;
    int format = 0;
    // The notifications of the owner's first value come before its answer:
    // they are dropped before the property is read, so every later one is a
    // new piece.
    XSync(c.display, False);
    dropStaleNotifications(c);
    // Reading with removal does two jobs: it frees the property for the next transfer, and for an
    // INCR answer it tells the owner to begin sending.
    if (!readProperty(c.display, window, property, true, actualType, format, bytes))
        return false;
    if (actualType == c.atoms.incr) {
        // The owner sends the data in pieces, each a new value of the
        // property, and ends with an empty one.
        bytes.clear();
        for (;;) {
            const bool arrived = c.waitForEvent(
                event,
                [window, property](const XEvent& e) {
                    // Our own deletions of the property raise notifications as well. Requiring
                    // PropertyNewValue skips those, so a wait ends only when the owner has written
                    // something.
                    return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                           e.xproperty.state == PropertyNewValue;
                },
                kTransferTimeoutMicros, serve);
            if (!arrived)
                return false;
            std::string piece;
            if (!readProperty(c.display, window, property, true, actualType, format, piece))
                return false;
            // Pieces of 4096, 4096, 100 and 0 bytes give 8292 bytes; the empty one ends the loop
            // after it has been read and deleted like the others. A timeout before it fails the
            // whole transfer, so a truncated value is never reported as complete.
            if (piece.empty())
                break;
            bytes += piece;
        }
    }
    // After an INCR transfer this is the type of the last piece, since each read overwrites the
    // INCR type that announced it.
    if (type)
        *type = actualType;
    return true;
}

// --- The data object over a selection ---------------------------------------------------------

X11Backend::SelectionDataObject::SelectionDataObject(X11Backend& backend, unsigned long selection,
                                                     unsigned long time, std::vector<unsigned long> offered)
    : backend_(backend), selection_(selection), time_(time), offered_(std::move(offered))
{
}

// The cache owns the fetched blocks. A medium filled by getData holds a reference to this object,
// so the blocks outlive the media that point at them.
X11Backend::SelectionDataObject::~SelectionDataObject()
{
    for (auto& [format, block] : cache_)
        pw::globalFree(block);
}

pw::HRESULT X11Backend::SelectionDataObject::queryInterface(pw::InterfaceId id, void** out)
{
    return pw::answerInterface(static_cast<pw::DataObject*>(this), pw::InterfaceId::DataObject, id, out);
}

uint32_t X11Backend::SelectionDataObject::addRef() { return ++references_; }

uint32_t X11Backend::SelectionDataObject::release()
{
    // The count is copied first, because the member no longer exists after the delete.
    const uint32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// Gets a format's block from the cache or by a transfer from the selection's owner. The block
// stays the object's property and callers must not free it.
pw::HGlobal X11Backend::SelectionDataObject::fetch(uint16_t format)
{
    if (auto it = cache_.find(format); it != cache_.end())
        return it->second;
    pw::HGlobal block = nullptr;
    if (backend_.connection_) {
        Connection& c = *backend_.connection_;
        for (Atom target : targetsOfFormat(c, format)) {
            // An empty offered list means that the owner's targets are not known, so each target
            // of the format is tried. With a known list, a target missing from it is skipped
            // without the cost of a request.
            if (!offered_.empty() && std::find(offered_.begin(), offered_.end(), target) == offered_.end())
                continue;
            std::string bytes;
            if (convertSelection(c, selection_, target, time_, bytes, nullptr,
                                 [this](XEvent& e) { backend_.handleServiceEvent(&e); })) {
                block = decodeFromTarget(c, format, target, bytes);
                if (block)
                    break;
            }
        }
    }
    // Failures are cached as null too. A format that was refused or timed out is not asked for
    // again by this object, which spares a caller that probes repeatedly another wait, but a new
    // object is needed to try again.
    cache_[format] = block;
    return block;
}

pw::HRESULT X11Backend::SelectionDataObject::getData(const pw::FormatEtc& format, pw::StgMedium& medium)
{
    // Only whole content (index -1) in a global memory block is available. The tymed test is a
    // mask, so a caller that accepts several media is served as long as memory is among them.
    if (format.targetDevice || format.aspect != pw::DVASPECT_CONTENT || format.lindex != -1 ||
        !(format.tymed & pw::TYMED_HGLOBAL))
        return pw::DV_E_FORMATETC;
    pw::HGlobal block = fetch(format.format);
    if (!block)
        return pw::DV_E_FORMATETC;
    // The block stays in the cache; the caller's release gives back a
    // reference.
    addRef();
    // Naming this object as the medium's owner makes its release drop the reference taken above
    // instead of freeing the cached block.
    medium = {pw::TYMED_HGLOBAL, block, this};
    return pw::S_OK;
}

pw::HRESULT X11Backend::SelectionDataObject::getDataHere(const pw::FormatEtc&, pw::StgMedium&)
{
    return pw::DV_E_FORMATETC;
}

pw::HRESULT X11Backend::SelectionDataObject::queryGetData(const pw::FormatEtc& format)
{
    // The tests run from the request's form to its content, so a malformed request gets its
    // specific error without any transfer.
    if (format.targetDevice)
        return pw::DV_E_DVTARGETDEVICE;
    if (format.aspect != pw::DVASPECT_CONTENT || format.lindex != -1)
        return pw::DV_E_FORMATETC;
    if (!(format.tymed & pw::TYMED_HGLOBAL))
        return pw::DV_E_TYMED;
    // Asking another program costs one transfer: the answer is kept for
    // getData, so a one-shot owner can be read.
    return fetch(format.format) ? pw::S_OK : pw::DV_E_FORMATETC;
}

pw::HRESULT X11Backend::SelectionDataObject::getCanonicalFormatEtc(const pw::FormatEtc* in, pw::FormatEtc* out)
{
    return pw::sameFormatEtc(in, out);
}

pw::HRESULT X11Backend::SelectionDataObject::setData(const pw::FormatEtc&, pw::StgMedium&, bool)
{
    return pw::E_NOTIMPL;
}

pw::HRESULT X11Backend::SelectionDataObject::enumFormatEtc(uint32_t direction, std::vector<pw::FormatEtc>& formats)
{
    formats.clear();
    if (direction != pw::DATADIR_GET || !backend_.connection_)
        return pw::E_NOTIMPL;
    Connection& c = *backend_.connection_;
    // Targets given at construction are used as they are; otherwise the owner is asked for its
    // TARGETS list on each call, as the answer is not stored.
    std::vector<unsigned long> targets = offered_;
    if (targets.empty()) {
        std::string bytes;
        if (convertSelection(c, selection_, c.atoms.targets, time_, bytes, nullptr,
                             [this](XEvent& e) { backend_.handleServiceEvent(&e); })) {
            // readProperty keeps format-32 items as longs, so the bytes are read back as longs: 24
            // bytes are three atoms where long has 8 bytes.
            const auto* atoms = reinterpret_cast<const long*>(bytes.data());
            targets.assign(atoms, atoms + bytes.size() / sizeof(long));
        }
    }
    for (unsigned long target : targets) {
        const uint16_t format = formatOfTarget(c, Atom(target));
        // Several targets can mean one format, as the two text atoms do; the format is listed
        // once, at the place of the first.
        if (format && std::none_of(formats.begin(), formats.end(), [format](auto& f) { return f.format == format; }))
            formats.push_back({format, nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL});
    }
    return formats.empty() ? pw::E_NOTIMPL : pw::S_OK;
}

pw::HRESULT X11Backend::SelectionDataObject::dAdvise() { return pw::OLE_E_ADVISENOTSUPPORTED; }

pw::HRESULT X11Backend::SelectionDataObject::dUnadvise() { return pw::OLE_E_ADVISENOTSUPPORTED; }

pw::HRESULT X11Backend::SelectionDataObject::enumDAdvise() { return pw::OLE_E_ADVISENOTSUPPORTED; }

// --- Serving our selections ------------------------------------------------------------------

void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request, Atom property)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = property;
    // With an empty event mask the server delivers the event to the client that created the
    // requesting window. The copied selection, target and time let that client match the answer to
    // its request.
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// Writes the requested data into the requestor's property, then sends the answer. Each path ends
// in an answer, with None as the refusal, because a requestor left without one would wait until
// its own timeout.
void X11Backend::serveSelection(void* requestEvent)
{
    auto& request = *static_cast<XSelectionRequestEvent*>(requestEvent);
    Connection& c = *connection_;
    Atom answered = None;
    pw::DataObject* data = nullptr;
    // The clipboard is served only while we are its owner. The drag selection has data only while
    // dragSourceData returns some, and any other selection is refused.
    if (request.selection == c.atoms.clipboard && c.clipboard.owner)
        data = c.clipboard.owned.get();
    else if (request.selection == c.atoms.xdndSelection)
        data = dragSourceData();
    // Older clients name no property: the target then serves as one.
    const Atom property = request.property != None ? request.property : request.target;
    // Larger data would need an incremental transfer; the request is
    // refused instead.
    const std::size_t limit = std::size_t(XExtendedMaxRequestSize(c.display) ? XExtendedMaxRequestSize(c.display)
                                                                                 : XMaxRequestSize(c.display)) *
                                  4 -
                              256;
    if (data) {
        if (request.target == c.atoms.targets) {
            // Xlib expects format-32 data as an array of longs whatever their size, so the atoms
            // are collected as longs and not as 32-bit integers.
            std::vector<long> targets{long(c.atoms.targets), long(c.atoms.timestamp)};
            std::vector<pw::FormatEtc> formats;
            data->enumFormatEtc(pw::DATADIR_GET, formats);
            for (const pw::FormatEtc& format : formats) {
                for (Atom target : targetsOfFormat(c, format.format))
                    targets.push_back(long(target));
            }
            XChangeProperty(c.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()), int(targets.size()));
            answered = property;
        } else if (request.target == c.atoms.timestamp) {
            const long time = long(request.time);
            XChangeProperty(c.display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            answered = property;
        } else if (const uint16_t format = formatOfTarget(c, request.target)) {
            pw::StgMedium medium;
            const pw::FormatEtc asked{format, nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL};
            std::string bytes;
            // The size is checked last, once the encoded length is known. When a test fails
            // nothing is written and `answered` stays None.
            if (pw::succeeded(data->getData(asked, medium)) && medium.tymed == pw::TYMED_HGLOBAL &&
                encodeForTarget(c, format, request.target, medium.global(), bytes) && bytes.size() <= limit) {
                XChangeProperty(c.display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                answered = property;
            }
            pw::releaseStgMedium(medium);
        }
    }
    // The answer goes out after the property is written, since the requestor reads the property as
    // soon as it arrives. The flush sends both now instead of leaving them in Xlib's buffer.
    answerSelectionRequest(c.display, request, answered);
    XFlush(c.display);
}

// Called for events during a selection transfer as well, so that other programs, and this one when
// it reads its own selection, still get answers while a wait is running.
bool X11Backend::handleServiceEvent(void* eventPointer)
{
    auto& event = *static_cast<XEvent*>(eventPointer);
    if (!connection_)
        return false;
    Connection& c = *connection_;
    switch (event.type) {
    case SelectionRequest:
        serveSelection(&event.xselectionrequest);
        return true;
    case SelectionClear:
        if (event.xselectionclear.selection == c.atoms.clipboard) {
            // Another program took the clipboard.
            c.clipboard.owner = false;
            c.clipboard.owned = {};
        }
        // The loss of another selection is also taken as handled, but leaves the clipboard's state
        // alone.
        return true;
    case ClientMessage:
        return handleForeignDrag(&event.xclient);
    default:
        return false;
    }
}

pw::HRESULT X11Backend::setClipboard(pw::DataObject* object)
{
    if (!connection_)
        return pw::CLIPBRD_E_CANT_OPEN;
    Connection& c = *connection_;
    // A null object empties the clipboard, but gives up the selection only if it is ours, so
    // another program's clipboard stays as it is.
    if (!object) {
        if (c.clipboard.owner)
            XSetSelectionOwner(c.display, c.atoms.clipboard, None, CurrentTime);
        c.clipboard.owner = false;
        c.clipboard.owned = {};
        return pw::S_OK;
    }
    c.clipboard.owned = pw::ComPtr<pw::DataObject>(object);
    XSetSelectionOwner(c.display, c.atoms.clipboard, c.selectionWindow, c.serverTime());
    // XSetSelectionOwner reports no result, and the server ignores a request whose time is older
    // than the last change of owner. Only asking for the owner shows whether it worked. On failure
    // the object is dropped, and the one held before is gone as well.
    c.clipboard.owner = XGetSelectionOwner(c.display, c.atoms.clipboard) == c.selectionWindow;
    if (!c.clipboard.owner) {
        c.clipboard.owned = {};
        return pw::CLIPBRD_E_CANT_OPEN;
    }
    return pw::S_OK;
}

pw::HRESULT X11Backend::getClipboard(pw::DataObject** object)
{
    if (!object)
        return pw::E_POINTER;
    *object = nullptr;
    if (!connection_)
        return pw::CLIPBRD_E_CANT_OPEN;
    Connection& c = *connection_;
    // Our own object is returned directly, without a transfer. The server is asked as well,
    // because another program may have taken the selection while its SelectionClear is still
    // waiting in the queue.
    if (c.clipboard.owner && c.clipboard.owned &&
        XGetSelectionOwner(c.display, c.atoms.clipboard) == c.selectionWindow) {
        *object = c.clipboard.owned.get();
        (*object)->addRef();
        return pw::S_OK;
    }
    // Nothing is transferred yet, and the empty list makes the object ask for targets later. The
    // call therefore succeeds even when nobody owns the clipboard; the object then offers no
    // formats.
    auto* data = new SelectionDataObject(*this, c.atoms.clipboard, CurrentTime, {});
    data->addRef();
    *object = data;
    return pw::S_OK;
}

pw::HRESULT X11Backend::flushClipboard()
{
    if (!connection_ || !connection_->clipboard.owner)
        return pw::S_FALSE;
    Connection& c = *connection_;
    // Without a clipboard manager nothing can outlive this program, so S_FALSE is returned at
    // once.
    if (XGetSelectionOwner(c.display, c.atoms.clipboardManager) == None)
        return pw::S_FALSE;
    std::string bytes;
    Atom type = None;
    // The manager fetches our data by requests of its own before it answers. They must be served
    // during this wait: otherwise both sides would wait for each other until the timeout. The
    // returned bytes are not used, only whether an answer came.
    const bool saved = convertSelection(c, c.atoms.clipboardManager, c.atoms.saveTargets, c.serverTime(), bytes,
                                        &type, [this](XEvent& e) { handleServiceEvent(&e); });
    return saved ? pw::S_OK : pw::S_FALSE;
}

} // namespace platform::x11
