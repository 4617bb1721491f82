#pragma once
// The browser's modules tab ("BrowserViewModules", form resource 127): the
// engine's modules by category (Effects; Filters in seven groups;
// Modulators in four: envelopes, LFOs, other modulators, external sources)
// in a list whose rows drag out onto the editor panels, and an information
// pane for the selected module under a draggable separator.
//
// The browser container creates the tab with its others but keeps its
// button and host hidden and disabled: the tab is reached through its class
// name.
//
// The category, each category's group and whether the information shows
// are kept as "lastBrowserView3SubItem", "lastBrowserView3SubSubItem_1"
// (filters), "lastBrowserView3SubSubItem_2" (modulators) and
// "browserViewModules_InfoVisible".
//
// Threads: GUI thread.

#include "ui/browser/browser_view.h"

#include <array>
#include <cstdint>
#include <string>

class BrowserModuleInfo;
class BrowserModuleInfoCtrl;
class ModuleList;
class ModuleListSubFormControl;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

class BrowserViewModules : public BrowserView {
public:
    static constexpr int32_t kFormId = 127;
    static constexpr int32_t kGroupCount = 7;
    static constexpr std::array<int32_t, 3> kCategoryButtons = {31, 11, 13};
    static constexpr int32_t kInfoButton = 32;
    static constexpr std::array<int32_t, kGroupCount> kGroupButtons = {33, 16, 17, 37, 35, 36, 34};
    static constexpr int32_t kListHost = 1;
    static constexpr int32_t kInfoHost = 5;
    static constexpr int32_t kSeparator = 14;
    // The list frame (8, and 4 15 narrower) and the information frame (6
    // and 2, and 7 14 narrower).
    static constexpr int32_t kListFrame = 8;
    static constexpr int32_t kListInnerFrame = 4;
    static constexpr int32_t kInfoFrame = 6;
    static constexpr int32_t kInfoInnerFrame = 7;
    static constexpr int32_t kInfoBackFrame = 2;
    // Neither pane gets less than this.
    static constexpr int32_t kMinimumPane = 64;
    static constexpr int32_t kCurrentFont = 15;
    static constexpr int32_t kOtherFont = 64;
    // The group buttons' pictures: the first, the middle ones, the last.
    static constexpr int32_t kFirstGroupPicture = 66;
    static constexpr int32_t kMiddleGroupPicture = 67;
    static constexpr int32_t kLastGroupPicture = 68;
    // Cursor kinds over the separator and elsewhere.
    static constexpr int32_t kResizeCursor = 4;
    static constexpr int32_t kArrowCursorKind = 1;

    static const char* className() noexcept { return "BrowserViewModules"; }
    static QV::QGL::Form* create();

    // --- BrowserView ------------------------------------------------------------------
    void buildForm() override;
    void initView() override;
    void arrangePanes() override;
    QV::QGL::Control* upperSeparator() const override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onMouseMove(int32_t x, int32_t y, bool shift, bool control) override;
    bool onMouseDown(int32_t x, int32_t y, bool shift, bool control) override;
    bool onMouseUp(int32_t x, int32_t y, bool shift, bool control) override;
    void setSize(int32_t width, int32_t height) override;
    // Value changes of the category, information and group switches; none
    // is consumed.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // --- The tab's state ----------------------------------------------------------------
    // The stored category (0 Effects, 1 Filters, 2 Modulators) and groups,
    // held to their ranges.
    int32_t category() const noexcept;
    int32_t filterGroup() const noexcept;
    int32_t modulatorGroup() const noexcept;
    bool infoVisible() const noexcept;
    int32_t visibleGroupButtons() const noexcept { return visibleGroups_; }
    int32_t listHeight() const noexcept { return listHeight_; }
    bool draggingSeparator() const noexcept { return dragging_; }
    int32_t cursorKind() const noexcept { return cursorKind_; }
    // The top of the list: below the group row while it shows, else below
    // the category row.
    int32_t listTop() const noexcept;

    // Shows the module's information in the pane.
    void showModuleInfo(int32_t classId);

    QV::QGL::SwitchControl* categoryButton(int32_t category) const noexcept;
    QV::QGL::SwitchControl* infoButton() const noexcept { return info_; }
    QV::QGL::SwitchControl* groupButton(int32_t group) const noexcept;
    QV::QGL::LabelControl* separator() const noexcept { return separator_; }
    ModuleListSubFormControl* listHost() const noexcept { return listHost_; }
    BrowserModuleInfoCtrl* infoHost() const noexcept { return infoHost_; }
    QV::QGL::Control* frame(int32_t id) const noexcept;
    ModuleList* list() const noexcept;
    BrowserModuleInfo* info() const noexcept;

private:
    void setUpGroupButtons(int32_t count);
    void refreshCategory();
    void setCategory(int32_t category);
    void setGroup(int32_t group);
    void captionGroups();
    void showCursor(int32_t kind);
    void dragSeparatorTo(int32_t y);
    void endSeparatorDrag();

    std::array<QV::QGL::SwitchControl*, 3> categories_{};
    QV::QGL::SwitchControl* info_ = nullptr;
    std::array<QV::QGL::SwitchControl*, kGroupCount> groups_{};
    QV::QGL::Control* listFrame_ = nullptr;
    QV::QGL::Control* listInnerFrame_ = nullptr;
    QV::QGL::Control* infoFrame_ = nullptr;
    QV::QGL::Control* infoInnerFrame_ = nullptr;
    QV::QGL::Control* infoBackFrame_ = nullptr;
    QV::QGL::LabelControl* separator_ = nullptr;
    ModuleListSubFormControl* listHost_ = nullptr;
    BrowserModuleInfoCtrl* infoHost_ = nullptr;
    int32_t visibleGroups_ = 7;
    int32_t groupBottom_ = 0;
    int32_t categoryBottom_ = 0;
    int32_t listHeight_ = 0;
    bool dragging_ = false;
    int32_t cursorKind_ = 0;
};
