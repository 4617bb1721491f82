#pragma once
// The mapping editor and the loop editor in floating windows of their own:
// MapPopup ("Mapping Editor", form 177) hosts the mapping editor panel,
// SamplePopup ("Loop Editor", form 84) the sample editor panel. The owner
// (the instrument edit view) makes each once, shows and hides it, and is
// called back when the user closes it; closing only hides the window.
//
// Each popup offers three sizes, A, B and C, whose widths and heights are
// preferences ("mapPopupWidth_A" .. "mapPopupHeight_C",
// "samplePopupWidth_A" .. "samplePopupHeight_C"); the size chosen in its
// size menu is one too ("lastViewSizeMapPopup", "lastViewSizeSamplePopup",
// 0 A, 1 B, 2 C). The popups never write the slots; every size and the
// choice are clamped to their ranges where a popup reads them, so a value
// stored out of range shows as its limit and stays as it was stored.
//
// The panel sits in sub-form control 1 (an "InstEditSubFormCtrl"), which
// makes it by its form class name. Until that class is registered the
// control holds an empty form of its own size. A hosted panel that also
// derives from PopupPanel is told when it enters the popup and when the
// user closes the popup; a hosted Module refreshes after every resize.
//
// Hints of the popup's controls go to the main window: the popup's form
// manager forwards them to the form manager of the edit context.
//
// Threads: GUI thread. A popup's tick waits for the edit context's section
// and skips while the program is in a busy phase, so the panel never paints
// engine state that another part of the program is changing.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"

#include "engine/settings/preferences.h"

#include <array>
#include <cstdint>

class ButtonMenuControlWrapper;
class EditContext;

namespace QV::QGL {
class ResourceManager;
class SubFormControl;
} // namespace QV::QGL

// What a panel shown in an editor popup does for it.
class PopupPanel {
public:
    virtual ~PopupPanel() = default;
    // Once, after the popup made the panel: the panel takes the popup's
    // look (its frame and the controls the popup does not use go).
    virtual void prepareForPopup() = 0;
    // The user closed the popup (before it hides).
    virtual void popupClosed() {}
};

// A plain form manager whose hints are shown by another one (the main
// window's): the hint window, the help texts of the controls under the
// pointer and their end.
class HintForwardingFormManager : public QV::QGL::FormManager {
public:
    // `target` may be null: the hints then go nowhere.
    explicit HintForwardingFormManager(QV::QGL::FormManager* target);

    QV::QGL::FormManager* target() const noexcept { return target_; }

    void showHint(QV::QGL::Control& control) override;
    void hideHint() override;
    void showHelpTag(const std::string& key) override;
    void hintsSwitchedOff() override;

private:
    QV::QGL::FormManager* target_;
};

// What tells the two popups apart.
struct EditorPopupLayout {
    const char* title;
    int32_t formId;
    int32_t sizeMenuId;
    int32_t captionId;
    // The sizes A, B and C and the chosen one, in the preferences.
    std::array<int32_t Preferences::*, 3> widths;
    std::array<int32_t Preferences::*, 3> heights;
    int32_t Preferences::*chosen;
    // The smallest height a slot is read as.
    int32_t minimumHeight;
};

class EditorPopup;

// The popup's form: the panel's host control and the size menu.
class EditorPopupForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    explicit EditorPopupForm(EditorPopup& popup) : popup_(popup) {}

    // The first open looks the controls up and fills the size menu; later
    // opens only reopen.
    void open() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    QV::QGL::SubFormControl* panelHost() const noexcept { return host_; }
    ButtonMenuControlWrapper* sizeMenu() const noexcept { return sizeMenu_; }

private:
    EditorPopup& popup_;
    bool built_ = false;
    QV::QGL::SubFormControl* host_ = nullptr;
    ButtonMenuControlWrapper* sizeMenu_ = nullptr;
};

class EditorPopup : public QV::QGL::Window<QV::UIA::PopupWindow> {
public:
    static constexpr int32_t kPanelHostId = 1;
    static constexpr int32_t kSlots = 3;
    static constexpr int32_t kMinimumWidth = 619;
    static constexpr int32_t kMaximumWidth = 1600;
    static constexpr int32_t kMaximumHeight = 1200;
    // The window style word: the popup takes file drops (the panels' own).
    static constexpr uint32_t kStyle = QV::UIA::WindowDescription::kAcceptsDrops;
    static constexpr int32_t kLeft = 400;
    static constexpr int32_t kTop = 300;

    using CloseCallback = void (*)(void* userData);

    ~EditorPopup() override;

    const EditorPopupLayout& layout() const noexcept { return layout_; }
    EditorPopupForm& form() noexcept { return form_; }
    HintForwardingFormManager& hintManager() noexcept;
    QV::QGL::SubFormControl* panelHost() const noexcept { return form_.panelHost(); }
    ButtonMenuControlWrapper* sizeMenu() const noexcept { return form_.sizeMenu(); }
    // The hosted form: the panel, or the empty form standing in for it.
    QV::QGL::Form* panel() const noexcept;

    // Called with the user data when the user closes the popup.
    void setCloseCallback(CloseCallback callback, void* userData) noexcept
    {
        closeCallback_ = callback;
        closeUserData_ = userData;
    }

    // Shows (at the chosen size) or hides the window and the panel.
    void showPopup(bool show);
    // The chosen size (0 A, 1 B, 2 C) and a slot's width and height, as
    // clamped when read.
    int32_t chosenSize() const noexcept;
    QV::UIA::Size slotSize(int32_t slot) const noexcept;
    // Sets the window's client area to the chosen slot's size (nothing when
    // it has it) and moves a window that then runs past its screen's edges
    // back onto it.
    void applyPopupSize();
    // The size menu picked a slot: it becomes the choice and the size.
    void chooseSize(int32_t slot);

    bool handleEvent(int32_t code, intptr_t data) override;

protected:
    EditorPopup(const EditorPopupLayout& layout, QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner,
                EditContext& context);

private:
    void tickUnlessBusy(intptr_t data);
    void resized();
    void closedByUser();
    // An empty stand-in form takes its host's size.
    void fitStandIn();

    const EditorPopupLayout& layout_;
    EditorPopupForm form_;
    QV::UIA::WindowBase* owner_;
    EditContext& context_;
    CloseCallback closeCallback_ = nullptr;
    void* closeUserData_ = nullptr;
};

class MapPopup final : public EditorPopup {
public:
    static constexpr int32_t kFormId = 177;
    static constexpr int32_t kSizeMenuId = 28;
    static constexpr int32_t kCaptionId = 39;
    static const EditorPopupLayout kLayout;

    MapPopup(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, EditContext& context)
        : EditorPopup(kLayout, resources, owner, context)
    {
    }
};

class SamplePopup final : public EditorPopup {
public:
    static constexpr int32_t kFormId = 84;
    static constexpr int32_t kSizeMenuId = 32;
    static constexpr int32_t kCaptionId = 44;
    static const EditorPopupLayout kLayout;

    SamplePopup(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, EditContext& context)
        : EditorPopup(kLayout, resources, owner, context)
    {
    }
};
