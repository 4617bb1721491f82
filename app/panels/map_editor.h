#pragma once
// MapEditorModule ("MapEditorModule", form 33): the instrument editor's
// mapping editor. It shows the zones of the edited instrument on the key
// and velocity map (ZoneMapForm, zone_map_form.h, embedded in control 60)
// with the keyboard strip below and the zone list of the list view beside
// it, the mapping values of the selected zones in eight value edits (61 to
// 68: low and high key, low and high velocity, root key, volume in dB, pan,
// tune in semitones; "???" where the selected zones differ), and the name
// of the current zone's sample. Its buttons, keys and Edit menu spread and
// resolve ranges (map_operations.h), auto-map zones by the tokens of their
// sample file names, run the zone commands of the zone edit menu, and arm
// the MIDI capture that selects zones by played notes or learns a range
// from two of them.
//
// Everything the panel shows is read from the instrument at
// instrumentAddress (the engine's edited instrument) on every refresh;
// every edit goes through an engine operation and ends with a change
// notice for that instrument. The list view, the selected-groups-only
// filter, the lock and the MIDI capture flags live in the instrument; the
// auto-select-group, show-sample-names, auto-move-root-key and map-mode
// options in the preferences.
//
// The panel also fills the mapping popup (PopupPanel): there its frame
// labels, the close button and the title go.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include "ui/mainwindow/auto_mapping_dialog.h"
#include "ui/mainwindow/editor_popups.h"
#include "ui/toolkit/scrollable_pane.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class BProgram;
class BZone;
class ButtonMenuControl2;
class ValueEditEx;
class ZoneList;
class ZoneMapForm;
class ZoneMapSubFormCtrl;

namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

