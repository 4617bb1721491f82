#pragma once
// The libraries tab's scrolling list (`BrowserLibraries`, form class
// "BrowserLibraries"): one banner (a `LibraryItem` in a `LibraryItemSFC`)
// per content library that is listed in the tab, stacked in the order the
// user gave them. A banner is reordered by pressing on it and moving the
// mouse more than 5 pixels: it is picked up, the others close the gap, a
// white insertion line follows the drag, and on the drop the banner slides
// into its new place; the new order is kept in the libraries' user list
// indexes (0, 1, 2, ...), which reach the registry when the preferences are
// saved at exit.
//
// `BrowserLibrariesSFC` ("BrowserLibrariesSFC") hosts the list in the tab;
// `DragDropDataLibrary` is the reorder drag's payload (the internal format
// "BrowserDropFormatLibrary"), carrying the dragged banner's index.
//
// Animations run on the form's timer events and measure time with the
// process clock (currentClock), so tests drive them with a manual clock.
//
// Threads: GUI thread. Removing a library runs as a closure queued to the
// GUI thread by the banner that asks for it (it deletes that banner).

#include "ui/browser/library_item.h"

#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/window/clipboard_format.h"

#include "varave/gp/async_events.h"

#include <cstdint>
#include <memory>
#include <vector>

class BrowserViewLibraries;
class ContentLibrary;
namespace QV::QGL {
class LabelControl;
}
namespace QV::UIA {
class DragDropData;
}

// The payload of a banner's reorder drag.
class DragDropDataLibrary : public QV::UIA::InternalPayload {
public:
    // Of the type registered for "BrowserDropFormatLibrary" (0 before the
    // drop formats are registered).
    DragDropDataLibrary();
    static int32_t formatId() noexcept;
    int32_t index = -1;
};

// easeOutExpo truncated, as the banner animations step.
int32_t easedStep(int64_t elapsedMs, int32_t current, int32_t target, int32_t durationMs);

class BrowserLibraries : public QV::QGL::ScrollableForm, public LibraryItemOwner {
public:
    static constexpr const char* kClassName = "BrowserLibraries";
    static constexpr int32_t kInsertionLine = 9999;
    static constexpr int32_t kFirstItemId = 600000;
    static constexpr uint32_t kListColour = 0xff1a1a1a;
    // A press must move more than this many pixels to pick a banner up.
    static constexpr int32_t kPickUpDistance = 5;
    static constexpr int32_t kAnimationMs = 3000;
    // Auto-scroll near the edges while a drag runs.
    static constexpr int32_t kAutoScrollEdge = 5;
    static constexpr int32_t kAutoScrollStep = 6;
    // Animation modes.
    static constexpr int32_t kNoAnimation = 0;
    static constexpr int32_t kClosingGap = 1;
    static constexpr int32_t kOpeningGap = 2;

    static QV::QGL::Form* create();

    BrowserLibraries();
    ~BrowserLibraries() override;

    void open() override;
    void close() override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    void setOwnerView(BrowserViewLibraries* view) noexcept { view_ = view; }
    BrowserViewLibraries* ownerView() const noexcept { return view_; }

    // Recreates every banner from the library records: those not removed
    // by the user and listed (visibility 3), sorted by their user list
    // index (equal indexes keep the libraries' own order).
    void rebuild();
    // Pick-up of banner `index`; false when nothing was picked up (fewer
    // than two banners, an index outside them). With `systemDrag` the reorder
    // drag runs and the call returns when it ended.
    bool pickUp(int32_t index, bool systemDrag);
    void finishMove();
    // Every banner's library gets its place in the list as its user list index.
    void storeOrder();

    // --- LibraryItemOwner ---------------------------------------------------------------
    void layoutItems() override;
    void resetDrag() override;
    bool isMovingItem() const override { return targetTop_ >= 0; }
    void openFile(const BPath& path) override;
    void removeLibrary(int32_t libraryId, uint32_t subId) override;
    void locateLibrary(int32_t libraryId, uint32_t subId) override;
    void showFileDescription(const QV::DB::PatchInfo& info) override;
    int32_t scrollOffset() const override;
    int32_t visibleHeight() const override;
    void setScrollOffset(int32_t offset) override;

    // The banners' hosts in display order (the picked-up one is not among
    // them while it is dragged).
    const std::vector<LibraryItemSFC*>& items() const noexcept { return items_; }
    LibraryItem* itemAt(int32_t index) const noexcept;
    QV::QGL::LabelControl* insertionLine() const noexcept { return line_; }
    int32_t pressedIndex() const noexcept { return pressed_; }
    int32_t draggedIndex() const noexcept { return dragged_; }
    int32_t insertionIndex() const noexcept { return insertion_; }
    int32_t animationMode() const noexcept { return mode_; }
    LibraryItemSFC* draggedControl() const noexcept { return draggedControl_; }
    const DragDropDataLibrary* payload() const noexcept { return payload_.get(); }

private:
    // The reorder drag's origin: hears the end of the drag (1304).
    struct DragOrigin : QV::UIA::EventTarget {
        BrowserLibraries* list = nullptr;
        bool handleEvent(int32_t code, intptr_t data) override;
    };

    bool handleMouse(int32_t code, intptr_t data);
    bool dragOver(QV::UIA::DragDropData& drag);
    bool drop();
    void dragFinished(int32_t effect);
    void stepAnimation();
    void autoScroll();
    void startOpeningGap();
    void capture(bool on);
    void clearItems();
    // Form coordinates into content coordinates.
    void toContent(int32_t& x, int32_t& y) const;

    BrowserViewLibraries* view_ = nullptr;
    std::vector<LibraryItemSFC*> items_;
    QV::QGL::LabelControl* line_ = nullptr;
    int32_t nextId_ = kFirstItemId;
    int32_t pressed_ = -1;
    int32_t pressX_ = -1;
    int32_t pressY_ = -1;
    int32_t dragged_ = -1;
    int32_t insertion_ = -1;
    LibraryItemSFC* draggedControl_ = nullptr;
    int32_t mode_ = kNoAnimation;
    int32_t targetTop_ = -1;
    int64_t animationStartUs_ = 0;
    int64_t animationNowUs_ = 0;
    bool autoScroll_ = false;
    bool captured_ = false;
    int32_t lastDragX_ = 0;
    int32_t lastDragY_ = 0;
    std::unique_ptr<DragDropDataLibrary> payload_;
    DragOrigin origin_;
};

class BrowserLibrariesSFC : public QV::QGL::SubFormControl {
public:
    static constexpr const char* kClassName = "BrowserLibrariesSFC";
    static QV::QGL::Control* create();

    BrowserLibrariesSFC();
    // The list it made; null before.
    BrowserLibraries* list() const noexcept { return list_; }
    std::unique_ptr<QV::QGL::Form> createForm() override;
    // The list takes the control's size.
    void attach(QV::QGL::Form& form) override;
    void setRect(const QV::QGL::Rect& rect) override;

private:
    BrowserLibraries* list_ = nullptr;
};
