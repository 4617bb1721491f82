#pragma once
// Multi: the multi view (form resource 133) inside the rack container. In
// the rack view it shows the header bar (control 1) and the list of the
// current page (controls 5, 7, 13, 19 for pages 0 to 3); while an
// instrument is open for editing, the edit bar (2) and the edit view (20).
// It switches between the two on the outermost change notice for the whole
// rack (-1), following the rack's edited address; it takes file drops onto
// the rows and loads them into the slots shown there, and steps the edit
// view to the next or previous instrument in display order.
//
// MultiSubFormControl hosts it in the rack container (control 1 of form
// 142).
//
// Threads: GUI thread.

#include "app/panels/rack_container.h"

#include "engine/paths/path.h"

#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <vector>

class InstList;
class InstListSubFormControl;
class MultiControlsEditForm;
class MultiControlsNonEditForm;
class RackEditView;
namespace QV::UIA {
class DragDropData;
}

class Multi : public MultiView {
public:
    static constexpr int32_t kFormId = 133;
    static const char* className() noexcept { return "Multi"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kHeaderBarId = 1,
        kEditBarId = 2,
        kSeparatorLineId = 3,
        kBackgroundId = 9,
        kScriptEditorId = 10,
        kScriptFrameId = 11,
        kEditViewId = 20,
        kPlaceholderId = 21,
    };
    static constexpr std::array<int32_t, 4> kListIds{5, 7, 13, 19};
    static constexpr int32_t kPages = 4;
    static constexpr int32_t kSlotsPerPage = 16;
    // The engine's change flags the tick reads: every slot and the rack,
    // or every slot.
    static constexpr int32_t kRackAndSlotsFlag = 387;
    static constexpr int32_t kSlotsFlag = 368;
    // The notice channels the view hears: 0 switches views, 7 ends a
    // delivery.
    static constexpr int32_t kSwitchChannel = 0;
    static constexpr int32_t kEndChannel = 7;

    // --- Module ------------------------------------------------------------------------
    void buildForm() override;
    void close() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;
    void onChange(const ChangeRecord& record, int32_t channel) override;

    // --- MultiView -------------------------------------------------------------------------
    void rebuildLists() override;
    void setSingleInstrumentMode(bool on) override;
    int32_t contentHeight() const override;
    int32_t scriptEditorHeight() const override;
    void closeEditorPopups() override;
    void centreUpDownMixOnNextLayout() override;

    // --- The view ------------------------------------------------------------------------
    void showPage(int32_t page);
    int32_t currentPage() const noexcept { return page_; }
    void layout();
    void editAdjacentInstrument(bool next);
    bool acceptDrop(QV::UIA::DragDropData& drag, bool testOnly, int32_t slot);
    void loadPendingFiles();
    // The slot under a point of the form: -1 on the current page's list but
    // on no row; false outside the list.
    bool slotAt(int32_t x, int32_t y, int32_t& slot) const;
    void setMinimisedForPage(bool on);
    void setAuxVisibleForPage(bool on);
    void setMultiScriptVisible(bool on);

    bool editMode() const noexcept { return editMode_; }
    bool singleInstrumentMode() const noexcept { return single_; }
    bool rememberedSingleInstrumentMode() const noexcept { return rememberedSingle_; }
    int32_t noticeDepth() const noexcept { return noticeDepth_; }
    InstList* list(int32_t page) const noexcept;
    InstListSubFormControl* listHost(int32_t page) const noexcept;
    QV::QGL::SubFormControl* headerBarHost() const noexcept { return headerBar_; }
    QV::QGL::SubFormControl* editBarHost() const noexcept { return editBar_; }
    MultiControlsNonEditForm* headerBar() const noexcept;
    MultiControlsEditForm* editBar() const noexcept;
    QV::QGL::SubFormControl* editViewHost() const noexcept { return editHost_; }
    // The edit view's interface, null while its class is not registered.
    RackEditView* editView() const noexcept;
    QV::QGL::Control* placeholder() const noexcept { return placeholder_; }

private:
    // Loads one file of a drop of several into its slot; false when the
    // load asked for missing content, which ends the drop.
    bool loadNextOfDrop(BEngine& engine, const BPath& file, int32_t slot);
    // Loads the instrument or bank files of a drop into the target slot and
    // the slots after it.
    void loadDroppedFilesFrom(BEngine& engine, const std::vector<BPath>& files, int32_t target);
    BBank* rack() const noexcept;
    // The page's list shows (in the rack view) and the rack's page follows.
    void applyPage(int32_t page);
    bool reducedMode() const noexcept;
    void enterEditMode();
    void leaveEditMode(bool clearSelection);
    void dropGroupDescription();
    void queueOccupiedSlots(bool broadcast, int32_t firstSlot, int32_t lastSlot);
    void markHeadersForRefresh(int32_t firstSlot, int32_t lastSlot);
    void selectLoadedSlotForSingleRow();
    int32_t firstFreeSlot(int32_t page) const noexcept;
    void relayoutMainWindow(bool now);
    // The rack that hosts this view, null outside the program's window.
    RackContainerForm* rackContainer() const;

    std::vector<BPath> samples_;
    std::vector<BPath> banks_;
    std::vector<BPath> instruments_;
    BPath snapshot_;
    BPath multi_;
    int32_t targetSlot_ = -1;
    bool single_ = false;
    bool rememberedSingle_ = false;
    int32_t page_ = 0;
    QV::QGL::SubFormControl* scriptEditor_ = nullptr;
    QV::QGL::Control* separatorLine_ = nullptr;
    QV::QGL::Control* scriptFrame_ = nullptr;
    QV::QGL::SubFormControl* editHost_ = nullptr;
    std::array<InstListSubFormControl*, kPages> lists_{};
    QV::QGL::Control* background_ = nullptr;
    QV::QGL::Control* placeholder_ = nullptr;
    QV::QGL::SubFormControl* headerBar_ = nullptr;
    QV::QGL::SubFormControl* editBar_ = nullptr;
    bool editMode_ = false;
    bool laying_ = false;
    int32_t noticeDepth_ = 0;
};

class MultiSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "MultiSubFormControl"; }
    static QV::QGL::Control* create();
    Multi* multi() const noexcept;
};
