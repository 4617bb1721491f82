#pragma once
// The script panels: the five slot tabs of an instrument's (or the multi's)
// scripts, the user interface each script declares, the source editor and
// the performance view in the large instrument header.
//
//   ScriptModule ("ScriptModule", forms 45 and 129): tabs 3, 5, 6, 7, 4 for
//     slots 0 to 4, the script's user interface in sub-form 2 and the
//     editor in sub-form 1.
//   ScriptUIModule ("ScriptUIModule", 158) and MultiScriptUIModule
//     ("MultiScriptUIModule", 161): the controls one slot declares, with
//     Edit (9), the lock mark (1), Bypass (11) and Preset (16).
//   ScriptEditModule ("ScriptEditModule", 156 and 240): editors 1 to 5, the
//     change lamp 6, "Apply from..." 8, the source label 9, the title 16,
//     "Lock with Password" 21, the status line 23 and Apply 26.
//   PerfViewModule ("PerfViewModule", 190): the performance view, with tabs
//     21, 22, 23, 25, 27 and the tab bar 1.
//
// A panel's address names an instrument (0 .. 8191) or, when negative, the
// multi. The slot records are BParScript (the slot's title is its
// description, its edit-open flag sourceEditorOpen, its apply-from-clipboard
// flag editorFlag); passwords reach the engine only as text to digest
// (BEngine::setScriptPassword, unlockScriptSlot), never stored here.
//
// Rendering a script's controls runs in a fixed order: create, place on the
// grid (script_ui_layout.h), static properties, lay out, refresh values.
// User input goes back through BEngine::setScriptControlValue and
// setScriptControlText, and the control's callback runs through
// postScriptUiEvent.
//
// Threads: GUI thread.

#include "app/module.h"
#include "app/panels/script_ui_layout.h"

#include "engine/parameters/par_value_request.h"

#include "varave/gp/file_name.h"

#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/text_edit_control.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BProgram;
class MultiLineTextEdit;
class QLFoldersSubFormControl;
namespace QL {
class Tree;
}
class ScriptProcessor;
class SmartControl;
struct BParScript;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

class ScriptBaseSubFormCtrl;

// The folder tree a script's file selector shows: the files of one base
// folder (and its sub-folders) of the kind the script asks for, folders
// always listed. Kind 3 instruments, 4 audio files, anything else group 4.
class ScriptFileBrowser {
public:
    ScriptFileBrowser(std::string baseFolder, int32_t kind, int32_t columnWidth);
    ~ScriptFileBrowser();
    // True when the base folder is set and is `folder`.
    bool sameFolder(const std::string& folder) const { return !base_.empty() && base_ == folder; }
    int32_t kind() const noexcept { return kind_; }
    int32_t columnWidth() const noexcept { return width_; }
    QL::Tree& tree() noexcept { return *tree_; }
    // Whether the entry is listed: folders always, files of the kind.
    bool accepts(const QV::GP::FileName& entry) const;

private:
    std::string base_;
    int32_t kind_;
    int32_t width_;
    std::unique_ptr<QL::Tree> tree_;
};

class ScriptBaseModule : public Module {
public:
    static constexpr int32_t kShownSlots = 5;

    int32_t instrumentAddress() const override { return address_; }
    int32_t currentSlot() const noexcept { return slot_; }
    // The multi's edited slot for a negative address, else the instrument's.
    virtual int32_t selectedSlot() const;
    // The multi's script controls take no MIDI automation.
    virtual void setAddress(int32_t address)
    {
        address_ = address;
        acceptsModulation = address >= 0;
    }
    bool isMulti() const noexcept { return address_ < 0; }

    void setHostControl(QV::QGL::Control* host) noexcept { hostControl_ = host; }
    QV::QGL::Control* hostControl() const noexcept { return hostControl_; }
    // Whether the sub-form control the panel sits in shows (a panel made
    // outside one counts as shown).
    bool hostShown() const;

    // The records and processors of this panel's instrument or multi.
    BParScript* slotRecord(int32_t slot) const;
    const ScriptProcessor* processor(int32_t slot) const;

protected:
    // Stores the edited slot in the instrument or the multi.
    void storeSelectedSlot(int32_t slot) const;
    void queueNotice(bool includeSender = true);

    int32_t address_ = -1;
    int32_t slot_ = 0;
    QV::QGL::Control* hostControl_ = nullptr;
};

class ScriptEditModule;
class ScriptUIModuleBase;

class ScriptModule : public ScriptBaseModule {
public:
    static constexpr int32_t kFormId = 45;
    static constexpr int32_t kMultiFormId = 129;
    static constexpr int32_t kEditorHost = 1;
    static constexpr int32_t kUiHost = 2;
    static constexpr int32_t kTabIds[kShownSlots] = {3, 5, 6, 7, 4};
    static constexpr int32_t kRowHeight = 42;
    static constexpr int32_t kRowExtra = 11;

