/*
 * Packs a tree of source files into one container in two passes that must walk the tree in the
 * same order. The layout pass opens and sizes the sources and stores positions in the nodes; the
 * write pass emits directories, records and data, comparing the running output position with the
 * stored one before a folder or file is written. The nodes carry the state between the passes, so
 * the tree must not change in between. Output goes to a temporary file, which takes the target's
 * name once the final position equals the end that the layout predicted.
 */
#include "engine/files/monolith_writer.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/monolith.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/text_encoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kLimit = 0xFFFFFFFFull;
constexpr uint32_t kCopyPiece = 1u << 20;

std::atomic<uint32_t> gMonolithTempCounter{0};

using engine_bytes::append16;
using engine_bytes::append32;

// Meaningful after layout has run: -1 marks a file that gets no entry, no record and no data.
// Layout, the entry count and the write loops share this test, so they skip the same files.
bool included(const MonolithWriter::FileNode& file) { return file.position >= 0; }

// The bytes of an entry for a name: 8 + 2 * (units + 1); 0 when the name
// does not fit in the entry's 16-bit size.
std::size_t entrySize(const std::string& name)
{
    // An eight-unit name such as "Kick.wav" takes 8 + 2 * 9 = 26 bytes, the extra unit being the
    // terminating zero. The longest name that fits has 32,762 units, giving 65,534 bytes.
    const std::size_t bytes = BMonolith::kEntryFixedPart + 2 * (QV::GP::toWideString(name).size() + 1);
    return bytes > 0xFFFF ? 0 : bytes;
}

} // namespace

// Counts the bytes written, so that positions can be checked without asking the system. It does
// not close the descriptor; write does that.
struct MonolithWriter::Output {
    int fd = -1;
    uint64_t position = 0;

