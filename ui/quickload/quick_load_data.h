#pragma once
// The quick-load data: the three quick-load trees of the run (0 multis,
// 1 banks, 2 instruments), each with its folder below the quick-load base
// folder ("Multi", "Bank", "Instr"), its file filter (the "Multi" and "Bank"
// groups, the "ZQI File" type), its locked flag from the "quickloadLocked"
// preference and, once read, its link-file persistence.
//
// start and stop pair up across owners: the first start makes the base
// folder (with every missing level) and the three records and starts the
// "quickload" thread, which reads the trees in kind order, each breadth
// first, makes each one's persistence and posts its loaded state to the GUI
// thread, where the tree then tells its listeners treeLoaded (in the order
// multis, banks, instruments). The last stop asks a reading still running to
// end, waits for the thread, and frees the records: persistences before
// their trees. A loaded state posted by a run that was stopped meanwhile
// does nothing.
//
// Threads: start, stop, tree and folderOf on the GUI thread. The
// quick-load lock guards the records' pointers: tree reads them under it and
// stop holds it while it waits; the load thread never takes it. Nothing but
// the load thread changes a tree until it is loaded.

#include "ui/quickload/link_files.h"
#include "ui/quickload/quick_load_tree.h"

#include "varave/gp/file_name.h"
#include "varave/gp/thread.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace QL {

class QuickLoadData {
public:
    static constexpr int32_t kTreeCount = 3;

    // The thread that reads the three trees.
    class LoadThread : public QV::GP::Thread {
    public:
        static constexpr const char* kName = "quickload";
        explicit LoadThread(uint64_t run) : run_(run) {}
        void run() override;

    private:
        uint64_t run_;
    };

    static void start();
    static void stop();
    // The tree of kind 0, 1 or 2; null while not started.
    static Tree* tree(int32_t kind);
    // Its folder; none while not started.
    static QV::GP::FileName folderOf(int32_t kind);
    static bool isStarted() noexcept;
    // Set while a stop waits for a reading to end.
    static bool abortRequested() noexcept;

    // Called on the load thread before each directory is read, with the
    // tree's kind: a point where a test can hold the thread. Set it while
    // not started.
    using FolderReadHook = std::function<void(int32_t kind, const QV::GP::FileName& directory)>;
    static void setFolderReadHook(FolderReadHook hook);

private:
    // GUI thread: the tree of kind read by the run is loaded, unless that
    // run was stopped.
    static void markLoaded(int32_t kind, uint64_t run);

    // One record per kind.
    std::unique_ptr<Tree> tree_;
    std::unique_ptr<LinkFilePersistence> persistence_; // null until read
    QV::GP::FileName folder_;
};

} // namespace QL