class MapEditorModule : public InstEditModule, public PopupPanel {
public:
    static const char* className() noexcept { return "MapEditorModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 33;

    enum ControlId : int32_t {
        kSpreadKeysButton = 3,
        kListViewSwitch = 4,
        kSoloZoneSwitch = 5,
        kSelectViaMidiSwitch = 6,
        kSampleNameLabel = 8,
        kZoneListId = 16,
        kSelectedGroupsOnlySwitch = 17,
        kAutoSelectGroupSwitch = 19,
        kCornerLabel = 20,
        kEditMenuButton = 22,
        kMapFrameLabel = 33,
        kVelocityRangesViaMidiSwitch = 34,
        kKeyRangesViaMidiSwitch = 35,
        kLockSwitch = 36,
        kPreviousSampleButton = 40,
        kNextSampleButton = 41,
        kCloseButton = 44,
        kSpreadVelocitiesButton = 45,
        kListFrameLabel = 52,
        kSpreadRootKeysButton = 54,
        kAutoMapButton = 55,
        kResolveKeysButton = 56,
        kResolveVelocitiesButton = 57,
        kZoneMapHost = 60,
        kLowKeyEdit = 61,
        kHighKeyEdit = 62,
        kLowVelocityEdit = 63,
        kHighVelocityEdit = 64,
        kRootKeyEdit = 65,
        kVolumeEdit = 66,
        kPanEdit = 67,
        kTuneEdit = 68,
    };
    // The frame labels the popup hides, and its title labels.
    static constexpr int32_t kPopupHiddenIds[] = {32, 39, 43, 44, 51, 53};
    // The form's content starts 6 pixels in, right of its 3-pixel frame:
    // the popup drops the frame and puts the content at its left edge.
    static constexpr int32_t kPopupShift = 6;
    static constexpr int32_t kPopupBackgroundPicture = 477;

    // Edit menu entries of the panel's own (the zone commands have theirs,
    // zone_edit_menu.h).
    enum MenuEntry : int32_t {
        kShowSampleNamesEntry = 21,
        kAutoMoveRootKeyEntry = 22,
        kMapModeMenu = 23,
        kFirstMapModeEntry = 24,
        kAutoMapFunctionsMenu = 29,
        kAutoMapSelectedEntry = 30,
        kAutoMapSetupEntry = 31,
        kSpreadKeysEntry = 32,
        kSpreadRootKeysEntry = 33,
        kSpreadVelocitiesEntry = 34,
        kResolveKeysEntry = 35,
        kResolveVelocitiesEntry = 36,
        kCreateMorphLayerEntry = 37,
        kMorphMapEntry = 38,
        kVelocityMorphEntry = 39,
    };
    static constexpr int32_t kMapModes = 5;

    // The instrument changes the panel reports.
    static constexpr int32_t kChangeNudged = 13;
    static constexpr int32_t kChangeAutoMapped = 32;
    static constexpr int32_t kChangeSpread = 33;

    // The engine's capture modes.
    static constexpr int32_t kCaptureSelect = 1;
    static constexpr int32_t kCaptureRanges = 2;
    // The instrument's mapping editor flags (BProgramEditorRecord::mapEditorSwitches).
    static constexpr int32_t kKeyRangesViaMidiFlag = 1;
    static constexpr int32_t kVelocityRangesViaMidiFlag = 2;
    static constexpr int32_t kSelectViaMidiFlag = 3;

    // Key codes of the window layer (low 17 bits) and the modifier bits.
    static constexpr int32_t kKeyBackspace = 2;
    static constexpr int32_t kKeyDelete = 9;
    static constexpr int32_t kKeyUp = 14;
    static constexpr int32_t kKeyDown = 15;
    static constexpr int32_t kKeyLeft = 16;
    static constexpr int32_t kKeyRight = 17;
    static constexpr int32_t kKeyPadPlus = 0x80002B;
    static constexpr int32_t kKeyPadMinus = 0x80002D;
    static constexpr int32_t kShiftBit = 1 << 28;
    static constexpr int32_t kCtrlBit = 1 << 29;

    // The hint over the sample name shows after this many ticks.
    static constexpr int32_t kHintTicks = 15;
    // A button menu is about to open.
    static constexpr int32_t kMenuAboutToOpenEvent = 100101;

    MapEditorModule() = default;
    ~MapEditorModule() override;

    // --- Module ------------------------------------------------------------------------------
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;

    // --- PopupPanel --------------------------------------------------------------------------
    void prepareForPopup() override { adaptToPopup(); }
    void adaptToPopup();
    bool inPopup() const noexcept { return inPopup_; }

    // --- Values ------------------------------------------------------------------------------
    BZone* currentZone() const;
    void showZoneValues();
    // Writes one value edit into the selected zones.
    void applyValueEdit(int32_t controlId, bool final);
    ValueEditEx* valueEdit(int32_t id) const;
    QV::QGL::SwitchControl* switchAt(int32_t id) const;
    ZoneMapForm* zoneMapForm() const;
    ZoneList* zoneList() const noexcept { return zoneList_; }
    QV::QGL::LabelControl* sampleNameLabel() const noexcept { return sampleName_; }
    ButtonMenuControl2* editMenuButton() const noexcept { return editMenu_; }
    // Whether the zone takes part in the whole-map operations.
    bool isZoneEligible(int32_t zone) const;
    bool isZoneInScope(int32_t zone) const { return isZoneEligible(zone); }

    // --- Commands ----------------------------------------------------------------------------
    // The five range operations, each marking the instrument changed (33)
    // when it changed a zone, and queueing a change notice after.
    void runRangeOperation(int32_t entry);
    void autoSpreadKeyRanges();
    void autoSpreadRootKeys();
    void autoSpreadVelocityRanges();
    bool resolveKeyOverlaps();
    bool resolveVelocityOverlaps();
    bool handleKey(int32_t key, bool shift, bool ctrl);
    // Rebuilds the Edit menu and sets its check marks.
    void prepareEditMenu();
    void updateEditMenu() { prepareEditMenu(); }
    void onEditMenuChoice(int32_t id, const std::vector<int32_t>& path);
    void rememberZoneCount();
    void selectPastedZones();
    int32_t rememberedZoneCount() const noexcept { return rememberedZones_; }
    // Closes the mapping editor (the form's own close is the toolkit's).
    void closeMappingEditor();
    void openWaveEditor();
    void setMapFocused(bool on) noexcept { mapFocused_ = on; }
    bool mapFocused() const noexcept { return mapFocused_; }
    // How often a list view switch restored the map's scroll position, and
    // how often the right button opened the Edit menu.
    int32_t scrollRestores() const noexcept { return scrollRestores_; }
    int32_t contextMenus() const noexcept { return contextMenus_; }
    int32_t hintTicks() const noexcept { return hintTicks_; }

    // --- Auto-mapping ------------------------------------------------------------------------
    // The tokens of the zone's sample file name (token 0 the rightmost);
    // none for a zone without a sample file.
    std::vector<std::string> templateTokens(int32_t zone) const;
    int32_t splitTemplateName(int32_t zone);
    const std::array<std::string, 6>& tokens() const noexcept { return tokens_; }
    int32_t tokenCount() const noexcept { return tokenCount_; }
    void openAutoMappingDialog();
    bool autoMapSelected();
    bool takeSelectedAsCurrent();
    // The group of that name (-1 for the edited group's own name, or none);
    // a missing group is added and named.
    int32_t findOrCreateGroup(const std::string& name);
    void createMorphLayer();
    void editMorphMap();
    void addVelocityMorph();

    // --- Zone map events ---------------------------------------------------------------------
    void onZoneMapEvent(int32_t kind);
    void onZoneMapScrolled(int32_t x, int32_t y);

    // --- MIDI capture (the tick) -------------------------------------------------------------
    // Consumes a completed range learn and selects zones by held notes:
    // true when something changed.
    bool pollMidiCapture();

private:
    // What the mapping operations write, zone by zone (keys, root,
    // velocities, group), and the group count: an operation that leaves it
    // as it was is no edit.
    std::vector<std::array<int32_t, 6>> mappingSnapshot() const;
    void layoutForListView();
    void setCaptureFlag(int32_t flag, bool on);
    bool captureFlag(int32_t flag) const;
    void markChanged(int32_t kind);
    void notice();
    static BEngine* engineOf(void* panel);
    static int32_t addressOf(void* panel);

    QV::QGL::Control* lookup(int32_t id) const;

    ZoneMapSubFormCtrl* mapHost_ = nullptr;
    ZoneList* zoneList_ = nullptr;
    QV::QGL::LabelControl* sampleName_ = nullptr;
    ButtonMenuControl2* editMenu_ = nullptr;
    // Layout values taken in the build.
    int32_t mapLeft_ = 0;
    int32_t mapRightGap_ = 0;
    int32_t mapBottomGap_ = 0;
    int32_t frameRightGap_ = 0;
    int32_t frameBottomGap_ = 0;
    int32_t listBottomGap_ = 0;
    bool firstLayout_ = true;
    bool built_ = false;
    bool listShown_ = false;
    bool mapFocused_ = false;
    bool inPopup_ = false;
    int32_t hintTicks_ = 0;
    std::array<std::string, 6> tokens_{};
    int32_t tokenCount_ = -1;
    AutoMapTokens dialogTokens_;
    bool dialogOpen_ = false;
    std::array<bool, 128> heldKeys_{};
    int32_t rememberedZones_ = 0;
    // The map's scroll positions without and with the list view.
    std::array<QV::QGL::PanePoint, 2> savedScroll_{};
    int32_t scrollRestores_ = 0;
    int32_t contextMenus_ = 0;
};
