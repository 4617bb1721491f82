// The file selectors a script declares: one per script slot, a quick-load
// folders form over a tree of the files of the script's base folder, kept
// across rebuilds while the slot asks for the same folder, kind and width.
// Base folders come from scripts: they are taken inside the instrument's
// resources only, never above them or at an absolute path.

#include "app/panels/script_panels.h"

#include "engine/files/file_kinds.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"

#include "ui/controls/control_pictures.h"
#include "ui/quickload/link_files.h"
#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/ql_folders_form.h"
#include "ui/quickload/quick_load_tree.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/window/picture.h"

#include <algorithm>
#include <filesystem>

namespace {

// Slot s gets the id 995 + s, so slot 0 is 995 and slot 1 is 996. createFileSelectors removes an
// old selector by this id, so the range must stay clear of the form's other ids.
constexpr int32_t kFirstSelectorId = 995;
constexpr int32_t kQuickLoadScriptTree = 3;
// A requested width below this, zero and negatives included, becomes kDefaultColumn and is not
// raised to the minimum: 10 gives 150, while 16 stays 16.
constexpr int32_t kNarrowestColumn = 16;
constexpr int32_t kDefaultColumn = 150;

// Room the list leaves left of a row's icon.
constexpr int32_t kListIndent = 2;

// True for an empty string. In UTF-8 each byte of a non-ASCII letter has the high bit set, so one
// such letter is enough for false.
bool asciiOnly(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

} // namespace

// The filter captures this, so the object must stay at one address for as long as the tree may
// call it; createFileSelectors therefore holds it through a unique_ptr. The filter is in place
// before the folder is read, and kind_, which accepts() needs, is already set by then.
ScriptFileBrowser::ScriptFileBrowser(std::string baseFolder, int32_t kind, int32_t columnWidth)
    : base_(std::move(baseFolder)), kind_(kind), width_(columnWidth),
      tree_(std::make_unique<QL::Tree>(kQuickLoadScriptTree))
{
    tree_->setFilter([this](const QV::GP::FileName& entry) { return accepts(entry); });
    QL::readTree(*tree_, QV::GP::FileName(base_ + "/"), nullptr, nullptr);
    tree_->setLoaded(true);
}

ScriptFileBrowser::~ScriptFileBrowser() = default;

// Kind 3 matches a single file type, kind 4 matches file group 1, and any other value falls back
// to group 4; an unknown kind such as 7 is not refused.
bool ScriptFileBrowser::accepts(const QV::GP::FileName& entry) const
{
    if (kind_ == 3)
        return QL::acceptFileOfType(entry, gZqiFileType);
    return QL::acceptFileOfGroup(entry, QV::GP::getFileTypeGroup(kind_ == 4 ? 1 : 4));
}

// Returns an empty string for every failure: no program, a program without a path, a refused name
// or a folder that does not exist. With a program at /Inst/Piano, the name "Loops/Kick" gives
// /Inst/Resources/Loops/Kick.
std::string ScriptUIModuleBase::resolveBaseFolder(const std::string& name) const
{
    const BProgram* p = program();
    if (!p || p->path.isEmpty() || !isSafeResourceName(name))
        return {};
    std::string file;
    p->path.toStdString(file, BPath::kNativeStyle);
    const std::filesystem::path folder = std::filesystem::path(file).parent_path() / "Resources" / name;
    // The error_code overload does not throw, so a folder that cannot be queried ends up as the
    // empty result too.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return {};
    // Normalising is textual: "Loops/./Kick" and "Loops/Kick" yield the same string, which lets
    // the reuse test in createFileSelectors compare folders as text.
    return folder.lexically_normal().string();
}

// Null for a slot out of range as well as for one without a selector. The pointer is borrowed,
// since addControl took the control over.
QLFoldersSubFormControl* ScriptUIModuleBase::fileSelector(int32_t slot) const
{
    return slot >= 0 && slot < kShownSlots ? selectors_[size_t(slot)] : nullptr;
}

ScriptFileBrowser* ScriptUIModuleBase::fileBrowser(int32_t slot) const
{
    return slot >= 0 && slot < kShownSlots ? browsers_[size_t(slot)].get() : nullptr;
}

// Ownership is split: browsers_ owns the trees, the form owns the selector controls, and
// selectors_ keeps plain pointers to them. Both entries of a slot must change together, because a
// selector's form points into the browser's tree.
void ScriptUIModuleBase::createFileSelectors()
{
    BEngine* e = engine();
    if (!e)
        return;
    for (int32_t s = 0; s < kShownSlots; ++s) {
        if (e->scriptControlCount(address_, s, kScriptControlFileSelector) <= 0)
            continue;
        // The fixed control index 0 means that the first file selector of a slot is the one read.
        const auto property = [&](int32_t code) {
            return ScriptProcessor::controlProperty(*e, address_, s, kScriptControlFileSelector, 0, code, 0);
        };
        const char* base = property(48).asText();
        // A selector without a base folder ends the pass: later slots wait.
        if (!base || !*base)
            break;
        const std::string folder = resolveBaseFolder(base);
        const char* path = property(49).asText();
        const int32_t kind = property(50).asInt();
        int32_t width = property(62).asInt();
        if (width < kNarrowestColumn)
            width = kDefaultColumn;
        std::unique_ptr<ScriptFileBrowser>& browser = browsers_[size_t(s)];
        QLFoldersSubFormControl*& selector = selectors_[size_t(s)];
        // The width compared is the corrected one, so a script going from 0 to 10 keeps its
        // selector, both being 150. The path is not part of the test: changing it alone leaves the
        // current selection as it is.
        if (browser && selector && browser->sameFolder(folder) && browser->kind() == kind &&
            browser->columnWidth() == width)
            continue;
        // The order matters: the form lets go of the tree, then the control is removed, and after
        // that the browser that owns the tree is freed. Freeing the browser first would leave the
        // form with a dangling pointer.
        if (selector) {
            if (QL::QLFoldersForm* form = selector->foldersForm())
                form->setTree(nullptr);
            removeControl(selector->id());
            selector = nullptr;
        }
        browser.reset();
        // With the old pair already gone, an unresolved folder leaves the slot with neither
        // browser nor selector, and the next pass tries again.
        if (folder.empty())
            continue;
        browser = std::make_unique<ScriptFileBrowser>(folder, kind, width);
        auto made = std::make_unique<QLFoldersSubFormControl>();
        made->setId(kFirstSelectorId + s);
        made->setFormClassName(QL::QLFoldersForm::kClassName);
        made->setFormId(QL::QLFoldersForm::kFormResource);
        made->setRect({0, 0, 87, 60});
        selector = static_cast<QLFoldersSubFormControl*>(addControl(std::move(made)));
        // Handlers and width are set before the tree and the path, so anything these two trigger
        // already finds them. The selector is stored by now as well, which fileSelected checks
        // for. The slot number is captured by value because the loop variable changes.
        if (QL::QLFoldersForm* form = selector->foldersForm()) {
            form->loadHandler = [this, s](const QV::GP::FileNameColl& files, int32_t) { fileSelected(s, files); };
            form->columnCreatedHandler = [](QL::QLFolderListControl& column) { styleFileSelectorList(column); };
            form->setDefaultColumnWidth(width);
            form->setTree(&browser->tree());
            // The script's file is opened only inside the selector's folder.
            if (path && *path)
                if (const std::string inside = pathInsideFolder(folder, path); !inside.empty())
                    form->selectPath(inside);
        }
        QV::QGL::showControl(selector, false);
    }
}

// Returns the path relative to the folder, or an empty string if it lies elsewhere. The comparison
// is textual and does not touch the disk. For the folder /a/b, "/a/b/c/d.wav" gives "c/d.wav",
// while "/a/x.wav" and "/a/b" itself give nothing.
std::string pathInsideFolder(const std::string& folder, const std::string& path)
{
    if (folder.empty() || path.empty() || path.find('\0') != std::string::npos)
        return {};
    const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
    const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
    const std::filesystem::path relative = file.lexically_relative(base);
    // Checking the first part is enough, since a normalised relative path has its ".." parts at
    // the front. A relative path against an absolute folder comes out empty and is refused too.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || *relative.begin() == ".")
        return {};
    return relative.generic_string();
}

// The name column takes what the icon column and the scrollbar leave. A list 150 wide with a 16
// wide icon and a 12 wide scrollbar gets columns of 18 and 120. Without a picture the icon column
// shrinks to the indent.
void styleFileSelectorList(QL::QLFolderListControl& list)
{
    list.setHorizontalScrollbarPolicy(QV::QGL::ScrollablePaneControl::kWhenNeeded);
    const QV::UIA::Picture* icons = heldPicture(list.form(), list.iconPictureId());
    const int32_t iconColumn = (icons ? int32_t(icons->getFrameWidth()) : 0) + kListIndent;
    list.setColumnWidth(QL::QLFolderListControl::kIconColumn, iconColumn);
    list.setColumnWidth(QL::QLFolderListControl::kNameColumn,
                        std::max(0, list.width() - iconColumn - list.scrollbarThickness()));
    list.setTextColour(kScriptListTextColour);
}

void ScriptUIModuleBase::navigateFileSelectors()
{
    BEngine* e = engine();
    if (!e)
        return;
    for (int32_t s = 0; s < kShownSlots; ++s) {
        QLFoldersSubFormControl* selector = selectors_[size_t(s)];
        if (!selector)
            continue;
        // The step's sign gives the direction and its size is ignored: -3 and -1 both make one
        // loadAdjacent(true) call.
        const int32_t step = e->takeScriptFileSelectorNavigation(address_, s, 0);
        if (step != 0)
            if (QL::QLFoldersForm* form = selector->foldersForm())
                form->loadAdjacent(step < 0);
    }
}

// Stores the first file of the selection under three text indexes: 0 the full path, 1 the name
// with extension, 2 the base name. Names with non-ASCII letters are stored as empty text, while
// the full path is passed unchanged.
void ScriptUIModuleBase::fileSelected(int32_t slot, const QV::GP::FileNameColl& files)
{
    BEngine* e = engine();
    if (!e || !fileSelector(slot) || files.empty())
        return;
    const QV::GP::FileName& file = files.front();
    const std::string withExtension = file.getBaseName() + file.getExtension(true);
    const std::string base = file.getBaseName();
    e->setScriptControlText(address_, slot, kScriptControlFileSelector, 0, file.fullPath().c_str(), 0, false);
    e->setScriptControlText(address_, slot, kScriptControlFileSelector, 0,
                            asciiOnly(withExtension) ? withExtension.c_str() : "", 1, false);
    e->setScriptControlText(address_, slot, kScriptControlFileSelector, 0, asciiOnly(base) ? base.c_str() : "", 2,
                            false);
    // Posted last, so that the three texts are in place before the script is told of the
    // selection.
    e->postScriptUiEvent(address_, slot, kScriptControlFileSelector, 0, false, true);
}
