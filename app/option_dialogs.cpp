/*
 * Runs the option dialogs modally and acts on the number each one returns. runOptionDialog takes a
 * form from the installed pages maker or the built-in choice, wraps it in an OptionDialog and
 * waits until it ends; the openers fill in the arguments and apply the result to the engine or the
 * form manager. Makers and the running dialog are file-level globals, so a maker has to be
 * installed before its dialog is opened. Two further helpers open a folder and style a list.
 */
#include "app/option_dialogs.h"

#include "app/browser_list_style.h"
#include "app/dialog_controls.h"
#include "app/form_manager.h"
#include "app/option_pages.h"
#include "app/shell_helpers.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/list_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_description.h"
#include "ui/window/return_key.h"
#include "ui/window/window_events.h"

#include <filesystem>
#include <system_error>

namespace {

// The innermost running dialog. Each dialog keeps the one it covers in outer_, so nested dialogs
// form a chain that runModal unwinds.
OptionDialog* gRunningOption = nullptr;
OptionPagesMaker gPagesMaker;
OptionDialogMaker gOptionsMaker = nullptr;
OptionDialogMaker gInstrumentOptionsMaker = nullptr;

constexpr uint32_t kOptionsStyle = 0x24;

QV::UIA::WindowBase* ownerOf(ZantrelFormManager& manager)
{
    QV::QGL::Frame* frame = manager.hostingFrame();
    return frame ? frame->window() : nullptr;
}

// The page of each dialog.
std::unique_ptr<OptionDialogForm> builtInPage(OptionDialogKind kind, const OptionDialogArguments& arguments)
{
    switch (kind) {
    case OptionDialogKind::kUndoList:
    case OptionDialogKind::kRedoList:
        return std::make_unique<UndoRedoPage>(arguments.engine, arguments.address,
                                              kind == OptionDialogKind::kRedoList);
    case OptionDialogKind::kSurroundPannerOptions: return std::make_unique<SurroundPage>(arguments);
    // Without an installed maker the form is null, and runOptionDialog then returns 0 without
    // opening a window.
    case OptionDialogKind::kOptions: return gOptionsMaker ? gOptionsMaker(arguments) : nullptr;
    case OptionDialogKind::kInstrumentOptions:
        return gInstrumentOptionsMaker ? gInstrumentOptionsMaker(arguments) : nullptr;
    }
    return nullptr;
}

} // namespace

OptionDialogForm::OptionDialogForm()
{
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(dialogcontrols::kPanelColour);
}

void OptionDialogForm::finish(int32_t result)
{
    // Stored before onEnd closes the dialog, because runOptionDialog reads it after the modal run.
    // A dialog closed without finish keeps the initial 0.
    result_ = result;
    if (onEnd)
        onEnd();
}

bool OptionDialogForm::onControlEvent(int32_t, int32_t, intptr_t) { return false; }

bool OptionDialogForm::handleEvent(int32_t code, intptr_t data)
{
    // The form and its controls get the key first, so Return reaches the default button only when
    // none of them used it.
    if (QV::QGL::Form::handleEvent(code, data))
        return true;
    if (code != QV::UIA::kKeyDownEvent || !data || !defaultButtonId())
        return false;
    if (!QV::UIA::isPlainReturnKeyDown(code, data))
        return false;
    QV::QGL::Control* button = findControl(defaultButtonId());
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    // Calls the page's handler directly with the event code the pages test for their buttons. The
    // button's own value does not change, and the data is 0.
    return onControlEvent(defaultButtonId(), QV::QGL::kValueChangedEvent, 0);
}

void setOptionPagesMaker(OptionPagesMaker maker) { gPagesMaker = std::move(maker); }

void setOptionDialogMaker(OptionDialogKind kind, OptionDialogMaker maker)
{
    // The other kinds have built-in pages, so a maker passed for one of them is ignored.
    if (kind == OptionDialogKind::kOptions)
        gOptionsMaker = maker;
    else if (kind == OptionDialogKind::kInstrumentOptions)
        gInstrumentOptionsMaker = maker;
}

