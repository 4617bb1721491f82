#pragma once
// The base of every browser tab (`BrowserView`) and the control that hosts
// one in the browser's container (`BrowserViewSubFormControl`).
//
// A tab is initialised lazily, the first time it is selected (initView);
// its stretching label (1000) and up to two rows of header controls follow
// the width of the view; up to two draggable separators keep their height
// as a fraction of the view's height, restored from the preferences at
// initView and stored there when the view closes; left-button and hover
// mouse events that no control took go to the view's mouse handlers.
//
// Threads: GUI thread.

#include "app/module.h"

#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <memory>

namespace QV::QGL {
class SwitchControl;
}
class BrowserView;

// Registered as "BrowserViewSubFormControl": creates its form by class
// name and knows it as its view when the form is a BrowserView; the form
// follows the control's size.
class BrowserViewSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "BrowserViewSubFormControl"; }
    static QV::QGL::Control* create();

    // Null until the embedded form is made, and for a form that is no view
    // (a class not registered yet).
    BrowserView* view() const noexcept { return view_; }

    std::unique_ptr<QV::QGL::Form> createForm() override;
    // The control's state, then the view's setTabActive with the same.
    void setEnabled(bool enabled) override;
    void setRect(const QV::QGL::Rect& rect) override;
    void attach(QV::QGL::Form& form) override;

private:
    BrowserView* view_ = nullptr;
};

class BrowserView : public Module {
public:
    static constexpr int32_t kStretchLabel = 1000;
    static constexpr int32_t kRowCapacity = 7;
    // Row-2 mode: equal parts; any other value follows the build widths.
    static constexpr int32_t kRow2Equal = 1;
    // The form ids that name a view's separator preferences.
    static constexpr int32_t kFilesForm = 51;
    static constexpr int32_t kMonitorForm = 93;
    static constexpr int32_t kDatabaseForm = 122;
    static constexpr int32_t kLibrariesForm = 125;
    // A lower separator keeps this far from the upper one and the bottom.
    static constexpr int32_t kLowerSeparatorRoom = 64;
    // The focus-move notice, which the browser's forms leave to others.
    static constexpr int32_t kFocusMovedEvent = 100005;

    // The build: nothing when open; else the Module build, the stretching
    // label and its right margin. Views build their controls after it and,
    // with header rows, call recordHeaderRows last.
    void buildForm() override;
    // Module close, then storeSeparators.
    void close() override;
    // The Module handler first; else, while visible, a left press or double
    // click to onMouseDown, a left release to onMouseUp and a move without
    // a button to onMouseMove (their answer). Everything else: false.
    bool handleEvent(int32_t code, intptr_t data) override;
    // Ignored until the form manager has opened the main window's forms;
    // then the stretching label, the header rows and the separators follow.
    void setSize(int32_t width, int32_t height) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // --- The tab's own operations ------------------------------------------------------
    // First activation: restoreSeparators, then arrangePanes; views add
    // their first fill.
    virtual void initView();
    // Lays out the inner panes for the current size.
    virtual void arrangePanes() = 0;
    // The host control was enabled (true) or disabled (false).
    virtual void setTabActive(bool active) { (void)active; }
    virtual QV::QGL::Control* upperSeparator() const { return nullptr; }
    virtual QV::QGL::Control* lowerSeparator() const { return nullptr; }
    // Mouse handlers: the point in view coordinates; true when handled.
    virtual bool onMouseMove(int32_t x, int32_t y, bool shift, bool control);
    virtual bool onMouseDown(int32_t x, int32_t y, bool shift, bool control);
    virtual bool onMouseUp(int32_t x, int32_t y, bool shift, bool control);

    // --- Separators and header rows ------------------------------------------------------
    void restoreSeparators();
    void storeSeparators();
    // The build widths of both rows and the row geometry, from the current
    // width; views call it last in their build.
    void recordHeaderRows();
    // The trailing control of row 1, a switch drawn as the navigator toggle.
    void setTrailingControl(QV::QGL::SwitchControl* toggle);
    void setTrailingSwitch(bool on);

    // Whether the host control is visible.
    bool isShown() const noexcept;
    BrowserViewSubFormControl* hostControl() const noexcept { return host_; }
    void setHostControl(BrowserViewSubFormControl* host) noexcept { host_ = host; }
    QV::QGL::Control* stretchControl() const noexcept { return stretch_; }

protected:
    // The preference of a view's separator (upper or lower), null when the
    // view keeps none.
    int32_t* separatorPreference(bool upper) const;

    // Header rows: the views fill them before recordHeaderRows.
    std::array<QV::QGL::Control*, kRowCapacity> row1_{};
    int32_t row1Count_ = 0;
    std::array<QV::QGL::Control*, kRowCapacity> row2_{};
    int32_t row2Count_ = 0;
    QV::QGL::Control* trailing_ = nullptr;
    int32_t row2Mode_ = 0;

private:
    void layoutRow(const std::array<QV::QGL::Control*, kRowCapacity>& row, int32_t count,
                   const std::array<int32_t, kRowCapacity>& widths, int32_t x, int32_t reserve, int32_t lastRight,
                   int32_t newWidth, bool equal);

    QV::QGL::Control* stretch_ = nullptr;
    int32_t stretchMargin_ = 0;
    std::array<int32_t, kRowCapacity> row1Widths_{};
    std::array<int32_t, kRowCapacity> row2Widths_{};
    int32_t buildWidth_ = 0;
    int32_t row1Left_ = 0;
    int32_t row1Reserve_ = 3;
    int32_t row2Left_ = 0;
    int32_t row2Margin_ = 0;
    BrowserViewSubFormControl* host_ = nullptr;
};