    bool put(const void* bytes, std::size_t count)
    {
        const auto* p = static_cast<const uint8_t*>(bytes);
        std::size_t done = 0;
        // The system may accept fewer bytes than asked, so the rest is offered again. An
        // interrupted call is repeated, and a result of 0 counts as failure so that the loop
        // cannot spin.
        while (done < count) {
            const ssize_t wrote = ::write(fd, p + done, count - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += static_cast<std::size_t>(wrote);
        }
        position += count;
        return true;
    }
};

uint32_t MonolithWriter::recordSize(uint16_t kind)
{
    return static_cast<uint32_t>(BMonolith::recordSizeOfKind(kind));
}

void MonolithWriter::audioFormatFromExtension(FileNode& node, const std::string& upperExtension)
{
    if (upperExtension == "WAV")
        node.itemByte = 1;
    else if (upperExtension == "AIF" || upperExtension == "AIFF")
        node.itemByte = 2;
    else if (upperExtension == "QCW")
        node.itemByte = 3;
}

// Sizes the directory block first, because the children start right behind it, then places the
// sub-folders and last the files. With next at 0, a 22-byte header and one plain file "a.txt" of
// 100 bytes, the entry takes 20 bytes, so the file lands at 42 and next ends at 42 + 22 + 100 =
// 164.
MonolithWriter::Result MonolithWriter::layout(FolderNode& folder, uint64_t& next)
{
    folder.position = static_cast<int64_t>(next);
    uint64_t block = BMonolith::kDirectoryHeaderSize;
    for (const FolderNode& sub : folder.folders) {
        const std::size_t size = entrySize(sub.name);
        if (size == 0)
            return Result::kNameTooLong;
        block += size;
    }
    for (FileNode& file : folder.files) {
        // Clears the results of an earlier run, so that the same tree can be laid out again.
        file.position = -1;
        file.dataSize = 0;
        if (recordSize(file.kind) == 0)
            continue;
        BFile source;
        uint32_t size = 0;
        // A source that cannot be opened is left out with its entry.
        if (source.open(file.source, false, false, 0, &size) != BFile::kOk || !source.isOpen())
            continue;
        const std::size_t bytes = entrySize(file.name);
        if (bytes == 0)
            return Result::kNameTooLong;
        file.dataSize = size;
        // Only a mark that the file is included; its real position is known once the sub-folders
        // have been placed.
        file.position = 0;
        block += bytes;
    }
    next += block;
    for (FolderNode& sub : folder.folders) {
        const Result result = layout(sub, next);
        if (result != Result::kOk)
            return result;
    }
    for (FileNode& file : folder.files) {
        if (!included(file))
            continue;
        file.position = static_cast<int64_t>(next);
        next += recordSize(file.kind) + static_cast<uint64_t>(file.dataSize);
    }
    // The sum is kept in 64 bits, so it passes the limit instead of wrapping. An end of exactly
    // 0xFFFFFFFF is still accepted.
    return next > kLimit ? Result::kTooLarge : Result::kOk;
}

int64_t MonolithLayout::assign(MonolithWriter::FolderNode& root, uint32_t start)
{
    uint64_t next = start;
    return MonolithWriter::layout(root, next) == MonolithWriter::Result::kOk ? static_cast<int64_t>(next) : -1;
}

MonolithWriter::Result MonolithWriter::writeFolder(Output& out, const FolderNode& folder)
{
    // A mismatch means that something before this folder took more or fewer bytes than laid out,
    // and the entry that points here would be wrong.
    if (out.position != static_cast<uint64_t>(folder.position))
        return Result::kSourceChanged;
    uint32_t count = static_cast<uint32_t>(folder.folders.size());
    for (const FileNode& file : folder.files)
        count += included(file) ? 1 : 0;
    std::vector<uint8_t> block;
    append32(block, BMonolith::kDirectoryMagic);
    append16(block, BMonolith::kVersion);
    append32(block, firstWord);
    append32(block, BMonolith::kStorageMode);
    append32(block, count);
    append32(block, secondWord);
    auto putEntry = [&](const std::string& name, int64_t position, uint16_t kind) {
        const std::u16string units = QV::GP::toWideString(name);
        // The casts lose nothing: layout has already refused names whose entry exceeds 16 bits and
        // trees that end beyond 32 bits.
        append16(block, static_cast<uint16_t>(BMonolith::kEntryFixedPart + 2 * (units.size() + 1)));
        append32(block, static_cast<uint32_t>(position));
        append16(block, kind);
        for (char16_t unit : units)
            append16(block, static_cast<uint16_t>(unit));
        append16(block, 0);
    };
    for (const FolderNode& sub : folder.folders)
        putEntry(sub.name, sub.position, BMonolith::kKindFolder);
    for (const FileNode& file : folder.files) {
        if (included(file))
            putEntry(file.name, file.position, file.kind);
    }
    if (!out.put(block.data(), block.size()))
        return Result::kCannotCreate;
    for (const FolderNode& sub : folder.folders) {
        const Result result = writeFolder(out, sub);
        if (result != Result::kOk)
            return result;
    }
    for (const FileNode& file : folder.files) {
        if (!included(file))
            continue;
        const Result result = writeFile(out, file);
        if (result != Result::kOk)
            return result;
    }
    return Result::kOk;
}

MonolithWriter::Result MonolithWriter::writeFile(Output& out, const FileNode& file)
{
    if (out.position != static_cast<uint64_t>(file.position))
        return Result::kSourceChanged;
    BFile source;
    uint32_t size = 0;
    // The positions of later items, already written in the directories, rest on this size, so a
    // source that has grown or shrunk cannot be copied.
    if (source.open(file.source, false, false, 0, &size) != BFile::kOk || !source.isOpen() || size != file.dataSize)
        return Result::kSourceChanged;
    std::vector<uint8_t> record;
    append32(record, file.kind == BMonolith::kKindSample ? BMonolith::kSampleRecordMagic
                  : file.kind == BMonolith::kKindPatch ? BMonolith::kPatchRecordMagic
                                                       : BMonolith::kFileRecordMagic);
    append16(record, BMonolith::kVersion);
    append32(record, firstWord);
    append32(record, file.reserved);
    // The 14 bytes so far are common to the kinds. A plain file adds 8 for 22 in all, the other
    // kinds add 13 for 27, and a sample adds a last zero word for 31. These sums must agree with
    // recordSize, or a later position check fails.
    if (file.kind == BMonolith::kKindFile) {
        append32(record, file.dataSize);
        append32(record, 0);
    } else {
        record.push_back(file.itemByte);
        append32(record, 0);
        append32(record, file.dataSize);
        append32(record, file.extraWord);
        if (file.kind == BMonolith::kKindSample)
            append32(record, 0);
    }
    if (!out.put(record.data(), record.size()))
        return Result::kCannotCreate;
    std::vector<uint8_t> buffer(std::min(file.dataSize, kCopyPiece));
    uint32_t left = file.dataSize;
    while (left > 0) {
        const uint32_t piece = std::min(left, kCopyPiece);
        if (source.read(buffer.data(), piece) != piece)
            return Result::kSourceChanged;
        if (!out.put(buffer.data(), piece))
            return Result::kCannotCreate;
        left -= piece;
    }
    // Reports this file's data bytes alone, not a running total, and only after the whole file has
    // been copied.
    if (progress)
        progress(static_cast<double>(file.dataSize), progressUser);
    return Result::kOk;
}

MonolithWriter::Result MonolithWriter::write(const BPath& container, const void* leading, uint32_t leadingLength)
{
    leadingLength_ = leading ? leadingLength : 0;
    uint64_t next = leadingLength_;
    // After this, next is the expected size of the container and is compared with the real output
    // below. Nothing has been created on disk when the layout fails.
    Result result = layout(root, next);
    if (result != Result::kOk)
        return result;
    // A root whose files were all left out counts as empty; a single sub-folder is enough to pass.
    bool anyEntry = !root.folders.empty();
    for (const FileNode& file : root.files)
        anyEntry = anyEntry || included(file);
    // A directory without entries is unreadable: a container with an empty
    // root would be useless.
    if (!anyEntry)
        return Result::kEmptyRoot;

    std::string target;
    if (container.kind() != BPath::kOrdinary || !QV::GP::diskPathOf(container.toFileName(), target))
        return Result::kCannotCreate;
    // The process id and the counter keep writers of the same target in different processes or
    // threads apart. Staying in the target's folder lets the rename replace it in one step.
    const std::string temporary = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++gMonolithTempCounter);
    Output out;
    out.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out.fd < 0)
        return Result::kCannotCreate;
    result = Result::kOk;
    if (leadingLength_ > 0 && !out.put(leading, leadingLength_))
        result = Result::kCannotCreate;
    if (result == Result::kOk)
        result = writeFolder(out, root);
    if (result == Result::kOk && out.position != next)
        result = Result::kSourceChanged;
    // Closed on failure too. Close can report a write error that surfaced late, so it is checked
    // before the rename, but an earlier error keeps its own result.
    if (::close(out.fd) != 0 && result == Result::kOk)
        result = Result::kCannotCreate;
    if (result == Result::kOk && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = Result::kCannotCreate;
    if (result != Result::kOk)
        ::unlink(temporary.c_str());
    return result;
}