OptionDialog::OptionDialog(QV::QGL::ResourceManager* resources, std::unique_ptr<OptionDialogForm> form)
    : form_(std::move(form))
{
    setResourceManager(resources);
    // The callback holds a bare pointer to this dialog, which works because the dialog owns the
    // form. The callback must be in place before the run, or finish would store a result and leave
    // the window open.
    form_->onEnd = [this] { close(); };
}

OptionDialog* OptionDialog::running() noexcept { return gRunningOption; }

bool OptionDialog::runModal(QV::UIA::WindowBase* owner, const char* title, uint32_t style)
{
    if (!openForm(*form_, form_->formResourceId()))
        return false;
    const QV::UIA::WindowDescription description = dialogcontrols::modalDescription(owner, style, title);
    // If dialog B opens while A runs, B keeps A in outer_ and running() gives B; once B ends,
    // running() gives A again. The restore also happens when the window could not be created.
    outer_ = gRunningOption;
    gRunningOption = this;
    const bool ran = createWindow(description);
    gRunningOption = outer_;
    return ran;
}

const char* optionDialogTitle(OptionDialogKind kind)
{
    switch (kind) {
    case OptionDialogKind::kOptions: return "Options";
    case OptionDialogKind::kInstrumentOptions: return "Instrument Options";
    case OptionDialogKind::kSurroundPannerOptions: return "Surround Panner Options";
    case OptionDialogKind::kUndoList: return "Undo List";
    case OptionDialogKind::kRedoList: return "Redo List";
    }
    return "";
}

int32_t runOptionDialog(OptionDialogKind kind, const OptionDialogArguments& arguments,
                        QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner)
{
    // An installed pages maker decides alone: when it returns null, the built-in page is not tried
    // and the dialog does not run.
    std::unique_ptr<OptionDialogForm> form = gPagesMaker ? gPagesMaker(kind, arguments) : builtInPage(kind, arguments);
    if (!form)
        return 0;
    OptionDialog dialog(resources, std::move(form));
    const uint32_t style = kind == OptionDialogKind::kOptions ? kOptionsStyle : 0;
    // The undo and redo lists are quick questions of the editor that do not
    // count as open dialogs.
    const bool counted = kind != OptionDialogKind::kUndoList && kind != OptionDialogKind::kRedoList;
    // The same flag guards the raise and the lower, so the count is balanced again even when the
    // window failed to open.
    if (counted)
        raiseModalDialogCount();
    const bool ran = dialog.runModal(owner, optionDialogTitle(kind), style);
    if (counted)
        lowerModalDialogCount();
    // Lasting flags survive a cancelled dialog: result 0 with lasting flags 0x2 returns 2. A
    // failed run returns 0 and drops both.
    return ran ? dialog.form().result() | dialog.form().lastingFlags() : 0;
}

int32_t openInstrumentOptions(ZantrelFormManager& manager, BEngine& engine, int32_t address)
{
    const BProgram* program = engine.rack().program(address);
    // A copy taken before the dialog runs, since the comparison below needs the old path after the
    // dialog may have changed it. A missing program counts as an empty path.
    const BPath before = program ? program->editor.wallpaperFile : BPath();
    OptionDialogArguments arguments;
    arguments.engine = &engine;
    arguments.address = address;
    arguments.manager = &manager;
    runOptionDialog(OptionDialogKind::kInstrumentOptions, arguments, manager.resourceManager(), ownerOf(manager));
    // A wallpaper the user chose or cleared here replaces the one a script
    // showed; the rack's headers take it on their next tick, as a size of
    // the window left unchanged lays no row out again.
    if (BProgram* changed = engine.rack().program(address); changed && !(changed->editor.wallpaperFile == before)) {
        changed->currentWallpaperFile = changed->editor.wallpaperFile;
        // The release store comes after the path is written, so a reader that sees the flag
        // through an acquire load also sees the new path. Swapping the two lines would lose that.
        changed->wallpaperChanged.store(true, std::memory_order_release);
        manager.refreshLayout(true, false);
    }
    return 0;
}

