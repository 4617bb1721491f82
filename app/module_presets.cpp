// The module presets of the effect, source, modulator and script panels:
// the preset menu over the factory and user folders, loading a chosen
// preset, and saving the module as a new user preset.
#include "app/module.h"

#include "app/cursor_kinds.h"
#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "varave/gp/message_box.h"

#include "engine/edit/undo_history.h"
#include "engine/files/folder_scanner.h"
#include "engine/base/message_box.h"

#include "ui/toolkit/popup_menu.h"
#include "ui/window/app_module.h"
#include "ui/window/application.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

ModulePresetSaver& presetSaver()
{
    // Built on the first call, so installing a saver does not depend on the initialisation order
    // of other source files. It stays empty until one is installed, hence the test before it is
    // called.
    static ModulePresetSaver saver;
    return saver;
}

std::string upperPathText(const BPath& path)
{
    // Upper-casing goes byte by byte. The cast to unsigned char is needed because std::toupper is
    // undefined for negative values, which bytes above 127 become where char is signed.
    std::string text = path.toText(false, BPath::kNativeStyle);
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Whether `path` lies inside `folder` (letter case aside), after its ".."
// elements are resolved: a name with "..", or a prefix that only matches
// part of a folder name, is outside.
bool liesInsideFolder(const BPath& path, const BPath& folder)
{
    // Normalising a copy folds inner ".." elements away. One that is still there climbs above the
    // path's own start and cannot be placed inside any folder, so the path is refused.
    BPath resolved = path;
    resolved.normalise();
    for (int32_t i = 0; i < resolved.elementCount(); ++i)
        if (resolved.element(i) == "..")
            return false;
    // The closing slash makes the match end at a folder boundary: "/P/USER" becomes "/P/USER/",
    // which "/P/USERS/A" does not start with. Requiring a longer text also refuses the folder
    // itself, and an empty folder contains nothing.
    std::string prefix = upperPathText(folder);
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    const std::string text = upperPathText(resolved);
    return !prefix.empty() && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string firstUpper(std::string text)
{
    if (!text.empty())
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

void setModulePresetSaver(ModulePresetSaver saver) { presetSaver() = std::move(saver); }

void addPresetFolderItems(Module& module, const BPath& folder, QV::QGL::PopupMenu& menu, const char* extension)
{
    addPresetFolderItems(module.presetPaths(), folder, menu, extension);
}

void addPresetFolderItems(std::vector<BPath>& paths, const BPath& folder, QV::QGL::PopupMenu& menu,
                          const char* extension)
{
    // This is compared with extensionUpper(), so a caller must pass the extension in upper case; a
    // lower-case one would match no file.
    const std::string wanted = extension ? extension : "ZQP";
    bool separated = false;
    // Called just before an item is added, so a folder without matching files leaves no stray
    // separator. It adds at most one per call, and none if the menu was still empty.
    const auto beforeItem = [&] {
        if (!separated && menu.itemCount() > 0)
            menu.addSeparator();
        separated = true;
    };
    BFolderScanner scanner;
    if (folder.isEmpty() || scanner.first(folder, false, 0, false, true, false) != BFolderScanner::kStarted)
        return;
    // Subfolders are gathered first and the scanner closed before recursing, so a parent's scan is
    // not held open while its children are scanned. A second scan then lists the files, which puts
    // them below the subfolders.
    std::vector<std::pair<std::string, BPath>> folders;
    while (scanner.next() == BFolderScanner::kEntry)
        if (scanner.isFolder())
            folders.emplace_back(scanner.currentName(), scanner.currentPath());
    scanner.close();
    for (const auto& [name, path] : folders) {
        auto sub = std::make_unique<QV::QGL::PopupMenu>();
        addPresetFolderItems(paths, path, *sub, extension);
        // A subfolder with no matching file at any depth yields an empty menu and is dropped here.
        if (sub->itemCount() == 0)
            continue;
        beforeItem();
        const int32_t index = menu.addItemString(name + "  ", nullptr, -1);
        menu.setSubMenu(index, std::move(sub));
    }
    if (scanner.first(folder, false, 0, false, true, false) != BFolderScanner::kStarted)
        return;
    while (scanner.next() == BFolderScanner::kEntry) {
        if (scanner.isFolder())
            continue;
        const BPath file = scanner.currentPath();
        if (file.extensionUpper() != wanted)
            continue;
        beforeItem();
        const std::string name = file.withoutExtension().leaf().toText(false, BPath::kNativeStyle);
        // The item's id is the index its path is about to take, so it must be read before the
        // push_back: with 12 paths present, the item gets id 12 and the path lands at index 12.
        // The recursion shares one vector, which keeps ids distinct across all submenus.
        menu.addItemString(name + "  ", "", int32_t(paths.size()));
        paths.push_back(file);
    }
}

int32_t Module::buildPresetMenu(QV::QGL::PopupMenu& menu)
{
    menu.clear(false);
    menu.removeAllItems();
    const int32_t factory = menu.addItem("Factory", nullptr, -1);
    menu.setSubMenu(factory, std::make_unique<QV::QGL::PopupMenu>());
    const int32_t user = menu.addItem("User", nullptr, -1);
    menu.setSubMenu(user, std::make_unique<QV::QGL::PopupMenu>());
    if (!presetModulePath().isEmpty()) {
        addPresetFolderItems(*this, presetFolder(false), *menu.subMenu(factory), nullptr);
        addPresetFolderItems(*this, presetFolder(true), *menu.subMenu(user), nullptr);
    }
    // The id of -1 keeps this item apart from presets, whose ids start at 0. The caller gets the
    // item's index in the menu.
    return menu.addItem("Save Preset...  ", "", -1);
}

bool Module::onPresetMenuChoice(QV::QGL::PopupMenu& menu, int32_t presetKind)
{
    QV::QGL::PopupMenu* chosenIn = menu.findSelectedMenu();
    if (!chosenIn)
        return false;
    const int64_t id = chosenIn->selectedId();
    BEngine* engine = this->engine();
    if (!engine)
        return false;
    // Ids from 0 up are indices into presetPaths(); a negative id goes on to the save below. The
    // bound is checked before indexing, so an id without a path is refused.
    if (id >= 0) {
        if (id >= int64_t(presetPaths().size()))
            return false;
        // A preset applied is an edit the user can take back; a refused or
        // damaged one left the module as it was.
        const bool applied =
            modulePresetLoader() &&
            modulePresetLoader()(*engine, presetPaths()[std::size_t(id)], instrumentAddress(), groupIndex(),
                                 chainPosition(), chainId(), presetKind) == 0;
        // The loader reports success with 0. The change is queued below even when loading failed,
        // but the undo step needs both a success and an instrument.
        if (applied && instrumentAddress() >= 0)
            engine->instrumentChanged(instrumentAddress(), UndoStepKind::kUnspecified, 0, 0);
        if (EditContext* context = editContext())
            context->queueChange({instrumentAddress(), 0}, nullptr);
        return applied;
    }

    const BPath userFolder = presetFolder(true);
    if (userFolder.isEmpty())
        return false;
    std::error_code error;
    // The error_code overload reports failure without throwing. The result is not examined, so the
    // dialog opens either way.
    std::filesystem::create_directories(userFolder.toText(false, BPath::kNativeStyle), error);
    // Over the main window, as every dialog of the program.
    QV::UIA::Application* application = QV::UIA::getApplication();
    CustomFileDialog dialog(application ? application->getMainWindow() : nullptr);
    dialog.setStartFolder(userFolder);
    dialog.setKind(kSavePresetDialog);
    dialog.disableMonolith(true);
    if (!presetsCanHoldSamples())
        dialog.setNoSaveOptions(true);
    BPath proposed;
    proposed.setText("new preset", BPath::kNativeStyle);
    BPath chosen;
    // Repeats until the chosen target lies under the user folder, or the user cancels the dialog
    // or the warning. Nothing is written before that.
    for (;;) {
        if (!dialog.run(proposed) || dialog.selectedCount() < 1)
            return false;
        chosen = dialog.selectedPath(0);
        if (liesInsideFolder(chosen, userFolder))
            break;
        const std::string question =
            "Please select a folder under\n" + userFolder.toText(false, BPath::kNativeStyle);
        if (BMessageBox().show(BString(question.c_str()), Icon::warning, Buttons::okCancel,
                               0) == Answer::cancel)
            return false;
        dialog.setStartFolder(userFolder);
    }

    ModulePresetSave save;
    save.target = chosen;
    save.address = instrumentAddress();
    save.group = groupIndex();
    save.chainPosition = chainPosition();
    save.chainId = chainId();
    save.kind = presetKind;
    save.sampleFolder = dialog.sampleSubFolderIsEmpty() ? BPath() : dialog.sampleSubFolder();
    save.saveMode = dialog.saveMode();
    save.absolutePaths = dialog.absolutePath();
    save.compress = dialog.compressSamples();
    // The marker comes first, then each element of the module path with its first letter raised:
    // "effects/reverb" gives "ZantrelPreset", "Effects", "Reverb". The installed saver turns the
    // list into a std::set, so order and repeats do not survive.
    save.moduleSet.push_back("ZantrelPreset");
    const BPath modulePath = presetModulePath();
    for (int32_t i = 0; i < modulePath.elementCount(); ++i)
        save.moduleSet.push_back(firstUpper(modulePath.element(i)));
    {
        ScopedCursor wait(kWaitCursor, this);
        if (presetSaver())
            presetSaver()(*engine, save);
    }
    // Rebuilding lists the new file at once. It also removes the old items and submenus, so
    // chosenIn must not be used after this call.
    buildPresetMenu(menu);
    if (ZantrelFormManager* manager = formManager())
        manager->refreshDatabaseResults();
    // True is returned only for a preset that was applied; a save leaves the module as it was.
    return false;
}
