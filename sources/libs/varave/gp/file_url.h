#pragma once
// File URLs (RFC 8089) for file names, and the stored file-name record.
//
// The URL functions are our own: a path becomes a "file:" URL whose path is
// percent-encoded UTF-8 (RFC 3986), "D:\a b.wav" <-> "file:///D:/a%20b.wav",
// "/x/a.wav" <-> "file:///x/a.wav", "\\srv\shr\a.wav" <-> "file://srv/shr/a.wav".
// Reading, the host "localhost" counts as none, "file:/x" and "file:D:/x" and
// the old drive form "D|" are understood, and escaped bytes that are not
// UTF-8 are taken as Windows-1252. A URL is unescaped exactly once on its way
// to a path, so a file named "a%41.wav" keeps its name.
//
// Texts are UTF-8. Nothing here touches the disk; no state, thread-safe.

#include "varave/gp/file_name.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV::GP {

class Stream;

// The longest URL, in UTF-16 units, that the conversions produce or accept
// (the terminator counted, as in a buffer of that size).
constexpr std::size_t kMaxUrlLength = 2084;

// --- The system's URL functions ----------------------------------------------

enum class UrlResult {
    kOk, // converted
    kUnchanged, // already a URL or a relative path: copied as it is
    kFailed, // empty, or too long for the capacity
};

// The path-to-URL conversion. Rooted paths (drive, UNC or POSIX) become file
// URLs; every byte outside the URL's path characters is escaped, and so are
// "%", "#", "?" and bytes of 0x80 and above.
UrlResult urlFromPath(const std::string& path, std::string& url, std::size_t capacity = kMaxUrlLength);
// The URL-to-path conversion of a file URL, unescaping it. False for a text
// that is not a file URL, a URL with no rooted path, an escaped zero byte, or
// a path that does not fit the capacity.
bool pathFromUrl(const std::string& url, std::string& path, std::size_t capacity = kMaxUrlLength);
// A scheme of two or more characters and a colon ("C:" is a drive, no scheme).
bool isUrl(const std::string& text);
// The scheme is "file" (in any case).
bool isFileUrl(const std::string& text);
// Escapes what may not stand in a URL: control bytes, space, bytes of 0x80
// and above, one of " < > ^ ` { | } # ?, and a "%" that does not start an
// escape. Existing escapes stay, so escaping twice changes nothing. False
// when the result does not fit the capacity.
bool escapeUrlText(const std::string& text, std::string& out, std::size_t capacity = kMaxUrlLength);
// Replaces every "%" followed by two hexadecimal digits by the byte they
// name; any other "%" stays.
std::string unescapeUrlText(const std::string& text);

// --- The program's URL helpers ------------------------------------------------

// The name's full path as a URL (urlFromPath, a copy when it was already a
// URL or relative) through percentEncodeHighBytes; empty when it fails.
std::string fileUrlFromPath(const FileName& name);
// The full path's URL through fixUpFileUrl into out. False (out empty) for an
// empty full path or a failed conversion.
bool fileUrlFromPathAnsi(std::string& out, const FileName& name);
// out becomes the text as a file URL: unescaped first when asked, escaped
// (escapeUrlText) and fixed up (fixUpFileUrl). False (out empty) for an empty
// text or a result too long.
bool escapeUrl(std::string& out, const std::string& text, bool unescapeFirst);
// Every byte of 0x80 and above becomes "%" and two upper-case hexadecimal
// digits; then every "\" becomes "/".
void percentEncodeHighBytes(std::string& text);
// text becomes the bytes through percentEncodeHighBytes; false when the
// result holds a zero byte.
bool assignPercentEncoded(std::string& text, const char* bytes, std::size_t length);
// percentEncodeHighBytes, then "localhost" after "file://" when the text
// begins with "file:///" ("file:///C:/a.wav" becomes
// "file://localhost/C:/a.wav"). Always true.
bool fixUpFileUrl(std::string& text);
// The file name a file URL names, parsed leniently (a "<" in the path starts
// the container sub-path); an empty name for any other text.
FileName fileNameFromFileUrl(const std::string& url);
// The path of a file URL; false when it is none or does not convert.
bool pathFromFileUrl(const std::string& url, std::string& out);
// On pathFromFileUrl's success the name is reset and parsed leniently from
// the path; the result is pathFromFileUrl's.
bool setPathFromFileUrl(const std::string& url, FileName& out);
// A folder name whose folder is the text with a separator added: relative,
// with no root in front.
FileName folderNameFromText(const std::string& text);

// A URL text as the sound container and the sound-info documents keep it.
class FileUrl {
public:
    // As escapeUrl; false, with the text kept, when the result is no URL.
    bool setText(const std::string& text, bool unescapeFirst);
    // The URL of the name's full path (fileUrlFromPath); false when the name
    // has no URL form (empty or relative).
    bool setFileName(const FileName& name);
    // The name the URL stands for; an empty name when it is no file URL.
    FileName fileName() const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// --- Stored file-name record ----------------------------------------------------
//
// u32 version (in the stream's byte order), u8 path style (1 Windows, 2 Mac,
// 3 POSIX; 3 also means Mac in versions 0 and 1), u8 kind, then the body.
// Versions 3 and above: a zero-terminated text of at most 4,095 bytes, the
// path's file URL followed by the container sub-path. Versions 0 to 2: stream
// strings by kind (file: root, folder, base name, extension; folder: root,
// folder; volume root: root) in the ANSI or Mac code page.

// Writes version 3, style 1 and the kind, the URL (only when the path
// converts; for a file followed by its sub-path) and the zero byte.
void writeFileName(const FileName& name, Stream& stream);
// Reads one record into name, which is cleared first. A record whose text is
// no file URL, whose kind is 0, or whose text the stream cut off before its
// zero byte gives an empty name; a text of 4,095 bytes without terminator is
// taken as it is and the rest stays in the stream. Old records with another
// style than Windows are rooted on the system drive ("C:" here: there is no
// Windows folder to take it from), their folder starting at its top folder.
// The outcome shows in the stream's state.
void readFileName(FileName& name, Stream& stream);

} // namespace QV::GP
