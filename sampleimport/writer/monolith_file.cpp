#include "sampleimport/writer/monolith_file.h"

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/patch_file.h"

#include <cstring>

namespace morvex {

namespace {

constexpr uint32_t kDirectoryMagic = 0x5E70AC54;
constexpr uint32_t kFileRecordMagic = 0x2AE905FA;
constexpr uint32_t kPatchRecordMagic = 0x4916E63C;
constexpr uint32_t kSampleRecordMagic = 0x16CCF80A;
constexpr uint16_t kVersion = 0x110;
constexpr uint32_t kStorage = 255;
constexpr uint32_t kLibraryWord = 0;
constexpr uint64_t kDirectoryHeader = 22;
constexpr uint64_t kEntryFixed = 8;
constexpr uint64_t kLimit = 0xFFFFFFFFull;
constexpr uint16_t kKindFolder = 1;

uint16_t recordKind(int32_t kind) { return kind <= 3 ? 2 : kind <= 6 ? 3 : 4; }
uint64_t recordSize(uint16_t kind) { return kind == 2 ? 31 : kind == 3 ? 27 : 22; }
uint64_t entrySize(const std::u16string& name) { return kEntryFixed + 2 * (name.size() + 1); }

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Positions of one folder's directory and of each file's record.
struct Placed {
    uint64_t directory = 0;
    std::vector<Placed> folders;
    std::vector<uint64_t> files;
};

bool place(const CMonolith::Folder& folder, Placed& placed, uint64_t& next)
{
    placed.directory = next;
    uint64_t block = kDirectoryHeader;
    for (const auto& sub : folder.folders)
        block += entrySize(sub.name);
    for (const auto& file : folder.files)
        block += entrySize(file.name);
    next += block;
    placed.folders.resize(folder.folders.size());
    for (std::size_t i = 0; i < folder.folders.size(); ++i) {
        if (entrySize(folder.folders[i].name) > 0xFFFF || !place(folder.folders[i], placed.folders[i], next))
            return false;
    }
    for (const auto& file : folder.files) {
        if (entrySize(file.name) > 0xFFFF)
            return false;
        placed.files.push_back(next);
        next += recordSize(recordKind(file.kind)) + file.bytes.size();
    }
    return next <= kLimit;
}

void emit(const CMonolith::Folder& folder, const Placed& placed, std::vector<uint8_t>& out)
{
    put32(out, kDirectoryMagic);
    put16(out, kVersion);
    put32(out, kLibraryWord);
    put32(out, kStorage);
    put32(out, static_cast<uint32_t>(folder.folders.size() + folder.files.size()));
    put32(out, 0);
    auto entry = [&](const std::u16string& name, uint64_t position, uint16_t kind) {
        put16(out, static_cast<uint32_t>(entrySize(name)));
        put32(out, static_cast<uint32_t>(position));
        put16(out, kind);
        for (char16_t unit : name)
            put16(out, unit);
        put16(out, 0);
    };
    for (std::size_t i = 0; i < folder.folders.size(); ++i)
        entry(folder.folders[i].name, placed.folders[i].directory, kKindFolder);
    for (std::size_t i = 0; i < folder.files.size(); ++i)
        entry(folder.files[i].name, placed.files[i], recordKind(folder.files[i].kind));
    for (std::size_t i = 0; i < folder.folders.size(); ++i)
        emit(folder.folders[i], placed.folders[i], out);
    for (const auto& file : folder.files) {
        const uint16_t kind = recordKind(file.kind);
        put32(out, kind == 2 ? kSampleRecordMagic : kind == 3 ? kPatchRecordMagic : kFileRecordMagic);
        put16(out, kVersion);
        put32(out, kLibraryWord);
        put32(out, kStorage);
        const uint32_t size = static_cast<uint32_t>(file.bytes.size());
        if (kind == 4) {
            put32(out, size);
            put32(out, 0);
        } else {
            out.push_back(static_cast<uint8_t>(kind == 2 ? file.kind : file.kind - 3));
            put32(out, 0);
            put32(out, size);
            put32(out, file.flag);
            if (kind == 2)
                put32(out, 0);
        }
        out.insert(out.end(), file.bytes.begin(), file.bytes.end());
    }
}

} // namespace

CMonolith::Folder& CMonolith::AddFolder(Folder& parent, const std::u16string& name)
{
    parent.folders.push_back(Folder{name, {}, {}});
    return parent.folders.back();
}

int32_t CMonolith::AddFile(Folder& parent, const std::u16string& name, int32_t kind, uint8_t flag,
                           std::vector<uint8_t> bytes)
{
    if (kind < 1 || kind > 7)
        return kBadKind;
    parent.files.push_back(File{name, kind, flag, std::move(bytes)});
    return kOk;
}

int32_t CMonolith::Write(const std::u16string& path, uint8_t* header)
{
    if (!header)
        return kBadKind;
    if (MarkPatchHeaderMonolith(header) != PatchResult::kOk)
        return kWrongMarker;
    Placed placed;
    uint64_t end = kPatchHeaderSize;
    if (!place(root_, placed, end))
        return kNotWritten;
    std::vector<uint8_t> out(header, header + kPatchHeaderSize);
    out.reserve(end);
    emit(root_, placed, out);
    ByteArray bytes;
    bytes.SetSize(out.size());
    bytes.CopyMem(0, out.data(), out.size());
    return SaveFileReplace(path, bytes) == kWritten ? kOk : kNotWritten;
}

} // namespace morvex
