// BPath's stored forms: the input read as the ":::" form and plain text in
// each style, as the "@" and "#" stored forms (escaped and code-page), and as
// the binary record; every path read is then written back to each form and
// read again, normalised, resolved and turned into a platform file name.

#include "fuzz_support.h"

#include "engine/text/bstring.h"
#include "engine/import/foreign_path.h"
#include "engine/paths/path.h"

#include "varave/gp/file_name.h"

#include <cstdint>
#include <string>

namespace {

void writeBack(const BPath& path)
{
    const BString stored = path.toStoredString();
    BPath again;
    again.setEncoded(stored, false);
    for (const int style : { BPath::kWindows, BPath::kMac, BPath::kPosix }) {
        std::string text;
        path.toString(text, style);
        path.toString(text, style, true);
        path.toAnsiString(false, style);
    }
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 256, 2.0f);
    if (path.write(out)) {
        out.storage()->seek(int64_t(0), QV::GP::kSeekStart);
        BPath read;
        read.read(out);
    }
    const QV::GP::FileName name = path.toFileName();
    BPath assigned;
    assigned.assignFileName(name);

    BPath copy = path;
    copy.normalise();
    BPath base;
    base.setText("/base/folder/", BPath::kPosix);
    copy.resolveAgainst(base);
    copy.makeRelativeTo(base);
    BPath container;
    BPath inner;
    path.splitContainerPath(container, inner);
    path.extension(true);
    path.parent();
    path.leaf();
    path.equals(again, true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const int style : { BPath::kWindows, BPath::kMac, BPath::kPosix }) {
        BPath parsed;
        parsed.parse(text.c_str(), style);
        writeBack(parsed);
        BPath plain;
        plain.setText(text, style);
        writeBack(plain);
    }
    for (const bool codePage : { false, true }) {
        BPath stored;
        stored.setEncoded(text.c_str(), codePage);
        writeBack(stored);
    }
    if (auto wrapper = parseStoredWrapper(text.c_str()))
        wrapper->storedForm();
    for (const int32_t order : { QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian }) {
        fuzz::MemoryReader stream(data, size, order);
        BPath binary;
        binary.read(stream);
        writeBack(binary);
    }
    BPath named;
    named.assignFileName(QV::GP::FileName(text));
    writeBack(named);
    return 0;
}
