#pragma once
// The main window's menu bar: "File" (options, the batch collect, exit)
// and "Help" (the
// documents and video tutorials found in the installation folder at start,
// two web pages, the about dialog). The help menu is kept as a flat
// definition list of entries and a table of actions, built once; choosing
// a help item sends command 31100 + the action's id, which runs the action.
//
// Threads: GUI thread.

#include "engine/paths/path.h"

#include "ui/window/menu.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kOptionsMenuCommand = 31001;
inline constexpr int32_t kExitMenuCommand = 30002;
inline constexpr int32_t kFirstHelpCommand = 31100;
inline constexpr int32_t kLastHelpCommand = 31199;

// The settings that hold the two web addresses, and their defaults.
inline constexpr const char* kHomePageSetting = "HelpHomePageURL";
inline constexpr const char* kKnowledgeBaseSetting = "HelpKnowledgeBaseURL";
inline constexpr const char* kDefaultHomePage = "https://www.quorvane.com/zantrel";
inline constexpr const char* kDefaultKnowledgeBase = "https://www.quorvane.com/support";

struct HelpAction {
    std::string text;
    std::function<void()> run;
    int32_t id = 0;
};

namespace HELP {

class MenuEntry {
public:
    virtual ~MenuEntry() = default;
    virtual int32_t kind() const = 0;
    virtual int32_t id() const { return -1; }
    virtual std::string text() const { return {}; }
};

class MenuEntryAction final : public MenuEntry {
public:
    explicit MenuEntryAction(const HelpAction* action) : action_(action) {}
    int32_t kind() const override { return 0; }
    int32_t id() const override { return action_->id; }
    std::string text() const override { return action_->text; }

private:
    const HelpAction* action_;
};

class MenuEntrySeparator final : public MenuEntry {
public:
    int32_t kind() const override { return 1; }
};

class MenuEntrySubMenu final : public MenuEntry {
public:
    explicit MenuEntrySubMenu(std::string title) : title_(std::move(title)) {}
    int32_t kind() const override { return 2; }
    std::string text() const override { return title_; }

private:
    std::string title_;
};

class MenuEntryEndSubMenu final : public MenuEntry {
public:
    int32_t kind() const override { return 3; }
};

class MenuEntryEndDefinition final : public MenuEntry {
public:
    int32_t kind() const override { return 4; }
};

} // namespace HELP

// Those entries of `folder` (not its sub-folders) whose extension, in upper
// case, is one of `extensions`, sorted by name byte by byte. A folder that
// cannot be read gives none.
std::vector<BPath> collectHelpFiles(const BPath& folder, const std::vector<std::string>& extensions);

class HelpMenu {
public:
    // How the actions reach the world; the program's defaults open files and
    // pages with the desktop's programs.
    struct Openers {
        std::function<void(const BPath& file)> openFile;
        std::function<void(const std::string& address)> openPage;
        std::function<void()> showAbout;
    };

    // Builds the actions and the definition from the installation folder's
    // "Documentation" and "Video Tutorials" folders.
    HelpMenu(const BPath& installFolder, Openers openers);
    ~HelpMenu();

    // "File" and "Help" into the bar.
    void buildMenuBar(QV::UIA::HMenuBar& bar) const;
    // Appends the entries from `position` on to `menu`, recursing into
    // submenus; answers the position after the level's end entry.
    size_t buildHelpPopup(QV::UIA::HMenu& menu, size_t position) const;
    // Runs the action with that id; nothing for an unknown id.
    void runHelpAction(int32_t id) const;

    const std::vector<std::unique_ptr<HELP::MenuEntry>>& definition() const noexcept { return definition_; }
    const std::map<int32_t, HelpAction>& actions() const noexcept { return actions_; }

private:
    const HelpAction& addAction(std::string text, std::function<void()> run);

    std::map<int32_t, HelpAction> actions_;
    std::vector<std::unique_ptr<HELP::MenuEntry>> definition_;
};

// The program's openers: the shell for files and pages, the form manager's
// about dialog through `showAbout`.
HelpMenu::Openers programHelpOpeners(std::function<void()> showAbout);
