#pragma once
// The morph dialogs of the group editor's morph menus.
//
// MorphMapDialog ("Create morph map") creates, edits and removes the morph
// maps of an instrument, deletes morph layers and asks for one to be
// analysed again (result kReanalyse with the chosen layer). It edits the
// opener's copies of the layers and maps through a MorphMapEditor; it has
// no Cancel: OK (kOk) keeps the edits, closing the window (kClosed)
// leaves them to the opener.
//
// MorphGroupDialog ("Create morph layer", or "Re-Analyze morph layer" for
// an existing layer) asks for a layer's name and analysis parameters over
// an overview of a reference zone's sample; OK (kOk) takes them when the
// name is not empty and the smoothing lies strictly between 0 and 20.
//
// ProgramMorphDialogs runs both for Module::editMorphMaps, the opener's
// loop over an instrument's copies.
//
// Threads: GUI thread.

#include "app/module.h"
#include "app/resource_form_dialog.h"

#include "ui/mainwindow/morph_map_editor.h"

#include <cstdint>
#include <string>
#include <vector>

class BEngine;
class ButtonMenuControlWrapper;
class DialogList;

class MorphMapDialog : public ResourceFormDialog {
public:
    static constexpr int32_t kFormId = 192;
    static constexpr int32_t kClosed = 0;
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = 2;
    static constexpr int32_t kReanalyse = 3;
    static constexpr const char* kNoMaps = "<no morph maps defined>";
    enum ControlId : int32_t {
        kNoMapsLabelId = 1,
        kNameId = 16,
        kMapMenuId = 19,
        kVelocityId = 28,
        kVelocityCaptionId = 31,
        kArticulationCaptionId = 32,
        kArticulationId = 33,
        kAvailableListId = 38,
        kMapListCaptionId = 39,
        kAvailableCaptionId = 40,
        kPutLayerId = 41,
        kTakeLayerId = 42,
        kAddId = 43,
        kRemoveId = 44,
        kDeleteLayerId = 45,
        kRebuildId = 46,
        kMapListId = 47,
        kOkId = 29,
        kCancelId = 30,
    };

    // `layers` and `maps` are the opener's copies and must outlive the
    // dialog; the map whose id is `selectId` is selected first (else the
    // first map).
    MorphMapDialog(QV::QGL::ResourceManager* resources, std::vector<BDyxMorphGroup>& layers,
                   std::vector<BDyxMorphMap>& maps, int32_t selectId);

    const MorphMapEditor& editor() const noexcept { return editor_; }
    // The selected map's index (-1 none) and, after kReanalyse, the layer.
    int32_t selectedMap() const noexcept { return editor_.selected(); }
    int32_t chosenLayer() const noexcept { return chosenLayer_; }

    ButtonMenuControlWrapper* mapMenu() const;
    DialogList* mapList() const;
    DialogList* availableList() const;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void opened() override;

private:
    // Shows the broken rule's text, if any; true when there was one.
    static bool refused(const char* message);
    void rebuildMapMenu(int32_t select);
    void selectMap(int32_t index);
    void showSelection();
    void refillLists();
    void fillList(DialogList* list, const std::vector<int32_t>& ids);
    // The layer id of the selected row of `list`, -1 for none.
    int32_t selectedLayer(DialogList* list) const;
    void deleteLayer();
    void removeMap();
    void updateLayerButtons();
    void showControl(int32_t id, bool shown);

    MorphMapEditor editor_;
    int32_t chosenLayer_ = -1;
};

// What a layer dialog starts with and, after OK, what the user chose.
struct MorphLayerParameters {
    std::string name;
    bool tonal = true;
    float smoothing = 0.5f;
    int16_t rootKeyShift = 0;
    float rangeStart = 0.0f;
    float rangeEnd = 0.33f;
};

class MorphGroupDialog : public ResourceFormDialog {
public:
    static constexpr int32_t kFormId = 165;
    static constexpr int32_t kClosed = 0;
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = 2;
    static constexpr const char* kNameMissing = "please supply a name for the new morph layer";
    static constexpr const char* kSmoothingRange = "smoothing must be between 0 and 20";
    static constexpr const char* kNameTaken = "morph layer name already taken";
    enum ControlId : int32_t {
        kRangeId = 1,
        kWaveId = 2,
        kNameId = 16,
        kSmoothingId = 17,
        kShiftFrameId = 19,
        kZoneCountId = 28,
        kTonalId = 33,
        kShiftCaptionId = 37,
        kShiftId = 64,
        kOkId = 29,
        kCancelId = 30,
    };
    static constexpr int32_t kShiftLimit = 36;

    // A given name is shown and cannot be changed (a layer analysed again).
    // The overview shows zone `referenceZone` of the instrument at
    // `address` when `engine` is given; a new layer's name must then be
    // free among that instrument's layers, or OK says so and the dialog
    // stays with what was entered.
    MorphGroupDialog(QV::QGL::ResourceManager* resources, int32_t zoneCount, const MorphLayerParameters& start,
                     BEngine* engine, int32_t address, int32_t referenceZone);

    // After kOk: the entered name and parameters.
    const MorphLayerParameters& parameters() const noexcept { return chosen_; }

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void opened() override;

private:
    void showShift(bool tonal);
    void fillOverview(BEngine* engine, int32_t address, int32_t zone);
    void accept();

    MorphLayerParameters chosen_;
    BEngine* engine_ = nullptr;
    int32_t address_ = -1;
};

// The dialogs Module::editMorphMaps runs, modal over the main window with
// the opener's resources; the main window's classes install it.
class ProgramMorphDialogs final : public MorphDialogRunner {
public:
    MapChoice runMapDialog(Module& opener, std::vector<BDyxMorphGroup>& layers, std::vector<BDyxMorphMap>& maps,
                           int32_t selectId) override;
    bool runLayerDialog(Module& opener, BDyxMorphGroup& layer, int32_t zoneCount, int32_t referenceZone) override;
};
