#pragma once
// What the quick-load tests share: the program's file kinds, a local
// application-data folder of the test's own, links made by us or laid out
// by another writer, and trees written as text.

#include "ui/quickload/link_files.h"
#include "ui/quickload/quick_load_data.h"
#include "ui/quickload/quick_load_tree.h"

#include "engine/base/gui_calls.h"

#include "engine/files/file_kinds.h"
#include "platform/presenter/message_box_presenter.h"
#include "testsupport/test_support.h"
#include "varave/gp/file_type.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace qltest {

namespace fs = std::filesystem;

inline QV::GP::FileName folderName(const fs::path& path)
{
    QV::GP::FileName name;
    name.setFolder(path.string() + "/", true);
    return name;
}

// Every item below the folder in display order, folders with their "/",
// indented by depth.
inline std::vector<std::string> shown(const QL::NodeRef& folder)
{
    std::vector<std::string> out;
    std::function<void(const QL::NodeRef&, const std::string&)> walk = [&](const QL::NodeRef& f,
                                                                           const std::string& indent) {
        for (const QL::ItemRef& item : QL::sortedChildren(*f)) {
            out.push_back(indent + item->name() + (item->isLeaf() ? "" : "/"));
            if (QL::NodeBase* sub = QL::asFolder(item))
                walk(QL::NodeRef(sub), indent + "  ");
        }
    };
    walk(folder, "");
    return out;
}

// The files of one test: its own local application data (the quick-load
// base folder below it), the file kinds, a scripted message-box presenter.
struct QuickLoadFiles {
    void setUp()
    {
        ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
        registerFileKinds();
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        qv::platform::setMessageBoxPresenter(presenter);
        QL::LinkFilePersistence::resetWarning();
    }
    void tearDown() { qv::platform::setMessageBoxPresenter(nullptr); }

    fs::path base() const { return dir / "data" / "Quorvane" / "Zantrel 5" / "QuickLoad"; }
    void touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        zt::writeFile(file, std::string("x"));
    }
    // A link we write, to a file.
    void link(const fs::path& target, const fs::path& at)
    {
        fs::create_directories(at.parent_path());
        ASSERT_TRUE(QV::GP::FileName::createShortcut(QV::GP::FileName(target.string()), QV::GP::FileName(at.string())));
    }
    // A link to a folder, as another program writes it.
    void folderLink(const fs::path& target, const fs::path& at)
    {
        if (!zt::haveProgram("python3"))
            GTEST_SKIP() << "python3 is not installed";
        fs::create_directories(at.parent_path());
        const auto script = zt::sourceDir() / "sources/libs/varave/gp/tests/data/make_shell_link.py";
        const zt::CommandResult run = zt::runCommand("python3 '" + script.string() + "' '" + at.string() + "' '" +
                                                     target.string() + "' '" + target.filename().string() + "'");
        ASSERT_EQ(run.exitCode, 0) << run.transcript();
    }
    std::unique_ptr<QL::Tree> instrumentsTree() const
    {
        auto tree = std::make_unique<QL::Tree>(2);
        tree->setFilter([](const QV::GP::FileName& f) { return QL::acceptFileOfType(f, gZqiFileType); });
        return tree;
    }
    std::unique_ptr<QL::Tree> multisTree() const
    {
        auto tree = std::make_unique<QL::Tree>(0);
        tree->setFilter([](const QV::GP::FileName& f) { return QL::acceptFileOfGroup(f, gMultiGroup); });
        return tree;
    }
    std::vector<std::string> filesBelow(const fs::path& folder) const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            out.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    QL::ItemRef child(const QL::NodeRef& folder, const std::string& name) const
    {
        for (const QL::ItemRef& item : folder->list())
            if (item->name() == name)
                return item;
        ADD_FAILURE() << "no " << name << " in " << folder->name();
        return nullptr;
    }
    QL::NodeRef folderChild(const QL::NodeRef& folder, const std::string& name) const
    {
        return QL::NodeRef(QL::asFolder(child(folder, name)));
    }

    zt::TempDir dir;
    zt::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
};

// The process's GUI-thread queue for one test: made when there is none
// (and then removed again), drained by hand.
class TestGuiQueue {
public:
    void start()
    {
        own_ = guiThreadQueue() == nullptr;
        if (own_)
            ASSERT_TRUE(startGuiThreadQueue());
    }
    // Before the window layer goes.
    void stop()
    {
        if (own_)
            stopGuiThreadQueue();
        own_ = false;
    }
    ~TestGuiQueue() { stop(); }
    // Runs what the load thread posted (and `step` before each round)
    // until the instruments tree, the last one read, is loaded.
    void runUntilLoaded(const std::function<void()>& step = {})
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (step)
                step();
            guiThreadQueue()->queue().runAll();
            if (QL::Tree* instruments = QL::QuickLoadData::tree(2); instruments && instruments->isLoaded())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the instruments tree was never loaded";
    }

private:
    bool own_ = false;
};

// How many threads of this process are called "quickload".
inline int32_t quickLoadThreads()
{
    int32_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (zt::readTextFile(task.path() / "comm") == std::string(QL::QuickLoadData::LoadThread::kName) + "\n")
            ++count;
    return count;
}

class QuickLoadFilesTest : public ::testing::Test, public QuickLoadFiles {
protected:
    void SetUp() override { setUp(); }
    void TearDown() override { tearDown(); }
};

} // namespace qltest
