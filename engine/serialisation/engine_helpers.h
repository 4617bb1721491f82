#pragma once
// Small helpers of the engine that the serialisation and the text-patch
// grammar call: effect-slot type test, time conversion, the sound-container
// file test, text-conversion holders and the grammar's support routines.

#include "engine/text/bstring.h"

#include "varave/gp/file_name.h"
#include "varave/gp/stream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace boost::posix_time {
class ptime;
}

// False for the effect types 17, 18 and 19, which no effect slot may hold.
bool isSlotEffectType(int32_t effectType);

// Whole seconds from 1970-01-01 00:00:00 to t, truncated toward zero, as a
// signed 32-bit number. A special time value (no time, infinities) gives 0.
int32_t timeToUnixSeconds(const boost::posix_time::ptime& t);

// Reads one sound-container item header at the stream's position and
// reports how many bytes it consumed; false when no header could be read.
// The sound-container layer registers it; the reader it replaces is
// returned.
using SoundItemHeaderReader = std::function<bool(QV::GP::Stream& stream, uint64_t& bytesRead)>;
SoundItemHeaderReader setSoundItemHeaderReader(SoundItemHeaderReader reader);
// Registers the sound container's record-head test: a 40-byte item record
// head whose magic matches. Called once at start-up.
void installSoundItemHeaderReader();

// True when the file (or the container entry its sub-path names) starts with
// a sound-container item header. The stream is moved back by what the header
// read took. A file that cannot be opened, or no registered reader, gives false.
bool fileIsSoundContainer(const QV::GP::FileName& name);

// A text converted between UTF-8 and UTF-16 on construction; invalid
// sequences are left out.
class ConvertedText {
public:
    explicit ConvertedText(const char16_t* utf16);
    explicit ConvertedText(const std::string& utf8);
    explicit ConvertedText(const char* utf8);

    const std::string& utf8() const { return utf8_; }
    const std::u16string& utf16() const { return utf16_; }

    uint8_t flags[2] = {1, 1};

private:
    std::string utf8_;
    std::u16string utf16_;
};

// The loader's stack of attribute texts while a text patch is parsed.
class BStringStack {
public:
    void push(const char* text);
    // Gives the top text back to its pool (or the heap) and drops the entry.
    // Callers check that the stack is not empty first.
    void pop();
    BString& top() { return entries_[size_ - 1]; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

private:
    std::vector<BString> entries_;
    size_t size_ = 0;
};

// Support of the parser of the key/value text-patch grammar.

// One key/value attribute; the texts belong to the scanner's text pool.
struct TextPatchAttribute {
    const char* name = nullptr;
    const char* value = nullptr;
};

// An entry list of the Z2 grammar: the entries in document order and the
// list's code (an indexed object's index, a typed sub-list's kind).
struct TextPatchAttributeList {
    std::vector<TextPatchAttribute> entries;
    int32_t code = 0;
};

struct TextPatchPointerList {
    std::vector<void*> items;
};

// The parser object: its error report and its scanner.
class Z2PatchFlexLexer {
public:
    virtual ~Z2PatchFlexLexer() = default;
    virtual void reportError(const char* message, int32_t token, const char* tokenText) = 0;
    // Fills the token's semantic value and returns the token number.
    virtual int32_t nextToken(void* semanticValue) = 0;
};

void reportParseError(Z2PatchFlexLexer& parser, const char* message, int32_t token, const char* tokenText);
int32_t nextParseToken(Z2PatchFlexLexer& parser, void* semanticValue);
// Appends a copy of the pair and deletes the pair (not the texts it points
// to); returns the list. A null list is created first.
TextPatchAttributeList* appendAttribute(Z2PatchFlexLexer& parser, TextPatchAttributeList* list,
                                        TextPatchAttribute* pair);
// Creates an empty list when list is null; appends item when it is not null.
TextPatchPointerList* appendToList(Z2PatchFlexLexer& parser, TextPatchPointerList* list, void* item);
