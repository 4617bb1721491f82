#pragma once
// The internal drag payload of file rows: what the browser's file list and
// library items, the database browser and the quick-load columns drag, and
// what the rack, the bank table, the mapping editor, the instrument
// navigator and the browser's lists read when something is dropped on them.
//
// Its type id is the one registered for "BrowserDropFormatFile" (the shell
// registers the name at start with the other drop formats; typeId() gives
// the same id before that). Beside the type id it holds the kind of its
// source (kFromFiles 0: the file list and the library items, kFromDatabase
// 1: the database browser, whose own list refuses drops of this kind onto
// itself, kFromQuickLoad 2: the quick-load columns) and the dragged files
// as pointers to records the source keeps until its drag has ended.
//
// The payload travels by pointer inside this process only: the window layer
// never hands the internal format of another program to a reader (see
// ui/window/clipboard_format.h), so find() answers null for such a drag.
//
// Threads: GUI thread.

#include "ui/window/clipboard_format.h"

#include "engine/paths/path.h"

#include <cstdint>
#include <vector>

namespace QV::UIA {
class DragDropData;
}

// One dragged file: its engine path and its file kind (17 an instrument
// file, 51 a multi, 54 a bank; 0 unknown).
struct BrowserDragPath {
    static constexpr uint16_t kInstrumentFile = 17;
    static constexpr uint16_t kMultiFile = 51;
    static constexpr uint16_t kBankFile = 54;

    BPath path;
    uint16_t fileKind = 0;
};

class BrowserListDropData : public QV::UIA::InternalPayload {
public:
    static constexpr uint32_t kFromFiles = 0;
    static constexpr uint32_t kFromDatabase = 1;
    static constexpr uint32_t kFromQuickLoad = 2;
    static constexpr const char* kFormatName = "BrowserDropFormatFile";

    explicit BrowserListDropData(uint32_t kind = kFromFiles);
    // Frees the vector only: the records belong to the source.
    ~BrowserListDropData() override = default;

    static int32_t typeId();
    // The payload of a drag of this process, null for any other drag.
    static const BrowserListDropData* find(const QV::UIA::DragDropData& drag);

    uint32_t kind() const noexcept { return kind_; }
    void setKind(uint32_t kind) noexcept { kind_ = kind; }
    // Not owned; none is null.
    const std::vector<const BrowserDragPath*>& paths() const noexcept { return paths_; }
    void setPaths(std::vector<const BrowserDragPath*> paths) { paths_ = std::move(paths); }
    void clearPaths() noexcept { paths_.clear(); }
    // The engine paths, in order.
    std::vector<BPath> enginePaths() const;

private:
    uint32_t kind_;
    std::vector<const BrowserDragPath*> paths_;
};

// The quick-load tree kind's file kind: 2 instruments 17, 0 multis 51, 1
// banks 54, any other 0.
uint16_t fileKindOfQuickLoadTree(int32_t treeKind) noexcept;