    static const char* className() noexcept { return "ScriptModule"; }
    static QV::QGL::Form* create();

    void buildForm() override;
    void refresh() override;
    void setAddress(int32_t address) override;
    void onChange(const ChangeRecord& record, int32_t channel) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    void selectSlot(int32_t slot);
    ScriptUIModuleBase* uiPanel() const;
    ScriptEditModule* editPanel() const;
    QV::QGL::SubFormControl* uiHost() const noexcept { return uiHost_; }
    QV::QGL::SubFormControl* editorHost() const noexcept { return editorHost_; }
    // The caption tab i shows.
    std::string tabText(int32_t slot) const;

private:
    std::array<QV::QGL::SwitchControl*, kShownSlots> tabs_{};
    QV::QGL::SubFormControl* uiHost_ = nullptr;
    QV::QGL::SubFormControl* editorHost_ = nullptr;
};

// The user interface of one script slot.
class ScriptUIModuleBase : public ScriptBaseModule {
public:
    static constexpr int32_t kKinds = 13;
    static constexpr int32_t kMaxPerKind = 256;
    static constexpr int32_t kFirstControlId = 1000;
    static constexpr int32_t kLabelBackdrop = 72;
    static constexpr int32_t kSliderFallback = 50;
    static constexpr int32_t kButtonFallback = 1085;
    static constexpr int32_t kMenuFallback = 1086;
    // The width of the arrow in the right end of the menu's plate.
    static constexpr int32_t kMenuArrowRoom = 14;
    // The dark plate under a label or text edit without a picture of its
    // own in the performance view, whose ground is light.
    static constexpr int32_t kPerformancePlate = 989;
    static constexpr int32_t kFormMinWidth = 633;
    static constexpr int32_t kFormMinHeight = 54;
    // Automation id bases of knobs, sliders, switches and XY pads.
    static constexpr int32_t kKnobAutomation = 551;
    static constexpr int32_t kSliderAutomation = 1833;
    static constexpr int32_t kSwitchAutomation = 3115;
    static constexpr int32_t kXYAutomation = 4397;

    ~ScriptUIModuleBase() override;

    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    // The whole pass: the rebuild makes the controls again first.
    virtual void updateScriptUI(bool rebuild);
    void createControls();
    void destroyControls();
    void applyControlStyles();
    // The picture a script names: -1 for none (and cached as such until the
    // instrument file changes or the controls go).
    int32_t pictureId(const std::string& name);
    void checkInstrumentFile();
    // The tick's levels of the shown level meters: the instrument's output
    // or bus channel each is attached to (0 for any other source).
    void updateLevelMeters();
    // The script's MIDI buffer written for a drag out: a fresh folder under
    // the temporary folder (listed for deletion) holding the buffer's
    // ".mid"; empty when there is nothing to write.
    std::string writeMidiDragFile() const;
    bool dragMidiOut();
    // Tells the engine which script control the pointer is over and shows
    // its help text (the script's) in the info bar while hints are on.
    void reportHover(int32_t x, int32_t y);
    size_t cachedPictureCount() const noexcept { return pictureCache_.size(); }
    // How often a menu's entries were made again (unchanged entries are not).
    int32_t menuRebuildCount() const noexcept { return menuRebuilds_; }

    // The rows the grid had at the last layout (the half-rows / 2, 1 at
    // least) and the grid itself.
    int32_t rowCount() const noexcept { return rowCount_; }
    const ScriptUiGrid& grid() const noexcept { return grid_; }
    // The GUI control of script control `index` of `kind`, null when none.
    QV::QGL::Control* scriptControl(int32_t kind, int32_t index) const;
    QV::QGL::Control* backdrop(int32_t kind, int32_t index) const;
    int32_t controlCount(int32_t kind) const;
    // The host automation id of a control of that kind for a gesture: base
    // + 256 x slot + index for slots 0 to 4, the index alone above.
    static int32_t automationId(int32_t kind, int32_t slot, int32_t index) noexcept;
    int32_t gridOriginX() const noexcept { return origin_[0]; }
    int32_t gridOriginY() const noexcept { return origin_[1]; }
    int32_t pixelOriginX() const noexcept { return origin_[2]; }
    int32_t pixelOriginY() const noexcept { return origin_[3]; }

protected:
    ScriptUIModuleBase(int32_t gridX, int32_t gridY, int32_t pixelX, int32_t pixelY, bool performanceView);

    // Property `code` of control `index` of `kind` of the current slot.
    BParValue property(int32_t kind, int32_t index, int32_t code, int32_t element = 0) const;
    int32_t intProperty(int32_t kind, int32_t index, int32_t code, int32_t element = 0) const;
    std::string textProperty(int32_t kind, int32_t index, int32_t code, int32_t element = 0) const;
    // The picture name an XY pad gives the cursor of `coordinate`.
    std::string cursorPictureName(int32_t index, int32_t coordinate) const;

