#pragma once
// The program's option dialogs: the options (change flags come back), the
// instrument options, the surround panner options and the undo and redo
// lists, each run modally over the form manager's window with its title,
// and what the program does with what each reports.
//
// Each dialog shows its own page: the options and the instrument options
// (ui/mainwindow, whose registration installs their makers with
// setOptionDialogMaker), the undo and redo lists and the surround panner
// options (option_pages.h). setOptionPagesMaker replaces every page (tests
// script the dialogs so).
//
// Threads: GUI thread.

#include "engine/paths/path.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class BEngine;
class ZantrelFormManager;

namespace QV::QGL {
class ResourceManager;
namespace DETAIL {
class ListControlDefImpl;
}
} // namespace QV::QGL
namespace QV::UIA {
class WindowBase;
}
namespace QV::AB {
class InterfaceQSA;
class HostConfigurationStore;
} // namespace QV::AB

enum class OptionDialogKind : int32_t { kOptions, kInstrumentOptions, kSurroundPannerOptions, kUndoList, kRedoList };

// What a dialog is opened with.
struct OptionDialogArguments {
    BEngine* engine = nullptr;
    int32_t address = -1;
    int32_t group = -1;
    int32_t bus = 0;
    int32_t chainPosition = 0;
    bool groupChain = false;
    // The program's audio interface and its stored configuration (the
    // options' audio and MIDI pages; null: none).
    QV::AB::InterfaceQSA* audio = nullptr;
    QV::AB::HostConfigurationStore* audioConfiguration = nullptr;
    // The form manager that opened the dialog (null: none).
    ZantrelFormManager* manager = nullptr;
};

// The page of an option dialog: it ends the dialog through finish().
class OptionDialogForm : public QV::QGL::Form, protected QV::QGL::ControlListener {
public:
    OptionDialogForm();
    int32_t result() const noexcept { return result_; }
    // The form resource the dialog builds the form from (negative: the
    // form makes its controls itself).
    virtual int32_t formResourceId() const noexcept { return -1; }
    void finish(int32_t result);
    // Change flags that hold however the dialog ends (Escape and the close
    // box too); they join the result.
    virtual int32_t lastingFlags() const noexcept { return 0; }
    std::function<void()> onEnd;
    // Return that no control takes presses the default button.
    bool handleEvent(int32_t code, intptr_t data) override;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The button Return presses (0: none).
    virtual int32_t defaultButtonId() const noexcept { return 0; }

private:
    int32_t result_ = 0;
};

using OptionPagesMaker = std::function<std::unique_ptr<OptionDialogForm>(OptionDialogKind, const OptionDialogArguments&)>;
// Installs the pages (null: the built-in ones).
void setOptionPagesMaker(OptionPagesMaker maker);
// The maker of a dialog whose form lives in a library above this one (the
// options and the instrument options); without one that dialog does not
// run.
using OptionDialogMaker = std::unique_ptr<OptionDialogForm> (*)(const OptionDialogArguments&);
void setOptionDialogMaker(OptionDialogKind kind, OptionDialogMaker maker);

class OptionDialog : public QV::QGL::Dialog {
public:
    OptionDialog(QV::QGL::ResourceManager* resources, std::unique_ptr<OptionDialogForm> form);
    OptionDialogForm& form() noexcept { return *form_; }
    bool runModal(QV::UIA::WindowBase* owner, const char* title, uint32_t style);
    // The option dialog that runs now, null when none.
    static OptionDialog* running() noexcept;

private:
    std::unique_ptr<OptionDialogForm> form_;
    OptionDialog* outer_ = nullptr;
};

// Runs one dialog; its result (0 when it could not run).
int32_t runOptionDialog(OptionDialogKind kind, const OptionDialogArguments& arguments,
                        QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner);
// The title of each dialog.
const char* optionDialogTitle(OptionDialogKind kind);

// The options dialog's change flags, applied in this order.
inline constexpr int32_t kOptionsAudioSetup = 0x1;
inline constexpr int32_t kOptionsRefreshBrowser = 0x2;
inline constexpr int32_t kOptionsRefreshPanels = 0x4;
inline constexpr int32_t kOptionsCheckSampleRate = 0x8;

// The instrument options of `address`; 0.
int32_t openInstrumentOptions(ZantrelFormManager& manager, BEngine& engine, int32_t address);
// The surround panner options of a panel's place; the dialog's result.
// Result 2 for a group (index 0 or more) shows the instrument's output
// routing in the editor (its stored editor state), `showSurroundPanner` is
// called and the panels hear (address, 0).
int32_t openSurroundPannerOptions(ZantrelFormManager& manager, BEngine& engine, int32_t address, int32_t group,
                                  int32_t bus, int32_t chainPosition, bool groupChain);
// The undo or redo list of `address`; the dialog's result (for the redo
// list the chosen row plus one, for the undo list the row minus the count
// of undo steps, 0 when nothing was chosen).
int32_t openUndoRedoList(ZantrelFormManager& manager, int32_t address, bool redo);
// Opens the folder of `path` (the path itself when it names a folder) with
// the desktop's file browser.
void openContainingFolder(const BPath& path);
// The skin's pictures of a list's bar parts.
struct ListBarPictures {
    int32_t verticalThumb = 0;
    int32_t verticalTrack = 0;
    int32_t horizontalThumb = 0;
    int32_t horizontalTrack = 0;
};
// The look of the program's dialog lists: whether the list takes the
// keyboard focus, the database browser's list style on `colour`
// (styleListControl), both scroll bars shown only when needed and,
// when given, the bar parts drawn as those pictures. Nothing for a null
// list.
void styleDialogList(QV::QGL::DETAIL::ListControlDefImpl* list, bool takesFocus, uint32_t colour,
                     const ListBarPictures* bars = nullptr);
// The colour of the missing-samples and the undo and redo lists.
inline constexpr uint32_t kDialogListColour = 0xFF2F2F2Fu;
