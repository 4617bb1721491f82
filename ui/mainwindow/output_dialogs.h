#pragma once
// The output section's two dialogs and the creation of output channels.
//
// - OutputDialog ("Output Configuration", form resource 175) edits one
//   output channel: its name, its number of audio channels and the
//   physical output of each audio channel (a click on a row of the list
//   opens the menu of the device's outputs and "-- not connected --"). It
//   steps to the previous and next channel in use, applying the edits
//   first. OK applies and closes; Cancel and closing the window apply
//   nothing more.
// - CreateOutputsDialog ("Outputs", form resource 68) collects an
//   OutputCreationRequest. Its count is lowered until the request fits the
//   free audio channels.
// - createOutputChannels carries a request out: optionally deletes the
//   ordinary channels first, inserts the channels after the last ordinary
//   one, routes their audio channels from the first physical output on
//   (ascending or each from the same output), names them "mo.", "st." or
//   "surr." and their number, and optionally keeps the result as the
//   default configuration.
//
// Threads: GUI thread.

#include "app/resource_form_dialog.h"
#include "ui/mainwindow/output_channel_editor.h"

#include <array>
#include <cstdint>
#include <string>

class BasicValueEdit;
class ButtonMenuControlWrapper;
class DialogList;
class ZantrelFormManager;

namespace QV::QGL {
class PopupMenuControl;
}

struct OutputCreationRequest {
    int32_t outputs = 1;
    int32_t channelsPerOutput = 2;
    int32_t firstPhysicalOutput = OutputChannelEditor::kNotConnected;
    bool deleteExisting = false;
    bool ascending = true;
    bool makeDefault = false;
};

inline constexpr const char* kNotConnectedText = "-- not connected --";
inline constexpr const char* kUnavailableOutputText = "<unavailable hardware output>";
inline constexpr const char* kSavedAsDefaultText = "Output configuration was saved as default";
inline constexpr const char* kNotWrittenText = "Could not write %s";

// Tells the user that the output configuration files named in `names`
// (comma-separated) were not written: a save that fails says so.
void tellOutputFilesNotWritten(const std::string& names);

// Carries the request out (see above). Callers hold the edit context's busy
// bracket around it.
void createOutputChannels(OutputChannelEditor& ops, const OutputCreationRequest& request);

class OutputDialog : public ResourceFormDialog {
public:
    enum ControlId : int32_t {
        kHiddenLabelId = 3,
        kNameId = 16,
        kListId = 27,
        kOkId = 29,
        kCancelId = 30,
        kPreviousId = 31,
        kNextId = 33,
        kCountId = 60,
        kMenuId = 10000,
    };
    static constexpr int32_t kFormId = 175;
    static constexpr int32_t kApplied = 1;
    static constexpr int32_t kCancelled = 2;
    static constexpr uint32_t kListColour = 0xFF2F2F2Fu;

    OutputDialog(QV::QGL::ResourceManager* resources, OutputChannelEditor& ops, int32_t channel);
    ~OutputDialog() override;

    int32_t channel() const noexcept { return channel_; }
    int32_t editedCount() const noexcept { return count_; }
    const std::string& editedName() const noexcept { return name_; }
    int32_t localRoute(int32_t audioChannel) const;
    // The list's two columns, row by row.
    std::string rowText(int32_t row, int32_t column) const;
    int32_t rowCount() const;

    // What the controls do, also reachable by tests without the pointer.
    void selectChannel(int32_t channel);
    void openRowMenu(int32_t row);
    void pickOutput(int32_t output);
    void setEditedCount(int32_t count);
    void step(bool next);
    void apply();

protected:
    void opened() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    DialogList* list() const;
    BasicValueEdit* countEdit() const;
    void fillList();
    void showChannel();

    OutputChannelEditor& ops_;
    int32_t channel_ = -1;
    int32_t count_ = 0;
    std::string name_;
    std::array<int32_t, OutputChannelEditor::kAudioChannels> routes_{};
    int32_t menuRow_ = -1;
    bool menuOpen_ = false;
    QV::QGL::PopupMenuControl* menu_ = nullptr;
};

class CreateOutputsDialog : public ResourceFormDialog {
public:
    enum ControlId : int32_t {
        kCreateId = 30,
        kCancelId = 34,
        kMakeDefaultId = 40,
        kAscendingId = 42,
        kOutputMenuId = 44,
        kDeleteExistingId = 45,
        kChannelsId = 61,
        kCountId = 62,
    };
    static constexpr int32_t kFormId = 68;
    static constexpr int32_t kCreate = 0;
    static constexpr int32_t kCancel = 1;

    CreateOutputsDialog(QV::QGL::ResourceManager* resources, OutputChannelEditor& ops);

    // The working copy the controls show, and the copy the dialog ended
    // with.
    const OutputCreationRequest& working() const noexcept { return working_; }
    const OutputCreationRequest& request() const noexcept { return request_; }
    // Lowers the count until count x width fits the free audio channels
    // (all but the aux channels' when delete-existing is on).
    void fitToFreeChannels();
    void setCount(int32_t count);
    void setChannels(int32_t channels);
    void setDeleteExisting(bool on);
    void close(int32_t result);

protected:
    void opened() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void show();
    BasicValueEdit* edit(int32_t id) const;
    ButtonMenuControlWrapper* outputMenu() const;

    OutputChannelEditor& ops_;
    OutputCreationRequest working_;
    OutputCreationRequest request_;
};

// The openers of the output section: the routing dialog of `channel` and
// the create-outputs dialog, modal over the main window. Afterwards the
// panels hear of the change (a notice for all, and each rack slot's first
// program). The create dialog's result code (CreateOutputsDialog::kCancel
// when it did not run); the routing dialog's (0 when it did not run).
int32_t openOutputConfigurationDialog(ZantrelFormManager& manager, int32_t channel);
int32_t openCreateOutputsDialog(ZantrelFormManager& manager);
// The change notices every output-section change ends with: for all, for
// the current instrument and for the first program of each rack slot.
void broadcastOutputChange(ZantrelFormManager& manager);