    // Ties a script's knob, slider or switch to this panel and its tag.
    void bindAutomation(SmartControl& control, int32_t kind, int32_t index);
    void placeControls();
    void layoutControls();
    void layoutOne(int32_t kind, int32_t index, int32_t x, int32_t y, bool pixel);
    void refreshValues();
    void applyButtonFont(QV::QGL::SwitchControl& button, int32_t kind, int32_t index);
    // The cells of table `index` (at most 128).
    int32_t tableColumns(int32_t index) const;
    // Step 2 of the creation: the file selectors of slots 0 to 4, kept
    // while their folder, kind and width stay.
    void createFileSelectors();
    // A pick in slot `slot`'s selector: the path and the names go to the
    // script, its callback runs.
    void fileSelected(int32_t slot, const QV::GP::FileNameColl& files);
    // The steps the scripts asked of their selectors' folder lists.
    void navigateFileSelectors();

public:
    // The file selector of script slot `slot` (0 .. 4), null while it
    // declares none.
    QLFoldersSubFormControl* fileSelector(int32_t slot) const;
    ScriptFileBrowser* fileBrowser(int32_t slot) const;
    // The folder a script's base folder names, inside the instrument's
    // resources; empty when it would leave them or there are none.
    std::string resolveBaseFolder(const std::string& name) const;

protected:

    // The script's current slot and its declared rows (-1 automatic).
    int32_t performanceView_ = 0;

private:
    struct Entry {
        QV::QGL::Control* control = nullptr;
        QV::QGL::Control* backdrop = nullptr;
    };
    Entry* entry(int32_t kind, int32_t index);
    const Entry* entry(int32_t kind, int32_t index) const;
    bool writeBack(int32_t kind, int32_t index, QV::QGL::Control& control, intptr_t data);
    void showHelpOf(const BEngine& engine, int32_t helpKind, int32_t index);

    std::array<std::vector<Entry>, kKinds> controls_;
    std::array<int32_t, 4> origin_{};
    ScriptUiGrid grid_;
    std::vector<ScriptGridItem> items_;
    int32_t rowCount_ = 3;
    int32_t lastAutomaticHeight_ = 0;
    int32_t menuRebuilds_ = 0;
    // Each table's value range, stored by the layout (1 at least).
    std::array<int32_t, kMaxPerKind> tableRanges_{};
    std::array<std::unique_ptr<ScriptFileBrowser>, kShownSlots> browsers_;
    std::array<QLFoldersSubFormControl*, kShownSlots> selectors_{};
    std::map<std::string, int32_t> pictureCache_;
    std::string instrumentFile_;
    std::filesystem::file_time_type instrumentFileTime_{};
    bool instrumentFileKnown_ = false;
};

class ScriptUIModule : public ScriptUIModuleBase {
public:
    static constexpr int32_t kFormId = 158;
    static constexpr int32_t kLockMark = 1;
    static constexpr int32_t kEditSwitch = 9;
    static constexpr int32_t kBypassSwitch = 11;
    static constexpr int32_t kPresetMenu = 16;

    static const char* className() noexcept { return "ScriptUIModule"; }
    static QV::QGL::Form* create();
    ScriptUIModule();

    void buildForm() override;
    int32_t presetKind() const override { return isMulti() ? 8 : 7; }
    // A script preset goes to the shown slot.
    int32_t chainPosition() const override { return slot_; }
    void updateScriptUI(bool rebuild) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // True when the slot has no lock, is unlocked, or the right password
    // was typed.
    bool unlockForEditing();

protected:
    ScriptUIModule(int32_t gridX, int32_t gridY, int32_t pixelX, int32_t pixelY);

private:
    QV::QGL::SwitchControl* switchAt(int32_t id) const;
};

class MultiScriptUIModule : public ScriptUIModule {
public:
    static constexpr int32_t kFormId = 161;
    static const char* className() noexcept { return "MultiScriptUIModule"; }
    static QV::QGL::Form* create();
    MultiScriptUIModule();
};

class PerfViewModule : public ScriptUIModuleBase {
public:
    static constexpr int32_t kFormId = 190;
    static constexpr int32_t kTabBar = 1;
    static constexpr int32_t kTabIds[ScriptBaseModule::kShownSlots] = {21, 22, 23, 25, 27};

    static const char* className() noexcept { return "PerfViewModule"; }
    static QV::QGL::Form* create();
    PerfViewModule();

