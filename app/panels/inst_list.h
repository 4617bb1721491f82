#pragma once
// InstList: the list of one rack page (form resource 140), one row per
// occupied slot of the page: an instrument header or a bank container
// (InstHeaderBaseSFC) with the slot's aux-send strip under it when it shows
// one. Rows keep the slot's index within the page (0 .. 15)
// as their index; the page's display order (the rack's reorderIdx: for each slot
// index its row position) decides where each row lies. The user reorders
// rows by dragging them; a double click below the rows makes a new default
// instrument. A list can show only the row of the rack's selected slot
// (single-row mode).
//
// Row control ids: j small instrument header or bank container, j + 16 the
// large instrument header (form 160), j + 32 the aux strip under an
// instrument (j + 16 under a bank). A header of the other size stays
// hidden for reuse until the slot empties.
//
// InstListSubFormControl hosts one list in the multi view (controls 5, 7,
// 13 and 19 of form 133); its enabled state is copied into the list, which
// ignores every event while disabled.
//
// Threads: GUI thread.

#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <memory>

class BBank;
class BEngine;
class EditContext;
class InstHeaderBaseSFC;
class Module;
class ZantrelFormManager;
namespace QV::QGL {
class LabelControl;
}
namespace QV::UIA {
struct MouseButtonEventData;
}

class InstList : public QV::QGL::ScrollableForm {
public:
    static constexpr int32_t kFormId = 140;
    static const char* className() noexcept { return "InstList"; }
    static QV::QGL::Form* create();

    static constexpr int32_t kRows = 16;
    static constexpr int32_t kRowWidth = 633;
    static constexpr int32_t kInsertionLineId = 1000000;
    static constexpr int32_t kSecondLabelId = 1000001;
    static constexpr uint32_t kBackgroundColour = 0xFF1A1A1Au;
    static constexpr uint32_t kInsertionColour = 0xFFFF8000u;
    // A press must move this far on either axis before a row drags.
    static constexpr int32_t kDragDistance = 5;
    // The space below each header.
    static constexpr int32_t kRowSpacing = 2;
    // Below a row list taller than its host, room to drop after the last.
    static constexpr int32_t kRoomBelow = 72;
    // The drag state's idle and armed values; 0 .. 15 drags that slot.
    static constexpr int32_t kIdle = -2;
    static constexpr int32_t kArmed = -1;

    InstList();
    ~InstList() override;

    // buildForm and closeForm of the list.
    void open() override;
    void close() override;
    bool handleEvent(int32_t code, intptr_t data) override;

    // --- What the multi view sets -------------------------------------------------------
    void setOwner(Module* owner) noexcept { owner_ = owner; }
    Module* owner() const noexcept { return owner_; }
    void setPage(int32_t page) noexcept { page_ = page; }
    int32_t page() const noexcept { return page_; }
    void setSingleRowMode(bool on) noexcept { singleRow_ = on; }
    bool singleRowMode() const noexcept { return singleRow_; }
    void setListEnabled(bool on) noexcept { enabled_ = on; }
    bool listEnabled() const noexcept { return enabled_; }

    // --- Rows -----------------------------------------------------------------------------
    // Creates, reuses and removes the rows of the page under the context's
    // edit lock.
    void rebuildRows(EditContext& context);
    void layoutRows();
    // False when the point (the list form's coordinates) lies outside the
    // view; else true with the slot index of the row there, or -1.
    bool rowAt(int32_t x, int32_t y, int32_t& slotIndex) const;
    // The row position before which a row dropped at content height y
    // lands (with `pixel`: the height where the insertion line goes).
    int32_t insertionAt(int32_t y, bool pixel) const;
    // Moves slot index 0 .. 15 of the page to before position 0 .. 16;
    // other values are ignored.
    void moveRow(int32_t slotIndex, int32_t target);
    void updateHeaderPictures();
    int32_t totalHeight() const;
    // The row controls of slot index j (null when none).
    InstHeaderBaseSFC* header(int32_t slotIndex) const noexcept;
    QV::QGL::SubFormControl* auxStrip(int32_t slotIndex) const noexcept;
    int32_t rowCount() const noexcept;
    // The row's rectangle in content coordinates (header and aux strip).
    QV::GP::Rect rowRect(int32_t slotIndex) const;
    int32_t listWidth() const noexcept { return listWidth_; }

    // --- Drag state -------------------------------------------------------------------------
    int32_t draggedSlot() const noexcept { return dragged_; }
    int32_t insertionPixel() const noexcept { return insertionPixel_; }
    int32_t closingSlot() const noexcept { return closingSlot_; }
    int32_t openingPosition() const noexcept { return openingPosition_; }
    int32_t gapHeight() const noexcept { return gap_; }
    // The picture that follows the pointer while a row drags.
    const QV::QGL::LabelControl& dragImage() const noexcept { return *dragImage_; }
    bool rowDragged(int32_t slotIndex) const noexcept
    {
        return slotIndex >= 0 && slotIndex < kRows && draggedRows_[std::size_t(slotIndex)];
    }

private:
    BEngine* engine() const noexcept;
    ZantrelFormManager* formManager() const noexcept;
    // The slot index shown at each row position of the page; the rack's
    // order is repaired first when it is not a permutation.
    std::array<int32_t, kRows> slotsInOrder() const;
    int32_t rowHeight(int32_t slotIndex) const;
    // A point of the list form (the pointer's) in the rows' coordinates.
    void toContent(int32_t& x, int32_t& y) const;
    bool rowVisible(int32_t slotIndex) const;
    void clearDrag();
    void tick();
    // Starts the scroll that brings the row of slot index j wholly into
    // view, when it is not already; scrollStep moves it on.
    void scrollRowIntoView(int32_t slotIndex);
    void scrollStep();
    void onMouse(const QV::UIA::MouseButtonEventData& mouse, bool& handled);
    void onMove(int32_t x, int32_t y);
    void relayoutMainWindow() const;
    void removeRow(int32_t slotIndex);

    Module* owner_ = nullptr;
    int32_t page_ = 0;
    bool enabled_ = true;
    bool singleRow_ = false;
    int32_t dragged_ = kIdle;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    // Where the press took the dragged row, from the row's top left.
    int32_t grabX_ = 0;
    int32_t grabY_ = 0;
    int32_t insertionPixel_ = -1;
    int32_t closingSlot_ = -1;
    int32_t openingPosition_ = -1;
    int32_t gap_ = 0;
    int32_t animationHeight_ = 0;
    int32_t listWidth_ = kRowWidth;
    // The scroll toward a selected row: from, to (vertical offsets) and
    // its start on the clock, -1 while none runs.
    static constexpr int64_t kScrollMicros = 500000;
    int32_t scrollFrom_ = 0;
    int32_t scrollTarget_ = 0;
    int64_t scrollStartUs_ = -1;
    std::unique_ptr<QV::QGL::LabelControl> dragImage_;
    QV::QGL::LabelControl* insertionLine_ = nullptr;
    QV::QGL::LabelControl* secondLabel_ = nullptr;
    std::array<InstHeaderBaseSFC*, kRows> headers_{};
    std::array<QV::QGL::SubFormControl*, kRows> auxStrips_{};
    std::array<bool, kRows> draggedRows_{};
};

class InstListSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "InstListSubFormControl"; }
    static QV::QGL::Control* create();

    void setEnabled(bool enabled) override;
    InstList* list() const noexcept;
};
