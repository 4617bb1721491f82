/*
 * Turns clipboard content into global memory blocks and back, and moves those blocks through the
 * system clipboard. ClipBoard::setData wraps a format in a data object; getData fetches the
 * current object and lets readDataObjectFormat negotiate a global block, which the format's own
 * read then decodes. Raw formats share one read and write and supply only parse, fill and size,
 * while the file list uses the platform's drop-files helpers. The internal format carries
 * addresses rather than content, so its block is no use outside this process.
 */
#include "ui/window/clipboard_format.h"

#include "ui/window/direct_data_object.h"
#include "ui/window/window_platform.h"

#include "platform/window/clipboard.h"
#include "platform/window/drop_files.h"
#include "varave/gp/text_encoding.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

const uint16_t g_textFormat = pw::CF_UNICODETEXT;
const uint16_t g_fileListFormat = pw::CF_HDROP;

// The object whose address names the internal format.
const char g_internalFormatAnchor = 0;

struct InternalFormat {
    uint16_t id = 0;
    std::string name;
};

const InternalFormat& internalFormat()
{
    // A local static registers the format once, on first use, even when several threads arrive
    // together. Its id never moves afterwards, so internalFormatId can hand out the address.
    static const InternalFormat format = [] {
        // The address as 16 upper-case hexadecimal digits, formatted here:
        // the standard streams would write "0x" and lower case.
        char address[17];
        // The width of 16 pads with zeros: address 0x7FF6A0001000 becomes "00007FF6A0001000". The
        // 17th byte of the buffer holds the NUL.
        std::snprintf(address, sizeof address, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(&g_internalFormatAnchor));
        InternalFormat f;
        f.name = std::string("quorvane.application.internalclipboardformat.") + address;
        f.id = pw::registerClipboardFormat(f.name);
        pw::setClipboardFormatPrivate(f.id);
        return f;
    }();
    return format;
}

uint64_t load64(const uint8_t* p)
{
    uint64_t v = 0;
    // Starts at the highest byte, so p[0] ends up lowest whatever the machine's byte order: bytes
    // 01 02 followed by six zeros give 0x0201.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void store64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = uint8_t(v);
}

} // namespace

uint16_t registerClipboardFormat(const std::string& name)
{
    // The two built-in names map to the platform's standard formats and must not reach the name
    // table, which would give them ids of their own.
    if (name == "quorvane.unicodetext")
        return pw::CF_UNICODETEXT;
    if (name == "quorvane.filelist")
        return pw::CF_HDROP;
    return pw::registerClipboardFormat(name);
}

const uint16_t* internalFormatId() { return &internalFormat().id; }

const std::string& internalFormatName() { return internalFormat().name; }

int32_t registerInternalType(const std::string& name)
{
    static std::mutex lock;
    static std::map<std::string, int32_t> types;
    std::lock_guard guard(lock);
    // The size is read before the insertion, so the first name gets 16 and the second 17. For a
    // known name try_emplace changes nothing and the stored id is returned. Ids stay unique
    // because entries are never removed.
    auto [it, inserted] = types.try_emplace(name, kFirstInternalType + int32_t(types.size()));
    return it->second;
}

// --- Raw data -----------------------------------------------------------------------

bool RawDataClipBoardFormat::read(pw::HGlobal block)
{
    if (!block)
        return false;
    const uint8_t* bytes = pw::globalLock(block);
    parse(bytes, pw::globalSize(block));
    pw::globalUnlock(block);
    return true;
}

pw::HGlobal RawDataClipBoardFormat::write() const
{
    pw::HGlobal block = pw::globalAlloc(size(), false);
    // Without memory the null block is returned as it is, and fill never sees a null destination.
    if (block)
        fill(pw::globalLock(block));
    return block;
}

const uint16_t* TextClipBoardFormat::formatId() noexcept { return &g_textFormat; }

void TextClipBoardFormat::parse(const uint8_t* bytes, std::size_t size)
{
    text_.clear();
    // Rounds down, so an odd last byte is ignored: 7 bytes hold 3 units. Text that lacks a NUL
    // therefore ends at the block's end.
    const std::size_t units = size / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0)
            break;
        text_.push_back(unit);
    }
}

void TextClipBoardFormat::fill(uint8_t* destination) const
{
    const std::size_t total = size();
    // Zeroing the whole block first supplies the closing NUL. "ab" has size 6 and becomes 61 00 62
    // 00 00 00.
    std::memset(destination, 0, total);
    const std::size_t bytes = std::min(text_.size() * 2, total);
    for (std::size_t i = 0; i < bytes / 2; ++i) {
        destination[2 * i] = uint8_t(text_[i]);
        destination[2 * i + 1] = uint8_t(text_[i] >> 8);
    }
}

std::size_t TextClipBoardFormat::size() const { return (text_.size() + 1) * 2; }