    void buildForm() override;
    int32_t selectedSlot() const override;
    void updateScriptUI(bool rebuild) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;
    // Broadcasts a whole-rack change when the performance script's skin
    // offset is not the one the header used last.
    void checkSkinOffset(int32_t lastOffset);
    const std::array<int32_t, 7>& slotList() const noexcept { return slotList_; }
    // The height the script asks for: its pixels when above 4, else its
    // rows (or the grid's) x 42 + 11, and the tab bar when it shows.
    int32_t preferredHeight() const;
    // The header frame around the view rebuilds and lays it out again at
    // its new height, the rack's rows and the window follow; false outside
    // a header frame.
    bool relayoutAround();

private:
    std::array<int32_t, 7> slotList_{};
};

class ScriptEditModule : public ScriptBaseModule {
public:
    static constexpr int32_t kFormId = 156;
    static constexpr int32_t kMultiFormId = 240;
    static constexpr int32_t kChangeLamp = 6;
    static constexpr int32_t kApplyFromMenu = 8;
    static constexpr int32_t kSourceLabel = 9;
    static constexpr int32_t kTitleEdit = 16;
    static constexpr int32_t kLockSwitch = 21;
    static constexpr int32_t kStatusLabel = 23;
    static constexpr int32_t kApplySwitch = 26;

    static const char* className() noexcept { return "ScriptEditModule"; }
    static QV::QGL::Form* create();
    ScriptEditModule();
    ~ScriptEditModule() override;

    void buildForm() override;
    void refresh() override;
    void setAddress(int32_t address) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    bool apply(int32_t slot);
    bool checkScript();
    void storeEditorText(int32_t editor);
    void buildApplyFromMenu();
    void lockWithPassword();
    // The apply-from menu picks: 0 the editor, 1 the clipboard, or a linked
    // script file's base name.
    void chooseSource(int32_t topEntry, const std::string& linkName);

    MultiLineTextEdit* editor(int32_t index) const;
    const std::string& statusText(int32_t slot) const { return status_[size_t(slot % kShownSlots)]; }
    int32_t checkState() const noexcept { return checkState_; }

private:
    MultiLineTextEdit* currentEditor() const;
    void revealStatus();
    std::string editorText(int32_t index) const;
    // A typed source or title lives in the instrument: it counts as unsaved.
    void markEdited();

    std::array<MultiLineTextEdit*, kShownSlots> editors_{};
    std::array<std::string, kShownSlots> status_;
    int32_t checkState_ = 0;
    ScriptProcessor* checker_ = nullptr;
};

// Adds the base names of the ".txt" files of `folder` (the extension in any
// letter case, nothing longer) to `names`, in the folder's order.
void listScriptFiles(const std::filesystem::path& folder, std::vector<std::string>& names);
// The toolkit font of a script font code (69 for an unknown code).
int32_t scriptFontId(int32_t code) noexcept;
// Whether a picture or folder name a script gives stays inside the
// instrument's resources: no "..", no absolute path, no drive.
bool isSafeResourceName(const std::string& name);
// `path` relative to `folder` when it lies inside it, else empty.
std::string pathInsideFolder(const std::string& folder, const std::string& path);
namespace QL {
class QLFolderListControl;
}
// The look of a file selector's folder list: the icon column as wide as the
// icons and the indent, the names the rest; scrolled sideways when needed.
void styleFileSelectorList(QL::QLFolderListControl& list);
inline constexpr uint32_t kScriptListTextColour = 0xFFD8D4C8u;

// The sub-form controls the forms name. Each stores itself in the panel it
// creates; PerfViewSubFormCtrl hands it slot -1 as its first slot.
class ScriptBaseSubFormCtrl : public QV::QGL::SubFormControl {
public:
    std::unique_ptr<QV::QGL::Form> createForm() override;
    void setVisible(bool visible) override;
};
class ScriptSubFormCtrl : public ScriptBaseSubFormCtrl {
public:
    static const char* className() noexcept { return "ScriptSubFormCtrl"; }
    static QV::QGL::Control* create();
};
class ScriptEditSubFormCtrl : public ScriptBaseSubFormCtrl {
public:
    static const char* className() noexcept { return "ScriptEditSubFormCtrl"; }
    static QV::QGL::Control* create();
};
class ScriptUISubFormCtrl : public ScriptBaseSubFormCtrl {
public:
    static const char* className() noexcept { return "ScriptUISubFormCtrl"; }
    static QV::QGL::Control* create();
};
class MultiScriptUISubFormCtrl : public ScriptUISubFormCtrl {
public:
    static const char* className() noexcept { return "MultiScriptUISubFormCtrl"; }
    static QV::QGL::Control* create();
};
class PerfViewSubFormCtrl : public ScriptBaseSubFormCtrl {
public:
    static const char* className() noexcept { return "PerfViewSubFormCtrl"; }
    static QV::QGL::Control* create();
};

void registerScriptPanelClasses();
