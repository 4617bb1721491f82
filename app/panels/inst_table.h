#pragma once
// InstTableSubForm ("InstTableSubForm", form 159): the bank header's table
// of the bank's 128 program positions, four cells a row, each showing the
// position number, a dash and the program's name; the current program's
// cell stands out. A click on a cell makes its program current, a double
// click opens it for editing, dragging a cell by more than 8 pixels moves
// its program to the cell where it is released, the cell menu deletes a
// program, and instrument files, audio files and browser items dropped on a
// cell load there (the first at the cell, further ones at the next free
// positions; audio files make one instrument at the cell).
//
// InstTableSubFormControl ("InstTableSubFormControl", control 19 of form
// 114) hosts it; the bank header sets itself as the table's header and
// listens to the control for the cell menu's delete (kCellDeleteEvent with
// the cell in the data).
//
// Threads: GUI thread.

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include "engine/paths/path.h"

#include <array>
#include <cstdint>
#include <vector>

class BEngine;
class InstContainer;
namespace QV::UIA {
class DragDropData;
}

class InstTableSubForm : public QV::QGL::ScrollableForm, public QV::QGL::ControlListener {
public:
    static const char* className() noexcept { return "InstTableSubForm"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 159;
    static constexpr int32_t kCells = 128;
    static constexpr int32_t kColumns = 4;
    static constexpr int32_t kCellIds[kCells] = {
        8,   9,   10,  11,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,
        33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,
        55,  56,  57,  58,  59,  60,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  95,  108, 109, 110, 111,
        112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133,
        134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
        156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173};
    static constexpr int32_t kRowLineIds[32] = {61, 73, 74, 75, 76, 77, 78, 79,  80,  81,  82,  83,  84,  85,  86,  90,
                                                91, 92, 93, 94, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107};
    static constexpr int32_t kColumnLineIds[3] = {88, 89, 87};
    static constexpr int32_t kCellLefts[kColumns] = {1, 147, 293, 439};
    // Pictures and fonts of the cells' looks.
    static constexpr int32_t kPlainPicture = 283;
    static constexpr int32_t kCurrentPicture = 282;
    static constexpr int32_t kHoverPicture = 286;
    static constexpr int32_t kCurrentHoverPicture = 289;
    static constexpr int32_t kDragPicture = 287;
    static constexpr int32_t kPlainFont = 16;
    static constexpr int32_t kCurrentFont = 21;
    // A cell's hit rectangle reaches this far beyond it.
    static constexpr int32_t kHitMargin = 4;
    // A drag starts once the pointer moved further than this.
    static constexpr int32_t kDragThreshold = 8;
    static constexpr int32_t kCellMenuId = 195643562;

    // One dropped item: its path and what it is.
    struct DropItem {
        BPath path;
        bool instrument = false;
        bool sample = false;
        // A path inside a container (a sample of a foreign file).
        bool inContainer = false;
    };

    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // The cell menu's pick.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setBankHeader(InstContainer* header) noexcept { header_ = header; }
    InstContainer* bankHeader() const noexcept { return header_; }
    int32_t slot() const;

    void refreshCells();
    void updateCellLooks();
    void layoutCells();
    // The first cell whose rectangle grown by the margin holds the content
    // point; -1 none.
    int32_t hitCell(int32_t x, int32_t y) const;

    // The mouse in content coordinates.
    bool press(int32_t x, int32_t y);
    bool move(int32_t x, int32_t y);
    bool release(int32_t x, int32_t y);
    bool doubleClick(int32_t x, int32_t y);
    // The cell menu's "Delete": the bank header removes the cell's program.
    void deleteCellProgram(int32_t cell);

    // A drop's items on the drop-target cell: collected, then (unless only
    // asked) carried out. True when anything was accepted.
    bool dropItems(const std::vector<DropItem>& items, bool probeOnly);
    bool acceptDrop(QV::UIA::DragDropData& drag, bool probeOnly);
    void setDropTarget(int32_t cell) noexcept { dropTarget_ = cell; }

    QV::QGL::LabelControl* cell(int32_t i) const;
    int32_t hoveredCell() const noexcept { return hovered_; }
    int32_t dragSource() const noexcept { return dragSource_; }
    int32_t pressedCell() const noexcept { return pressed_; }
    bool dragging() const noexcept { return dragSource_ >= 0; }
    // The targets of the last carried-out drop, in order (for the tests).
    const std::vector<int32_t>& lastTargets() const noexcept { return lastTargets_; }

private:
    BEngine* engine() const;
    int32_t currentProgram() const;
    int32_t nextTarget(int32_t first) const;
    void queueNotice(int32_t address);
    // A point of the form (mouse and drop events) in the cells' content
    // coordinates: the view's offset is 0 or below as the table scrolls down.
    void contentPoint(int32_t formX, int32_t formY, int32_t& x, int32_t& y) const;

    std::array<QV::QGL::LabelControl*, kCells> cells_{};
    std::array<QV::QGL::Control*, 32> rowLines_{};
    std::array<QV::QGL::Control*, 3> columnLines_{};
    QV::QGL::LabelControl* dragLabel_ = nullptr;
    InstContainer* header_ = nullptr;
    int32_t dropTarget_ = -1;
    bool dropping_ = false;
    int32_t hovered_ = -1;
    int32_t dragSource_ = -1;
    int32_t pressed_ = -1;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int32_t grabX_ = 0;
    int32_t grabY_ = 0;
    std::vector<int32_t> targets_;
    std::vector<BPath> instruments_;
    std::vector<BPath> samples_;
    int32_t sampleTarget_ = -1;
    std::vector<int32_t> lastTargets_;
    int32_t menuCell_ = -1;
};

class InstTableSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "InstTableSubFormControl"; }
    static QV::QGL::Control* create();
    InstTableSubForm* table() const noexcept { return dynamic_cast<InstTableSubForm*>(embeddedForm()); }
};
