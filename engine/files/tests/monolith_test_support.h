#pragma once
// Builds monolith bytes straight from the format's layout (either byte
// order, variable or 135-byte entries), independently of the writer, so
// the reader and the writer are both checked against the layout itself.

#include "engine/files/file.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/paths/path_file_operations.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mt {

struct Item {
    std::string name; // ASCII
    uint16_t kind = 4; // 1 folder, 2 sample, 3 patch, 4 file
    std::string data;
    uint32_t word = 0;    // the sample or patch record's word at 23
    uint8_t itemByte = 0; // the byte at 14
    std::vector<Item> children; // folders first
};

inline Item folder(const std::string& name, std::vector<Item> children)
{
    Item item;
    item.name = name;
    item.kind = 1;
    item.children = std::move(children);
    return item;
}

inline Item file(const std::string& name, uint16_t kind, const std::string& data, uint32_t word = 0)
{
    Item item;
    item.name = name;
    item.kind = kind;
    item.data = data;
    item.word = word;
    return item;
}

class Builder {
public:
    bool big = false;
    uint16_t version = 0x110;
    uint32_t libraryWord = 0;
    uint32_t flags = 0;

    std::vector<uint8_t> build(const Item& root, const std::vector<uint8_t>& leading = {})
    {
        out_ = leading;
        emit(root, static_cast<uint32_t>(leading.size()));
        return out_;
    }

    uint32_t recordSize(uint16_t kind) const { return kind == 2 ? 31 : kind == 3 ? 27 : 22; }

    uint32_t entryBytes(const Item& item) const
    {
        return version == 0x100 ? 135 : static_cast<uint32_t>(8 + 2 * (item.name.size() + 1));
    }

    uint32_t directorySize(const Item& dir) const
    {
        uint32_t size = 22;
        for (const Item& child : dir.children)
            size += entryBytes(child);
        return size;
    }

    uint32_t subtreeSize(const Item& dir) const
    {
        uint32_t size = directorySize(dir);
        for (const Item& child : dir.children)
            size += child.kind == 1 ? subtreeSize(child) : recordSize(child.kind) + static_cast<uint32_t>(child.data.size());
        return size;
    }

private:
    void u8(uint32_t at, uint8_t v)
    {
        if (out_.size() <= at)
            out_.resize(at + 1);
        out_[at] = v;
    }
    void u16(uint32_t at, uint16_t v)
    {
        u8(at + (big ? 1 : 0), static_cast<uint8_t>(v));
        u8(at + (big ? 0 : 1), static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t at, uint32_t v)
    {
        for (uint32_t i = 0; i < 4; ++i)
            u8(at + (big ? 3 - i : i), static_cast<uint8_t>(v >> (8 * i)));
    }

    void emit(const Item& dir, uint32_t at)
    {
        u32(at, 0x5E70AC54);
        u16(at + 4, version);
        u32(at + 6, libraryWord);
        u32(at + 10, 255);
        u32(at + 14, static_cast<uint32_t>(dir.children.size()));
        u32(at + 18, flags);
        std::vector<uint32_t> targets;
        uint32_t next = at + directorySize(dir);
        for (const Item& child : dir.children) {
            if (child.kind == 1) {
                targets.push_back(next);
                next += subtreeSize(child);
            }
        }
        for (const Item& child : dir.children) {
            if (child.kind != 1) {
                targets.push_back(next);
                next += recordSize(child.kind) + static_cast<uint32_t>(child.data.size());
            }
        }
        // Entries in the same order as the targets: folders, then files.
        std::vector<const Item*> ordered;
        for (const Item& child : dir.children)
            if (child.kind == 1)
                ordered.push_back(&child);
        for (const Item& child : dir.children)
            if (child.kind != 1)
                ordered.push_back(&child);
        uint32_t entry = at + 22;
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const Item& child = *ordered[i];
            if (version == 0x100) {
                for (std::size_t c = 0; c < 129; ++c)
                    u8(entry + static_cast<uint32_t>(c), c < child.name.size() ? static_cast<uint8_t>(child.name[c]) : 0);
                u32(entry + 129, targets[i]);
                u16(entry + 133, child.kind);
            } else {
                u16(entry, static_cast<uint16_t>(entryBytes(child)));
                u32(entry + 2, targets[i]);
                u16(entry + 6, child.kind);
                for (std::size_t c = 0; c <= child.name.size(); ++c)
                    u16(entry + 8 + 2 * static_cast<uint32_t>(c),
                        c < child.name.size() ? static_cast<uint8_t>(child.name[c]) : 0);
            }
            entry += entryBytes(child);
        }
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const Item& child = *ordered[i];
            if (child.kind == 1) {
                emit(child, targets[i]);
                continue;
            }
            const uint32_t r = targets[i];
            const uint32_t magic = child.kind == 2 ? 0x16CCF80A : child.kind == 3 ? 0x4916E63C : 0x2AE905FA;
            u32(r, magic);
            u16(r + 4, 0x110);
            u32(r + 6, libraryWord);
            u32(r + 10, 255);
            if (child.kind == 4) {
                u32(r + 14, static_cast<uint32_t>(child.data.size()));
                u32(r + 18, 0);
            } else {
                u8(r + 14, child.itemByte);
                u32(r + 15, 0);
                u32(r + 19, static_cast<uint32_t>(child.data.size()));
                u32(r + 23, child.word);
                if (child.kind == 2)
                    u32(r + 27, 0);
            }
            const uint32_t data = r + recordSize(child.kind);
            for (std::size_t c = 0; c < child.data.size(); ++c)
                u8(data + static_cast<uint32_t>(c), static_cast<uint8_t>(child.data[c]));
            if (child.data.empty() && out_.size() < data)
                out_.resize(data);
        }
    }

    std::vector<uint8_t> out_;
};

// Takes back everything installMonolithServices put in place and empties the
// process-wide cache, so each test starts from the plain file layer.
inline void removeMonolithServices()
{
    setPatchHeaderSizeProbe(nullptr);
    setMonolithItemLocator(nullptr);
    setMonolithFolderReader(nullptr);
    setMonolithItemExistsHook(nullptr);
    setEngineFileCopyHook(nullptr);
    setFileContainerItemLocator(nullptr);
    setPreloadListHooks(nullptr, nullptr);
    BMonolith::useDirectoryCache(false);
    clearMonolithCache();
    clearPreloadList();
}

} // namespace mt
