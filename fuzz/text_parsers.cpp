// The version and file-name parsers: the input as a version text, and as a
// path text parsed leniently and strictly, walked component by component in
// both directions, with its parent chain, extension and type. Then the text
// readers beside them: the input in each stored text encoding, as a file URL,
// a UUID and base64.

#include "fuzz_support.h"

#include "varave/gp/base64.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"
#include "varave/gp/file_url.h"
#include "varave/gp/text_encoding.h"
#include "varave/gp/uuid.h"
#include "varave/gp/version_number.h"

#include <cstdint>
#include <stdexcept>
#include <string>

using QV::GP::FileName;
using QV::GP::PathIterator;

namespace {

// Only completion matters here: the results are dropped, so a run fails on a crash, a hang or an
// escaped exception.
void walk(const FileName& name)
{
    for (const bool fromEnd : { false, true }) {
        PathIterator it = PathIterator::begin(name, fromEnd);
        // The cap of 4096 steps ends the loop even if the iterator does not reach its end; the
        // parent loop below has the same bound.
        for (int steps = 0; steps < 4096 && !it.atEnd(); ++steps)
            it.next();
    }
    FileName current = name;
    for (int steps = 0; steps < 4096; ++steps) {
        FileName parent;
        if (!current.getParent(parent))
            break;
        // `parent` is a fresh object on each round, so `current` takes over a complete name before
        // the next parent is asked for.
        current = parent;
    }
    name.getExtension(true);
    name.composePathString(true);
    name.folder(true);
    name.pathWithForwardSlashes();
    name.isPosix();
    // The type is detected on a copy because `name` is const and has to stay as it was for the
    // three constructions below.
    FileName typed = name;
    typed.detectFileType();
    FileName(name, FileName::kFile);
    FileName(name, FileName::kFolder);
    FileName(name, FileName::kVolumeRoot);
}

void readTexts(const std::string& text)
{
    using namespace QV::GP;
    for (const int32_t encoding :
        { kEncodingWindows1252, kEncodingSystemAnsi, kEncodingSystemMac, kEncodingResource1252,
            kEncodingPercentEscapes, kEncodingUTF7, kEncodingUTF8Unchecked, kEncodingUTF8 }) {
        const std::string utf8 = makeStringFromEncoding(text.data(), text.size(), encoding);
        bool lossy = false;
        // Percent escapes are only decoded in this loop; their text is written back as UTF-8,
        // while the other encodings are written back in their own form.
        makeEncodedString(utf8, encoding == kEncodingPercentEscapes ? kEncodingUTF8 : encoding, &lossy);
    }
    // The raw input may hold malformed sequences, so it is made valid UTF-8 before the trip to
    // wide text and back.
    const std::string valid = makeValidUTF8String(text.data(), text.size());
    toUTF8String(toWideString(valid));
    unescapeUrlText(text);

    std::string path;
    pathFromFileUrl(text, path);
    walk(fileNameFromFileUrl(text));
    std::string url;
    escapeUrl(url, text, true);
    FileUrl fileUrl;
    fileUrl.setText(text, false);

    try {
        // A text that is no UUID is an expected outcome. Other exception types leave the function
        // and end the run.
        parseUUID(text);
    } catch (const std::invalid_argument&) {
    }
    try {
        base64Encode(base64Decode(text));
    } catch (const std::logic_error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The length is passed explicitly, so zero bytes inside the input stay part of the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto version = qv::commons::VersionNumber::fromString(text);
    for (int parts = 1; parts <= 4; ++parts)
        qv::commons::VersionNumber::toString(version, parts);
    (void)(version < qv::commons::VersionNumber(5, 6, 8, 24));

    FileName lenient(text);
    walk(lenient);
    FileName strict;
    strict.setPathChecked(text);
    walk(strict);
    FileName folder;
    folder.setFolder(text, true);
    walk(folder);
    // `setFileName` and `appendExtension` work on a copy of the leniently parsed path, so the
    // input is applied to a name that already has content.
    FileName file(lenient);
    file.setFileName(text, true);
    file.appendExtension(text, false);
    walk(file);
    readTexts(text);
    return 0;
}