void ZantrelFormManager::showOptions()
{
    OptionDialogArguments arguments;
    arguments.engine = context_.engine();
    arguments.audio = hooks_.audioInterface ? hooks_.audioInterface() : nullptr;
    arguments.audioConfiguration = hooks_.audioConfiguration;
    arguments.manager = this;
    const int32_t flags = runOptionDialog(OptionDialogKind::kOptions, arguments, resourceManager(), ownerOf(*this));
    // Each flag is its own bit and several may be set: 0x5 reruns the audio setup and refreshes
    // the panels. An unset hook skips its step.
    if ((flags & kOptionsAudioSetup) && hooks_.rerunAudioSetup)
        hooks_.rerunAudioSetup();
    if ((flags & kOptionsRefreshBrowser) && hooks_.refreshBrowser)
        hooks_.refreshBrowser();
    if (flags & kOptionsRefreshPanels)
        context_.queueChange({-1, 0}, nullptr);
    if ((flags & kOptionsCheckSampleRate) && hooks_.checkSampleRate)
        hooks_.checkSampleRate();
}

int32_t openSurroundPannerOptions(ZantrelFormManager& manager, BEngine& engine, int32_t address, int32_t group,
                                  int32_t bus, int32_t chainPosition, bool groupChain)
{
    // The values go in by member order of OptionDialogArguments, so reordering its integer members
    // would still compile but mix them up. The audio and manager members stay null.
    OptionDialogArguments arguments{&engine, address, group, bus, chainPosition, groupChain};
    const int32_t result = runOptionDialog(OptionDialogKind::kSurroundPannerOptions, arguments,
                                           manager.resourceManager(), ownerOf(manager));
    // SurroundPage finishes with 2 for its routing button and 1 for its close button. With a
    // negative group the 2 is only returned and nothing is opened here.
    if (result == 2 && group >= 0) {
        // The instrument's editor shows its output routing from now on, as
        // the amplifier's "channel routing" switch would; the change notice
        // below lets the editor build the panel.
        if (BProgram* program = engine.rack().program(address))
            program->storedEditor.upDownMixOpen = true;
        if (manager.hooks().showSurroundPanner)
            manager.hooks().showSurroundPanner(address, group);
        manager.editContext().queueChange({address, 0}, nullptr);
    }
    return result;
}

int32_t openUndoRedoList(ZantrelFormManager& manager, int32_t address, bool redo)
{
    OptionDialogArguments arguments;
    arguments.engine = manager.editContext().engine();
    arguments.address = address;
    // Only reports the choice; nothing is undone or redone here. With five undo rows, clicking row
    // 3 gives 3 - 5 = -2; in the redo list row 1 gives 2.
    return runOptionDialog(redo ? OptionDialogKind::kRedoList : OptionDialogKind::kUndoList, arguments,
                           manager.resourceManager(), ownerOf(manager));
}

void openContainingFolder(const BPath& path)
{
    const QV::GP::FileName name = path.toFileName();
    std::filesystem::path target(name.fullPath());
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a file, a missing path and a
    // failed check all lead to the parent folder: "/a/b.wav" opens "/a".
    if (!std::filesystem::is_directory(target, error))
        target = target.parent_path();
    QV::GP::FileName folder;
    if (folder.setPathChecked(target.string()))
        openWithShell(folder);
}

void styleDialogList(QV::QGL::DETAIL::ListControlDefImpl* list, bool takesFocus, uint32_t colour,
                     const ListBarPictures* bars)
{
    if (!list)
        return;
    list->setTakesFocus(takesFocus);
    styleListControl(*list, colour);
    list->setVerticalScrollbarPolicy(QV::QGL::ListControl::kWhenNeeded);
    list->setHorizontalScrollbarPolicy(QV::QGL::ListControl::kWhenNeeded);
    // Without pictures the bar parts and track modes stay as they are. With them, a member left at
    // 0 is still passed on as 0.
    if (!bars)
        return;
    using Pane = QV::QGL::DETAIL::ScrollablePane;
    list->setVerticalThumbPicture(bars->verticalThumb);
    list->setVerticalTrackPicture(bars->verticalTrack);
    list->setHorizontalThumbPicture(bars->horizontalThumb);
    list->setHorizontalTrackPicture(bars->horizontalTrack);
    list->setVerticalTrackMode(Pane::kPartPicture);
    list->setHorizontalTrackMode(Pane::kPartPicture);
}
