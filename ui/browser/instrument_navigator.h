#pragma once
// The instrument navigator: a small panel (form 222) embedded in the files,
// database and libraries tabs that lists the rack's instruments sixteen
// slots at a time. From it the user picks the slot that gets MIDI and the
// keyboard, opens an instrument for editing or leaves editing, solos and
// mutes slots, turns between the four pages and drops instrument and sample
// files into free slots of the shown page.
//
// InstNavList is its list: column 0 the name, 1 the solo state, 2 the
// silenced state, both drawn with the picture of a template switch of the
// form. A row's value is its instrument address (slot × 128, plus the
// current program of a bank). InstrumentNavigatorSFCtrl hosts the panel
// inside a tab.
//
// Threads: GUI thread.

#include "app/module.h"

#include "ui/controls/list2_control_ex.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <memory>

namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL
namespace QV::UIA {
class DragDropData;
}

class InstNavList : public List2ControlEx {
public:
    static const char* className() noexcept { return "InstNavList"; }
    static QV::QGL::Control* create();

    void setTemplates(QV::QGL::SwitchControl* solo, QV::QGL::SwitchControl* mute) noexcept
    {
        solo_ = solo;
        mute_ = mute;
    }
    // The cell under a point of the form: row and column, -1 when the
    // point is on the header or off the cells.
    QV::QGL::ListCell cellAtFormPoint(int32_t x, int32_t y) const;
    // The wheel, the bar's arrows and track and the end of a thumb drag
    // scroll by pixels: the list then comes to rest with a whole row at its
    // top (or at its end), not part-way through one.
    bool handleEvent(int32_t code, intptr_t data) override;

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::QGL::Rect& rect) override;

private:
    QV::QGL::SwitchControl* solo_ = nullptr;
    QV::QGL::SwitchControl* mute_ = nullptr;
};

class InstrumentNavigator : public Module {
public:
    static constexpr int32_t kFormId = 222;
    static constexpr int32_t kNoticeChannel = 4;
    static constexpr int32_t kList = 1;
    static constexpr int32_t kFirstPageButton = 2;
    static constexpr int32_t kCloseButton = 6;
    static constexpr int32_t kTitle = 7;
    static constexpr int32_t kSoloTemplate = 8;
    static constexpr int32_t kMuteTemplate = 9;
    static constexpr int32_t kRowHeight = 17;
    static constexpr int32_t kListFont = 137;
    static constexpr int32_t kOnFont = 67;
    static constexpr int32_t kOffFont = 62;
    static constexpr int32_t kListIconStrip = 661;
    static constexpr const char* kNoFreeSlotText = "Sorry, no free programs available!";

    using CloseHandler = void (*)(void* owner);

    static const char* className() noexcept { return "InstrumentNavigator"; }
    static QV::QGL::Form* create();

    InstrumentNavigator();
    ~InstrumentNavigator() override;

    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;
    void refresh() override;
    void onChange(const ChangeRecord& record, int32_t channel) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void fillRows();
    void setPage(int32_t page);
    void updatePageButtons();
    void layout();
    // The first empty slot of the rack's current page as slot × 128; -1
    // (after telling the user) when the page is full.
    int32_t findFreeSlot();
    // Whether the drag carries files the navigator takes; unless `test`, it
    // loads them.
    bool acceptDrop(QV::UIA::DragDropData& drag, bool test);

    int32_t shownPage() const noexcept { return page_; }
    bool closeRequested() const noexcept { return closeRequested_; }
    void setCloseRequested(bool on) noexcept { closeRequested_ = on; }
    bool upperPagesEmpty() const noexcept { return upperPagesEmpty_; }
    void setCloseHandler(CloseHandler handler, void* owner) noexcept
    {
        closeHandler_ = handler;
        closeOwner_ = owner;
    }
    InstNavList* list() const noexcept { return list_; }
    QV::QGL::SwitchControl* pageButton(int32_t page) const noexcept { return pages_[std::size_t(page & 3)]; }

private:
    void placeList();
    bool handleListMouse(intptr_t data);
    void noticeRows(int32_t address);
    void loadIntoFreeSlot(const BPath& path);

    int32_t page_ = 0;
    bool closeRequested_ = false;
    bool upperPagesEmpty_ = true;
    std::array<QV::QGL::SwitchControl*, 4> pages_{};
    QV::QGL::SwitchControl* close_ = nullptr;
    QV::QGL::LabelControl* title_ = nullptr;
    InstNavList* list_ = nullptr;
    int32_t listTop_ = 0;
    int32_t rightMargin_ = 0;
    int32_t bottomMargin_ = 0;
    // The edited instrument whose row was last scrolled into view; none
    // yet, or the list's height has changed since.
    static constexpr int32_t kNoRowShown = -2;
    int32_t shownEdited_ = kNoRowShown;
    CloseHandler closeHandler_ = nullptr;
    void* closeOwner_ = nullptr;
};

class InstrumentNavigatorSFCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "InstrumentNavigatorSFCtrl"; }
    static QV::QGL::Control* create();

    // The panel takes the control's size when it is made and whenever the
    // control's rectangle changes.
    void attach(QV::QGL::Form& form) override;
    void setRect(const QV::QGL::Rect& rect) override;
    void setVisible(bool visible) override;
    std::unique_ptr<QV::QGL::Form> createForm() override;
    InstrumentNavigator* navigator() const noexcept;
};
