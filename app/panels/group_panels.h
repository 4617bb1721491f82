#pragma once
// The panels at the top of an instrument's editor that work on its groups:
//
//   GroupEditorModule     form 55: the visible group, the group edit menu,
//                         Edit All Groups, Group Solo, Select by MIDI,
//                         Create Empty Group, the edited group's voice group
//                         and its limits, the start-option rows
//   GroupListForm         the scrolling list of groups inside the editor,
//                         four columns of name switches with an edit toggle
//                         each; no form resource: it makes its controls;
//                         group files dropped on it become new groups
//   GroupListSubFormCtrl  control 36 of form 55, the list's host
//   GroupAmpModule        form 14: the edited group's volume, pan, output,
//                         phase invert and L/R swap
//
// Every event reads the instrument again and checks group indices against
// its current group count: a menu entry or a list control decoded after
// groups went does nothing.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include "engine/paths/path.h"

#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <memory>
#include <vector>

class BGroup;
class BProgram;
class ButtonMenuControlWrapper;
class GroupListForm;
namespace QV::UIA {
class DragDropData;
}
namespace QV::QGL {
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

class GroupEditorModule : public InstEditModule {
public:
    static const char* className() noexcept { return "GroupEditorModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 55;

    enum ControlId : int32_t {
        kEditAllSwitch = 1,
        kBackgroundLabel = 2,
        kGroupSoloSwitch = 4,
        kSelectByMidiSwitch = 7,
        kCreateGroupSwitch = 9,
        kSeparatorLabel = 14,
        kEditMenu = 22,
        kVisibleGroupMenu = 26,
        kVoiceGroupMenu = 29,
        kStartOptionsSwitch = 30,
        kGroupList = 36,
        kKillModeMenu = 38,
        kPreferReleasedMenu = 40,
        kExclusionMenu = 44,
        kMaxVoicesEdit = 95,
        kFadeTimeEdit = 96,
    };
    // The start-option rows' controls in row order.
    static constexpr int32_t kStartRows[4] = {34, 32, 10, 16};
    static constexpr int32_t kVoiceGroupTag = 373;
    static constexpr int32_t kCreateGroupReason = 19;
    // Key codes the editor reads.
    static constexpr int32_t kKeyUp = 14;
    static constexpr int32_t kKeyDown = 15;
    static constexpr int32_t kKeyLeft = 16;
    static constexpr int32_t kKeyRight = 17;
    static constexpr int32_t kListColumns = 4;

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    // Every group's edit flag becomes `on`, or for off whether it is the
    // active group; then a notice.
    void setEditAllGroups(bool on);
    void createEmptyGroup();
    // Arrows move the active group in the list's grid, Ctrl+D/C/X/V run the
    // group clipboard commands; true when the key was taken.
    bool handleKey(int32_t key, bool shift, bool ctrl);
    void layoutStartOptions();

    GroupListForm* list() const;
    // After an edit of the group list or the active group: a notice for the
    // instrument and the engine's refresh.
    void groupsChanged();

private:
    ButtonMenuControlWrapper* menu(int32_t id) const;
    void refreshVoiceGroup();
    void runEditMenu();
    void voiceGroupEdit(int32_t controlId);
};

class GroupListForm : public QV::QGL::ScrollableForm, public QV::QGL::ControlListener {
public:
    static const char* className() noexcept { return "GroupListForm"; }
    static QV::QGL::Form* create();

    static constexpr int32_t kColumnWidth = 145;
    static constexpr int32_t kRowHeight = 16;
    static constexpr int32_t kFirstToggleId = 100000;
    static constexpr int32_t kRenameEditId = 200000;
    static constexpr int32_t kTogglePicture = 384;
    static constexpr uint32_t kListColour = 0xFF3F3F3Fu;
    static constexpr uint32_t kActiveColour = 0xFFF6F6F6u;
    static constexpr uint32_t kActiveStateColour = 0xFFF4AE44u;
    static constexpr int32_t kSelectedPicture = 401;
    static constexpr int32_t kSelectedStatePicture = 402;

    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setOwner(GroupEditorModule* owner) noexcept { owner_ = owner; }
    GroupEditorModule* owner() const noexcept { return owner_; }
    // The controls brought to the groups' count, their texts and toggles,
    // and the group to keep in view scrolled into sight.
    void refresh();
    // The name whose rectangle holds the content point; -1 none.
    int32_t hitTest(int32_t x, int32_t y) const;
    void beginRename(int32_t group, int32_t x, int32_t y);
    void endRename(bool commit);
    void clearSelection();
    void showGroupInfo(int32_t group);
    // The tick's colouring of the names.
    void colourNames();

    int32_t rowCount() const noexcept { return int32_t(names_.size()); }
    QV::QGL::SwitchControl* nameSwitch(int32_t i) const;
    QV::QGL::SwitchControl* editToggle(int32_t i) const;
    QV::QGL::TextEditControl* renameEdit() const noexcept { return rename_; }
    int32_t renamedGroup() const noexcept { return renamed_; }
    // The rectangle of name i in the list's content.
    static QV::GP::Rect nameRect(int32_t i);
    // The group files (".zqg") of a drag, from the browser's rows or a file
    // list; a drop imports each into a new group.
    static std::vector<BPath> droppedGroupFiles(const QV::UIA::DragDropData& drag);

private:
    BProgram* program() const;
    void nameClicked(int32_t group, int32_t modifiers);

    GroupEditorModule* owner_ = nullptr;
    std::vector<QV::QGL::SwitchControl*> names_;
    std::vector<QV::QGL::SwitchControl*> toggles_;
    QV::QGL::TextEditControl* rename_ = nullptr;
    int32_t renamed_ = -1;
    bool renameArmed_ = false;
};

class GroupListSubFormCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "GroupListSubFormCtrl"; }
    static QV::QGL::Control* create();
    // The list made in code (it has no resource).
    std::unique_ptr<QV::QGL::Form> createForm() override;
    GroupListForm* list() const noexcept;
};

class GroupAmpModule : public InstEditModule {
public:
    static const char* className() noexcept { return "GroupAmpModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 14;

    enum ControlId : int32_t {
        kVolumeKnob = 2,
        kPanKnob = 3,
        kMuteSwitch = 4,
        kSoloSwitch = 5,
        kSoloMuteLabel = 7,
        kModSwitch = 9,
        kTitleLabel = 12,
        kOutputMenu = 17,
        kRoutingSwitch = 21,
        kPhaseSwitch = 22,
        kSwapSwitch = 23,
        kSoloMuteLabel2 = 28,
    };
    static constexpr int32_t kOutputTag = 367;

    GroupAmpModule();
    void buildForm() override;
    void refresh() override;
    void refreshSoloMute();
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
};

// What the group panels share.
namespace grouppanels {
// One entry of a button menu filled in code: text, caption (null: the
// text) and id.
struct MenuEntry {
    const char* text;
    const char* caption;
    int32_t id;
};
// A switch's value, 0 for anything else.
int32_t switchValue(const QV::QGL::Control* control);
void setSwitch(QV::QGL::Control* control, bool on);
// The switch draws its on state highlighted.
void highlightOnState(QV::QGL::Control* control);
} // namespace grouppanels

// Sizes the panel's host to the panel's height (the panels' forms differ
// from the rectangles the edit view's resource gives their hosts).
void fitHostToPanel(InstEditModule& panel);
