/*
 * Builds the File and Help menus and runs the Help commands. The HelpMenu constructor looks for
 * manuals and videos under the install folder, stores an action for each file and each fixed
 * command, and writes a flat list of entries in which start and end markers express submenus.
 * buildMenuBar has buildHelpPopup turn that list into nested popups, numbering items as
 * kFirstHelpCommand plus the action's id. runHelpAction takes the bare id and calls the stored
 * function, which uses the openers given at construction.
 */
#include "app/main_menu.h"

#include "app/shell_helpers.h"

#include "engine/settings/preferences.h"
#include "ui/window/shell.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

const std::string& tr(const char* literal)
{
    return LocalizedText::application().get(literal);
}

// The fallback serves twice: as the default for the read, and again when the setting holds an
// empty text.
std::string webAddress(const char* setting, const char* fallback)
{
    std::string address;
    readPreferenceString(setting, fallback, address);
    return address.empty() ? std::string(fallback) : address;
}

std::string nativeText(const BPath& path)
{
    return path.toText(false, BPath::kNativeStyle);
}

BPath pathOfNative(const std::string& text)
{
    BPath path;
    path.setText(text, BPath::kNativeStyle);
    return path;
}

} // namespace

// Extensions must be given in upper case without the dot, because each file's own is upper-cased
// before the comparison. Subfolders are not searched.
std::vector<BPath> collectHelpFiles(const BPath& folder, const std::vector<std::string>& extensions)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    const fs::path native = nativeText(folder);
    // The error_code overloads make a missing folder yield an empty list instead of an exception.
    for (fs::directory_iterator it(native, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error))
            names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so sorting keeps the menu stable. The comparison is by
    // character value, which puts "Zoom" before "alpha".
    std::sort(names.begin(), names.end());
    std::vector<BPath> files;
    for (const std::string& name : names) {
        // The last dot decides: "guide.v2.pdf" gives "PDF", and a name without a dot is skipped.
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        std::string extension = name.substr(dot + 1);
        // The cast matters because toupper is undefined for negative values, which a plain char
        // can hold for non-ASCII letters.
        for (char& c : extension)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            files.push_back(pathOfNative((native / name).string()));
    }
    return files;
}

HelpMenu::HelpMenu(const BPath& installFolder, Openers openers)
{
    std::vector<BPath> documents;
    std::vector<BPath> videos;
    // With an empty folder the joined paths would be relative and would search the current
    // directory, so the scan is skipped and the fixed commands remain.
    if (!installFolder.isEmpty()) {
        const std::filesystem::path root = nativeText(installFolder);
        documents = collectHelpFiles(pathOfNative((root / "Documentation").string()), {"PDF", "TXT"});
        videos = collectHelpFiles(pathOfNative((root / "Video Tutorials").string()),
                                  {"HTM", "HTML", "MOV", "MP4"});
    }
    // The label is the file name without its extension. The lambda copies the opener and the path
    // because it outlives the constructor's locals; an empty opener makes the item do nothing.
    auto fileAction = [&](const BPath& file) -> const HelpAction& {
        std::string label = std::filesystem::path(nativeText(file)).stem().string();
        return addAction(std::move(label), [open = openers.openFile, file] {
            if (open)
                open(file);
        });
    };
    // Ids follow the order of creation: with two documents and one video, the files get 0 to 2 and
    // the web, knowledge base and About actions get 3, 4 and 5. The entries built below keep
    // pointers to these actions, so the stored actions must not move.
    std::vector<const HelpAction*> documentActions;
    for (const BPath& file : documents)
        documentActions.push_back(&fileAction(file));
    std::vector<const HelpAction*> videoActions;
    for (const BPath& file : videos)
        videoActions.push_back(&fileAction(file));
    // The address is looked up when the item is chosen, so a changed preference applies without
    // rebuilding the menu.
    const HelpAction& web = addAction(tr("Visit Zantrel on the web"), [open = openers.openPage] {
        if (open)
            open(webAddress(kHomePageSetting, kDefaultHomePage));
    });
    const HelpAction& knowledge = addAction(tr("Visit the Knowledge Base"), [open = openers.openPage] {
        if (open)
            open(webAddress(kKnowledgeBaseSetting, kDefaultKnowledgeBase));
    });
    const HelpAction& about = addAction(tr("About Zantrel"), [show = openers.showAbout] {
        if (show)
            show();
    });

    // The manual submenu is added even when no document was found, unlike the video submenu below.
    definition_.push_back(std::make_unique<HELP::MenuEntrySubMenu>(tr("Open Manual")));
    for (const HelpAction* action : documentActions)
        definition_.push_back(std::make_unique<HELP::MenuEntryAction>(action));
    definition_.push_back(std::make_unique<HELP::MenuEntryEndSubMenu>());
    definition_.push_back(std::make_unique<HELP::MenuEntrySeparator>());
    if (!videoActions.empty()) {
        definition_.push_back(std::make_unique<HELP::MenuEntrySubMenu>(tr("Open Video Tutorials")));
        for (const HelpAction* action : videoActions)
            definition_.push_back(std::make_unique<HELP::MenuEntryAction>(action));
        definition_.push_back(std::make_unique<HELP::MenuEntryEndSubMenu>());
        definition_.push_back(std::make_unique<HELP::MenuEntrySeparator>());
    }
    definition_.push_back(std::make_unique<HELP::MenuEntryAction>(&web));
    definition_.push_back(std::make_unique<HELP::MenuEntryAction>(&knowledge));
    definition_.push_back(std::make_unique<HELP::MenuEntrySeparator>());
    definition_.push_back(std::make_unique<HELP::MenuEntryAction>(&about));
    definition_.push_back(std::make_unique<HELP::MenuEntryEndDefinition>());
}

