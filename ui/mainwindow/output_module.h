#pragma once
// The output section (form resource 87, class "OutputModule"), the rack
// container's mixer of the engine's output channels, in its
// "OutputModuleSubFormControl": the row of channel strips (1, an
// OutputsSubFormControl, output_channel.h), the add (31) and delete (33)
// buttons, the toggles of the strips' insert slots (37) and of the insert
// editor (40), and the preset and batch menu (24).
//
// The insert editor shows, above the row, the panel of the insert slot the
// user selected on a strip: an "InstEditSubFormCtrl" (control 10000) made by
// its class name, with the panel class and form of the slot's effect
// (filters by their subtype), placed at the output chain (2) and the slot.
// While the panel's class is not registered no editor shows.
//
// The panel grows and shrinks upward: its height is the row's plus 42, and
// the editor's while it shows; the host's top edge moves by the difference
// and the main window lays out again.
//
// The update tick (event 2) comes from a timer of the panel's own, through
// a hidden relay control, while the panel shows; the strips follow their
// meters and hover hints on it.
//
// Threads: GUI thread. The strips and the editor are made under the edit
// context's lock.

#include "app/module.h"

#include "ui/mainwindow/output_section_ops.h"

#include "engine/paths/path.h"

#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <string>
#include <vector>

class ButtonMenuControlWrapper;
class Outputs;
class TimerTickRelay;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

class OutputModule : public Module {
public:
    static constexpr int32_t kFormId = 87;
    enum ControlId : int32_t {
        kRow = 1,
        kFrameLabel = 3,
        kFillerLabel = 4,
        kSeparatorLabel = 5,
        kTitle = 6,
        kPresetMenu = 24,
        kAdd = 31,
        kDelete = 33,
        kInsertsToggle = 37,
        kEditorToggle = 40,
        kEditor = 10000,
    };
    // The output channel strips' addresses in the change notices.
    static constexpr int32_t kFirstChannelAddress = 8192;
    static constexpr int32_t kOutputChain = 2;
    static constexpr int32_t kNoticeChannel = 4;
    // The row's place: 8 pixels in from the sides and the bottom; the panel
    // is 42 pixels higher than the row.
    static constexpr int32_t kRowMargin = 8;
    static constexpr int32_t kExtraHeight = 42;
    static constexpr int32_t kTickMs = 40;

    // The panel of an insert's effect: class name and form, and the caption
    // of its label 6 (null for none). Null class for an effect without one.
    struct EditorPanel {
        const char* className;
        int32_t formId;
        const char* caption;
    };
    static EditorPanel editorPanelFor(int32_t effectClass, int32_t subtype) noexcept;
    // The effect module id: (class | 0x400) << 8 | subtype.
    static int32_t effectModuleId(int32_t effectClass, int32_t subtype) noexcept;

    static const char* className() noexcept { return "OutputModule"; }
    static QV::QGL::Form* create();

    OutputModule();
    ~OutputModule() override;

    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void onChange(const ChangeRecord& record, int32_t channel) override;

    // The engine operations (null: the real ones); the strips take them too.
    void setEngineOps(OutputSectionOps* ops);
    OutputSectionOps& ops() const noexcept { return *ops_; }

    Outputs* row() const noexcept;
    QV::QGL::SwitchControl* switchControl(int32_t id) const noexcept;
    // The editor shown, null when none is; the effect module id it shows.
    QV::QGL::SubFormControl* editor() const noexcept { return editor_; }
    int32_t editorModuleId() const noexcept { return editorModuleId_; }

    // The dialogs of the add button and of a strip's routing button, which
    // the program installs (none: the buttons open nothing).
    using DialogOpener = void (*)(OutputModule& panel, int32_t channel);
    static void setCreateOutputsOpener(DialogOpener opener) noexcept;
    static void setOutputDialogOpener(DialogOpener opener) noexcept;
    void openCreateOutputsDialog();
    void openOutputDialog(int32_t channel);

    // The preset and batch menu (24), filled afresh from the preset folder;
    // the listed presets' paths, an entry's id its index there.
    ButtonMenuControlWrapper* presetMenu() const noexcept { return presetMenu_; }
    const std::vector<BPath>& presetPaths() const noexcept { return presetPaths_; }
    void rebuildPresetMenu();
    // Carries out the menu's pick, then tells every panel.
    void runPresetPick();

    // The enabled states of add and delete.
    void updateButtonStates();
    // Deletes the first selected strip's channel, then tells every panel.
    void deleteSelectedChannel();
    // Change notices with index 1 for the rack, the current instrument and
    // every rack slot's first program.
    void broadcastToAll();
    void layout();

private:
    bool insertsVisible() const;
    void setInsertsVisible(bool on);
    // Creates, replaces or removes the editor; true when it made one.
    bool updateEditor();
    void removeEditor();

    EngineOutputSectionOps engineOps_;
    OutputSectionOps* ops_ = &engineOps_;
    QV::QGL::SubFormControl* rowHost_ = nullptr;
    ButtonMenuControlWrapper* presetMenu_ = nullptr;
    TimerTickRelay* relay_ = nullptr;
    std::vector<BPath> presetPaths_;
    // While a pick runs the menu's model stays as the pick found it.
    bool picking_ = false;
    QV::QGL::SubFormControl* editor_ = nullptr;
    int32_t editorModuleId_ = -1;
};

// Hosts the panel in the rack container.
class OutputModuleSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "OutputModuleSubFormControl"; }
    static QV::QGL::Control* create();
    OutputModule* panel() const noexcept;
};