void TextClipBoardFormat::setText(const std::string& utf8) { text_ = QV::GP::toWideString(utf8); }

std::string TextClipBoardFormat::getText() const { return QV::GP::toUTF8String(text_); }

// --- Internal ----------------------------------------------------------------------

void InternalClipBoardFormat::parse(const uint8_t* bytes, std::size_t size)
{
    if (size < 16) {
        // Both pointers are reset so that a short block does not leave those of an earlier read in
        // place.
        payload_ = nullptr;
        sourceWindow_ = nullptr;
        return;
    }
    payload_ = reinterpret_cast<InternalPayload*>(static_cast<uintptr_t>(load64(bytes)));
    sourceWindow_ = reinterpret_cast<WindowBase*>(static_cast<uintptr_t>(load64(bytes + 8)));
}

void InternalClipBoardFormat::fill(uint8_t* destination) const
{
    // Must match parse: payload at offset 0, window at offset 8, together the 16 bytes size()
    // promises.
    store64(destination, reinterpret_cast<uintptr_t>(payload_));
    store64(destination + 8, reinterpret_cast<uintptr_t>(sourceWindow_));
}

// --- File list ---------------------------------------------------------------------

namespace {

std::string withFolderSeparator(std::string path)
{
    if (path.empty() || path.back() == '/' || path.back() == '\\')
        return path;
    std::error_code error;
    // The overload with an error code does not throw, so a path that cannot be examined simply
    // stays as it is. The first character picks the separator: "/home/a" gains '/', while
    // "C:\data" gains '\'.
    if (std::filesystem::is_directory(path, error))
        path.push_back(path.front() == '/' ? '/' : '\\');
    return path;
}

} // namespace

const uint16_t* FileListClipBoardFormat::formatId() noexcept { return &g_fileListFormat; }

bool FileListClipBoardFormat::read(pw::HGlobal block)
{
    // Cleared before the block is examined, so a failed read leaves an empty list, not the old
    // one.
    files_.clear();
    const auto names = pw::readDropFiles(block);
    if (!names)
        return false;
    for (const std::string& name : *names) {
        QV::GP::FileName file(withFolderSeparator(name));
        // Runs after the separator has been added, so the type is detected on the final form of
        // the name.
        file.detectFileType();
        files_.push_back(std::move(file));
    }
    return true;
}

pw::HGlobal FileListClipBoardFormat::write() const
{
    std::vector<std::string> names;
    for (const QV::GP::FileName& file : files_)
        names.push_back(file.fullPath());
    return pw::makeDropFiles(names);
}

// --- Reading and the clipboard ------------------------------------------------------------

bool readDataObjectFormat(pw::DataObject* data, ClipBoardFormat& format)
{
    if (!data)
        return false;
    // Index -1 asks for the whole content, and the only medium accepted is a global block.
    const pw::FormatEtc request{format.id(), nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL};
    if (data->queryGetData(request) != pw::S_OK)
        return false;
    pw::StgMedium medium;
    if (!pw::succeeded(data->getData(request, medium)))
        return false;
    // The medium is checked again because the object fills it in itself. The format must finish
    // reading before the release below, which follows whether or not the read succeeded.
    const bool result = medium.tymed == pw::TYMED_HGLOBAL && format.read(medium.global());
    pw::releaseStgMedium(medium);
    return result;
}

namespace {

pw::ComPtr<pw::DataObject> clipboardContent()
{
    pw::Backend* backend = windowPlatform();
    pw::DataObject* data = nullptr;
    if (!backend || !pw::succeeded(backend->clipboard().getClipboard(&data)))
        return {};
    // Adopts the reference getClipboard handed over without adding another, so the pointer's
    // destructor releases it.
    return pw::ComPtr<pw::DataObject>::adopt(data);
}

} // namespace

bool ClipBoard::getData(ClipBoardFormat& format)
{
    const pw::ComPtr<pw::DataObject> data = clipboardContent();
    return data && readDataObjectFormat(data.get(), format);
}

bool ClipBoard::setData(const ClipBoardFormat& format)
{
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return false;
    const pw::ComPtr<pw::DataObject> data(new DETAIL::DirectDataObject(format));
    return pw::succeeded(backend->clipboard().setClipboard(data.get()));
}

bool ClipBoard::hasFormat(uint16_t formatId)
{
    const pw::ComPtr<pw::DataObject> data = clipboardContent();
    return data && data->queryGetData({formatId, nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL}) == pw::S_OK;
}

bool ClipBoard::flush()
{
    pw::Backend* backend = windowPlatform();
    // Compares with S_OK itself, so another success code such as S_FALSE still counts as not
    // flushed.
    return backend && backend->clipboard().flushClipboard() == pw::S_OK;
}

} // namespace QV::UIA