HelpMenu::~HelpMenu()
{
    // The actions first, then the entries that point at them.
    actions_.clear();
    definition_.clear();
}

const HelpAction& HelpMenu::addAction(std::string text, std::function<void()> run)
{
    // The size is read before operator[] inserts the element, which makes the ids run from 0
    // without gaps.
    const int32_t id = int32_t(actions_.size());
    HelpAction& action = actions_[id];
    action.text = std::move(text);
    action.run = std::move(run);
    action.id = id;
    return action;
}

void HelpMenu::buildMenuBar(QV::UIA::HMenuBar& bar) const
{
    QV::UIA::HPopupMenu file;
    // A popup that cannot be created is left out, and the other one is still added.
    if (file.create()) {
        file.insertItem(-1, tr("Options..."), kOptionsMenuCommand, 0, 0);
        file.insertSeparator(-1);
        file.insertItem(-1, tr("Exit"), kExitMenuCommand, 0, 0);
        bar.insertSubMenu(-1, tr("File"), file);
    }
    QV::UIA::HPopupMenu help;
    if (help.create()) {
        buildHelpPopup(help, 0);
        bar.insertSubMenu(-1, tr("Help"), help);
    }
}

// Returns the index after the last entry used, so the caller can go on from there. If entry 0
// opens a submenu, 1 and 2 are actions and 3 ends it, the inner call starts at 1, stops at 3 and
// returns 4, where the outer loop resumes.
size_t HelpMenu::buildHelpPopup(QV::UIA::HMenu& menu, size_t position) const
{
    while (position < definition_.size()) {
        const HELP::MenuEntry& entry = *definition_[position++];
        switch (entry.kind()) {
        case 0:
            menu.insertItem(-1, entry.text(), kFirstHelpCommand + entry.id(), 0, 0);
            break;
        case 1:
            menu.insertSeparator(-1);
            break;
        case 2: {
            QV::UIA::HPopupMenu sub;
            // Returning the full size also ends every outer loop; going on here would put the
            // submenu's items into the parent menu.
            if (!sub.create())
                return definition_.size();
            position = buildHelpPopup(sub, position);
            menu.insertSubMenu(-1, entry.text(), sub);
            break;
        }
        default:
            return position;
        }
    }
    return position;
}

// Expects the id with kFirstHelpCommand already subtracted. Unknown ids are ignored.
void HelpMenu::runHelpAction(int32_t id) const
{
    const auto it = actions_.find(id);
    if (it != actions_.end() && it->second.run)
        it->second.run();
}

// An empty showAbout is allowed, since the About action tests it before calling.
HelpMenu::Openers programHelpOpeners(std::function<void()> showAbout)
{
    HelpMenu::Openers openers;
    openers.openFile = [](const BPath& file) { openWithShell(file.toFileName()); };
    // A page that does not open is not reported.
    openers.openPage = [](const std::string& address) { QV::UIA::openDocument(address.c_str()); };
    openers.showAbout = std::move(showAbout);
    return openers;
}
