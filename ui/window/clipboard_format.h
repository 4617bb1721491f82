#pragma once
// Clipboard formats: what the program copies to the clipboard or drags.
//
// A format object knows its 16-bit format id (kept in a process-wide cell)
// and turns its content into a global memory block and back:
// - text (id 13, "quorvane.unicodetext"): UTF-16 units and one NUL unit;
// - file list (id 15, "quorvane.filelist"): the drop-files block, a 20-byte
//   header (offset of the names 20, point (0, 0), not client, wide) and the
//   UTF-16 names, each NUL-terminated, with one more NUL at the end;
// - the application-internal format: two little-endian 64-bit words, the
//   address of a payload (an InternalPayload of this process) and the
//   address of the window that started the drag. It is registered under a
//   name that holds the address of an object of this layer, so only the
//   same program image at the same address shares it; back ends never
//   offer it to, or take it from, another program.
// Other formats register their names ("quorvane." and the data's name)
// with registerClipboardFormat.
//
// Threads: the id cells, registerClipboardFormat and registerInternalType
// from any thread; format objects belong to their callers; the clipboard on
// the GUI thread.

#include "platform/window/data_object.h"

#include "varave/gp/file_name.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QV::UIA {

class WindowBase;

// The id of a format name: "quorvane.unicodetext" 13, "quorvane.filelist"
// 15, any other name from the back end's name table.
uint16_t registerClipboardFormat(const std::string& name);
// The cell of the application-internal format, registered on first use.
const uint16_t* internalFormatId();
// The name the internal format was registered under.
const std::string& internalFormatName();

// The type id of an internal payload type: the same id for the same name,
// new names the next id from kFirstInternalType on.
inline constexpr int32_t kFirstInternalType = 16;
int32_t registerInternalType(const std::string& name);

// The base of the payloads of internal drags: its first field after the
// vtable pointer (the third 32-bit word of the object) is the type id.
class InternalPayload {
public:
    explicit InternalPayload(int32_t typeId) noexcept : typeId_(typeId) {}
    virtual ~InternalPayload() = default;
    int32_t typeId() const noexcept { return typeId_; }

private:
    int32_t typeId_;
};

class ClipBoardFormat {
public:
    explicit ClipBoardFormat(const uint16_t* idCell) noexcept : idCell_(idCell) {}
    virtual ~ClipBoardFormat() = default;
    // Takes the content from a block; false when it cannot.
    virtual bool read(platform::window::HGlobal block) = 0;
    // A new block with the content, owned by the caller; null when there is
    // nothing to write or no memory.
    virtual platform::window::HGlobal write() const = 0;

    uint16_t id() const noexcept { return idCell_ ? *idCell_ : 0; }
    const uint16_t* idCell() const noexcept { return idCell_; }

private:
    const uint16_t* idCell_;
};

// A format whose block is its bytes as they are.
class RawDataClipBoardFormat : public ClipBoardFormat {
public:
    using ClipBoardFormat::ClipBoardFormat;
    // Hands the block's bytes to parse; false only without a block.
    bool read(platform::window::HGlobal block) override;
    // A block of size() bytes that fill writes.
    platform::window::HGlobal write() const override;
    virtual void parse(const uint8_t* bytes, std::size_t size) = 0;
    virtual void fill(uint8_t* destination) const = 0;
    virtual std::size_t size() const = 0;
};

class TextClipBoardFormat : public RawDataClipBoardFormat {
public:
    TextClipBoardFormat() noexcept : RawDataClipBoardFormat(formatId()) {}
    // The text format's cell (13).
    static const uint16_t* formatId() noexcept;

    // The units up to the first NUL within size / 2 units.
    void parse(const uint8_t* bytes, std::size_t size) override;
    void fill(uint8_t* destination) const override;
    // (length + 1) * 2.
    std::size_t size() const override;

    void setText(const std::string& utf8);
    std::string getText() const;
    const std::u16string& text() const noexcept { return text_; }

private:
    std::u16string text_;
};

class InternalClipBoardFormat : public RawDataClipBoardFormat {
public:
    InternalClipBoardFormat() noexcept : RawDataClipBoardFormat(internalFormatId()) {}
    InternalClipBoardFormat(InternalPayload* payload, WindowBase* sourceWindow) noexcept
        : RawDataClipBoardFormat(internalFormatId()), payload_(payload), sourceWindow_(sourceWindow)
    {
    }

    // Takes the two words of a 16-byte block; a shorter block gives none.
    void parse(const uint8_t* bytes, std::size_t size) override;
    void fill(uint8_t* destination) const override;
    std::size_t size() const override { return 16; }

    InternalPayload* payload() const noexcept { return payload_; }
    WindowBase* sourceWindow() const noexcept { return sourceWindow_; }

private:
    InternalPayload* payload_ = nullptr;
    WindowBase* sourceWindow_ = nullptr;
};

class FileListClipBoardFormat : public ClipBoardFormat {
public:
    FileListClipBoardFormat() noexcept : ClipBoardFormat(formatId()) {}
    static const uint16_t* formatId() noexcept;

    // Clears the list, then takes every name up to the first empty one (as
    // UTF-16 when the header says wide, else as Windows-1252), stopping at
    // the block's end. A name of an existing folder gets a trailing
    // separator when it lacks one. False for a block too short for the
    // header or names that start outside it.
    bool read(platform::window::HGlobal block) override;
    platform::window::HGlobal write() const override;

    std::vector<QV::GP::FileName>& files() noexcept { return files_; }
    const std::vector<QV::GP::FileName>& files() const noexcept { return files_; }

private:
    std::vector<QV::GP::FileName> files_;
};

// Reads a format from a data object: the object must offer it in a global
// block; the format's read gives the answer. The medium is released.
bool readDataObjectFormat(platform::window::DataObject* data, ClipBoardFormat& format);

class ClipBoard {
public:
    // Reads the format from the system clipboard; false when it is absent or
    // the clipboard cannot be reached.
    static bool getData(ClipBoardFormat& format);
    // Puts the format (alone) on the system clipboard; false when it could
    // not be put there.
    static bool setData(const ClipBoardFormat& format);
    // Whether the clipboard holds the format.
    static bool hasFormat(uint16_t formatId);
    // Hands the clipboard's content to the system so that it outlives the
    // program; false when nobody took it.
    static bool flush();
};

} // namespace QV::UIA
