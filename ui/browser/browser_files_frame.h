#pragma once
// The frame the files and database tabs share (`BrowserViewFilesAndDB`): a
// header row, the tree or attribute area on top (its frame 4), the upper
// separator (6), the list below (its frame 5, optional), the lower
// separator (19), the instrument navigator's host (1) and the preview
// pane's host (7) under everything. The tab arranges the panes; the frame
// keeps both separators' heights in the preferences, refreshes the shown
// navigator every fifth tick and sets the preview's volume knob from the
// engine's preview gain.
//
// The files tab's arrangement and separator drags are here too
// (arrangeFilesPanes and the two drag operations), for the files tab's
// classes to call from their overrides.
//
// Threads: GUI thread.

#include "ui/browser/browser_view.h"

#include "ui/toolkit/sub_form_control.h"

#include <cstdint>

class BrowserPreviewSubFormControl;
class InfoBarPanel;

// Moves the control vertically so that its top is max(top, low), then
// min(that, high): high wins when low > high. Nothing is set when the top
// stays.
void clampSeparatorTop(QV::QGL::Control& control, int32_t low, int32_t high);

class BrowserViewFilesAndDB : public BrowserView {
public:
    static constexpr int32_t kNavigatorHost = 1;
    static constexpr int32_t kTree = 9;
    static constexpr int32_t kList = 2;
    static constexpr int32_t kTopFrame = 4;
    static constexpr int32_t kListFrame = 5;
    static constexpr int32_t kUpperSeparator = 6;
    static constexpr int32_t kPreviewHost = 7;
    static constexpr int32_t kBusyIndicator = 13;
    static constexpr int32_t kLowerSeparator = 19;
    static constexpr int32_t kNavigatorToggle = 31;
    static constexpr int32_t kSeparatorPicture = 71;
    static constexpr const char* kNavigatorClass = "InstrumentNavigatorSFCtrl";
    // The navigator is refreshed every this many ticks.
    static constexpr int32_t kNavigatorTicks = 5;
    // The least height of a pane between separators, and the room made
    // above the navigator when it is shown in a short view.
    static constexpr int32_t kPaneMinimum = 64;
    static constexpr int32_t kNavigatorRoom = 128;

    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // The view's size change, then computePaneArea and arrangePanes.
    void setSize(int32_t width, int32_t height) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    QV::QGL::Control* upperSeparator() const override;
    QV::QGL::Control* lowerSeparator() const override;

    // --- The frame's operations -------------------------------------------------------------
    virtual bool isNavigatorVisible() const;
    // A drag of `offset` pixels reported by the separator.
    virtual void onUpperSeparatorMoved(int32_t offset) { (void)offset; }
    virtual void onLowerSeparatorMoved(int32_t offset) { (void)offset; }
    // Fills the pane area for the current size.
    virtual void computePaneArea() = 0;

    const QV::GP::Rect& paneArea() const noexcept { return paneArea_; }
    QV::QGL::SubFormControl* navigatorHost() const noexcept { return navigatorHost_; }
    BrowserPreviewSubFormControl* previewHost() const noexcept { return previewHost_; }
    QV::QGL::Control* topFrame() const noexcept { return topFrame_; }
    QV::QGL::Control* listFrame() const noexcept { return listFrame_; }
    int32_t paneTop() const noexcept { return paneTop_; }
    int32_t previewReserve() const noexcept { return previewReserve_; }

protected:
    // The selected file's information: its description in the main
    // window's info bar (a sample's header, an instrument's, multi's or
    // bank's patch header; "no info available" for other kinds) and, for a
    // sample, the preview's pending file (started at once when
    // "browserAutoPreviewEnabled" is on and `autoPreview` allows it). Null
    // clears both. The preview keeps `path`: it must outlive the selection.
    void showFileInformation(const BPath* path, int32_t kind, bool autoPreview);

    // --- The files tab's panes (its overrides call these) ---------------------------------
    // Left 8, the recorded pane top, width - 5, height - the preview reserve.
    void computeFilesPaneArea();
    // Nothing before the navigator toggle exists; else the navigator shown
    // by "browserViewFiles_InfoVisible" (making room first), the panes'
    // widths, then the tree, list, navigator and preview under each other.
    void arrangeFilesPanes();
    void dragFilesUpperSeparator(int32_t offset);
    void dragFilesLowerSeparator(int32_t offset);
    // The navigator toggle's value change: flips the preference and
    // arranges again.
    void toggleFilesNavigator();

    QV::GP::Rect paneArea_{};

private:
    QV::QGL::Control* upper_ = nullptr;
    QV::QGL::Control* lower_ = nullptr;
    QV::QGL::Control* listFrame_ = nullptr;
    QV::QGL::Control* topFrame_ = nullptr;
    int32_t paneTop_ = 0;
    int32_t previewReserve_ = 0;
    QV::QGL::SubFormControl* navigatorHost_ = nullptr;
    int32_t navigatorCountdown_ = kNavigatorTicks;
    BrowserPreviewSubFormControl* previewHost_ = nullptr;
};
