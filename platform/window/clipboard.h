#pragma once
// The system clipboard, holding one data object.
//
// Format ids are 16-bit: 13 is UTF-16 text, 15 a file list (the drop-files
// block); names registered with registerClipboardFormat get ids from 0xC000
// on, the same id for the same name for the whole process. Back ends that
// talk to other programs name the formats as targets of the clipboard
// selection: text as UTF-8, the file list as a URI list, a registered
// format by its name.
//
// Threads: registerClipboardFormat and clipboardFormatName from any thread;
// the clipboard itself on the GUI thread.

#include "platform/window/data_object.h"

#include <cstdint>
#include <string>

namespace platform::window {

inline constexpr uint16_t CF_UNICODETEXT = 13;
inline constexpr uint16_t CF_HDROP = 15;
inline constexpr uint16_t kFirstRegisteredFormat = 0xC000;

// The id of a format name: a known name answers its id, a new one the next
// id from 0xC000 on (case matters: the names are selection targets). 0 for
// an empty name or when the ids have run out.
uint16_t registerClipboardFormat(const std::string& name);
// The id of a name registered before; 0 for any other name (a name another
// program offers registers nothing).
uint16_t findClipboardFormat(const std::string& name);
// The name of a registered id; empty for any other id.
std::string clipboardFormatName(uint16_t format);
// Marks a registered format as this process's own: its data means nothing
// to another program (it holds addresses), so back ends never offer it to
// another program nor take it from one.
void setClipboardFormatPrivate(uint16_t format);
bool isClipboardFormatPrivate(uint16_t format);

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts a data object on the clipboard (the clipboard keeps a reference
    // of its own); null empties it.
    virtual HRESULT setClipboard(DataObject* object) = 0;
    // The clipboard's content as a data object, with a reference for the
    // caller; another program's content is read when asked for. Fails with
    // CLIPBRD_E_CANT_OPEN when the clipboard cannot be reached.
    virtual HRESULT getClipboard(DataObject** object) = 0;
    // Hands the content to the system so that it stays after the program
    // ends; S_FALSE when nobody could take it (it stays ours meanwhile).
    virtual HRESULT flushClipboard() = 0;
};

} // namespace platform::window
