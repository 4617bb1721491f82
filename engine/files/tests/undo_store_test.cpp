// The undo store: step records over one buffer file per instrument, read
// back by Python; merging, the redo cut, refusals, folder life.

#include "engine/files/undo_store.h"

#include "engine/paths/program_folders.h"

#include "testsupport/path_test_support.h"
#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder path's text without its closing separator.
fs::path folderPath(const BPath& folder)
{
    // The closing separator has to go because std::filesystem takes "a/b/" as a path whose parent
    // is "a/b", which would defeat the parent_path() comparisons below. A lone "/" is kept, so a
    // root never turns into an empty path.
    std::string text = nativeText(folder);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string fileText(const fs::path& p)
{
    // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
    // string, so a missing file shows up as a mismatch and not as an error of its own.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Python's reading of byte ranges of a file: {offset, size} each, size -1
// for the rest of the file. One interpreter run.
std::vector<std::string> pythonRead(const BPath& file, const std::vector<std::pair<int64_t, int64_t>>& ranges)
{
    // The ranges turn into Python slices: {170, 60} gives read()[170:230], and {0, -1} gives
    // read()[0:], the whole file. Reading through another program keeps the store's own file code
    // out of the check.
    std::vector<std::string> expressions;
    for (const auto& [offset, size] : ranges)
        expressions.push_back("open('" + nativeText(file) + "', 'rb').read()[" + std::to_string(offset) + ":"
                              + (size < 0 ? "" : std::to_string(offset + size)) + "]");
    return zt::pythonBytes(expressions);
}

// Snapshots are written in one temporary folder and the store works in another, so the files the
// store makes or clears never mix with the test's own. The store is declared after its folder and
// therefore ends first, while the folder it still has to tidy is there.
class UndoStoreTest : public ::testing::Test {
protected:
    // A snapshot file with distinct contents of `size` bytes; the store
    // deletes what it takes.
    BPath snapshot(const std::string& tag, size_t size)
    {
        // The tag is repeated and then trimmed to the size: "three" at 20 bytes is four copies,
        // "step" at 8 is two. Different tags thus give different bytes even at equal sizes.
        std::string bytes;
        while (bytes.size() < size)
            bytes += tag;
        bytes.resize(size);
        // Every call writes the same file name, so a snapshot has to be handed to the store before
        // the next one is made. A leftover file is simply overwritten.
        zt::writeFile(dir / "snapshot.zqi", bytes);
        // The expected bytes are filed by tag; using a tag again replaces the earlier entry.
        contents[tag] = bytes;
        return diskPath(dir / "snapshot.zqi");
    }
    std::string extracted(int32_t address, int32_t steps)
    {
        const BPath out = diskPath(dir / "out.zqi");
        if (!store.extractStep(address, out, steps))
            return "<none>";
        return fileText(dir / "out.zqi");
    }

    zt::TempDir dir;
    zt::TempDir folder;
    BUndoStore store{diskPath(folder.path())};
    std::map<std::string, std::string> contents;
};

TEST_F(UndoStoreTest, ARecordAfterAnUndoCutsTheRedoStepsOffTheFile)
{
    const int32_t address = 130;
    store.startHistory(address, snapshot("B", 100));
    EXPECT_FALSE(fs::exists(dir / "snapshot.zqi")) << "the store takes the snapshot file";
    // The steps lie end to end behind the base: "1" at 100, "2" at 170, "3" at 250, which makes a
    // file of 340 bytes.
    store.recordStep(snapshot("1", 70), 12, 0, 0, address);
    store.recordStep(snapshot("2", 80), 13, 0, 0, address);
    store.recordStep(snapshot("3", 90), 14, 0, 0, address);
    ASSERT_EQ(store.undoStepCount(address), 3);
    ASSERT_EQ(store.undoPosition(address), 3);

    // From position 3, two steps back is position 1, the state after the first step. The snapshot
    // of a step holds the state after it, so the bytes are those of "1".
    EXPECT_EQ(extracted(address, -2), contents["1"]);
    EXPECT_EQ(store.undoPosition(address), 1);
    // With one step applied the file is cut at 100 + 70 = 170, which drops "2" and "3", and "N"
    // goes in at that offset. The file then ends at 230.
    store.recordStep(snapshot("N", 60), 15, 4, 5, address);

    EXPECT_EQ(store.undoStepCount(address), 2);
    EXPECT_EQ(store.undoPosition(address), 2);
    const auto first = store.undoStep(address, 0);
    const auto second = store.undoStep(address, 1);
    ASSERT_TRUE(first && second);
    // The first range is the whole file and shows that nothing of the cut steps is left; the
    // second uses the recorded offset and size, so the record is checked against the real bytes.
    const std::vector<std::string> read =
        pythonRead(store.bufferFile(address), {{0, -1}, {second->offset, second->size}});
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], contents["B"] + contents["1"] + contents["N"]);
    EXPECT_EQ(read[1], contents["N"]);
    EXPECT_EQ(first->offset, 100);
    EXPECT_EQ(first->size, 70);
    EXPECT_EQ((std::vector<int32_t>{second->kind, second->value1, second->value2, second->offset, second->size}),
              (std::vector<int32_t>{15, 4, 5, 170, 60}));
    EXPECT_EQ(extracted(address, -2), contents["B"]) << "back to the base";
    // The redo from the base lands on step 2 in one go and reads "N" directly, without passing
    // through step 1.
    EXPECT_EQ(extracted(address, 2), contents["N"]);
}

TEST_F(UndoStoreTest, SmallKindsWithEqualValuesMergeIntoTheLastStepWithItsNewSnapshot)
{
    const int32_t address = 0;
    store.startHistory(address, snapshot("B", 40));
    // "a" goes in at offset 40. "b" has the same kind and values, so it overwrites from 40 on, and
    // the file is 40 + 50 = 90 bytes long, not 120.
    store.recordStep(snapshot("a", 30), 3, 7, 8, address);
    store.recordStep(snapshot("b", 50), 3, 7, 8, address);
    EXPECT_EQ(store.undoStepCount(address), 1);
    // A merged snapshot is taken just like a new step, so its file is gone too.
    EXPECT_FALSE(fs::exists(dir / "snapshot.zqi"));
    EXPECT_EQ(pythonRead(store.bufferFile(address), {{0, -1}}), std::vector<std::string>{contents["B"] + contents["b"]});
    EXPECT_EQ(store.undoStep(address, 0)->size, 50);
    // A redo after the drag brings back its last value.
    EXPECT_EQ(extracted(address, -1), contents["B"]);
    // This also leaves the position at 1, at the end of the history, so the cases below start
    // without any redo step to cut.
    EXPECT_EQ(extracted(address, 1), contents["b"]);

    const struct {
        int32_t kind, value1, value2, steps;
    } cases[] = {
        {3, 7, 9, 2},   // another value: a new step
        {3, 7, 9, 2},   // merges again
        {12, 0, 0, 3},  // kinds from 10 on never merge
        {12, 0, 0, 4},
        {4, 7, 9, 5},   // another kind
    };
    // The cases build on one another: each compares with the step the one before it left, so their
    // order matters and the expected count is a running total.
    for (const auto& c : cases) {
        store.recordStep(snapshot("c", 20), c.kind, c.value1, c.value2, address);
        EXPECT_EQ(store.undoStepCount(address), c.steps) << c.kind << " " << c.value2;
    }
    // The merge compares with the last step left after the redo cut.
    ASSERT_NE(extracted(address, -1), "<none>");
    // The position is 4 here and step 4 has kind 12 with the same values. It still does not merge,
    // so step 5 is cut and a new one takes its place.
    store.recordStep(snapshot("d", 20), 12, 0, 0, address);
    EXPECT_EQ(store.undoStepCount(address), 5) << "kind 12 after the cut: a new step in place of the cut one";
    // Three back from position 5 is position 2, whose step has kind 3 and values 7 and 9.
    ASSERT_NE(extracted(address, -3), "<none>");
    store.recordStep(snapshot("e", 20), 3, 7, 9, address);
    EXPECT_EQ(store.undoStepCount(address), 2) << "equal to step 2, the last one left: merged";
}

TEST_F(UndoStoreTest, StepsOutsideTheHistoryAreRefusedAndKeepThePosition)
{
    const int32_t address = 5;
    EXPECT_EQ(extracted(address, -1), "<none>") << "no history";
    EXPECT_EQ(store.undoPosition(address), 0);
    store.startHistory(address, snapshot("B", 10));
    store.recordStep(snapshot("1", 10), 20, 0, 0, address);
    // With one step at position 1, going 2 would reach position 3 and -2 would reach -1, both
    // outside 0 to 1. Zero steps are refused although the position itself is valid.
    for (int32_t steps : {0, 2, -2}) {
        EXPECT_EQ(extracted(address, steps), "<none>") << steps;
        EXPECT_EQ(store.undoPosition(address), 1) << steps;
    }
    ASSERT_EQ(extracted(address, -1), contents["B"]);
    EXPECT_EQ(extracted(address, -1), "<none>") << "-1 at position 0";
    EXPECT_EQ(store.undoPosition(address), 0);

    // Step indexes run from 0 to count - 1, so the count itself is the first index that is
    // refused.
    EXPECT_FALSE(store.undoStep(address, store.undoStepCount(address)).has_value());
    EXPECT_FALSE(store.undoStep(address, -1).has_value());
    EXPECT_FALSE(store.undoStep(99, 0).has_value());

    // A copy that cannot be written answers false with the position kept.
    EXPECT_FALSE(store.extractStep(address, diskPath(dir / "missing" / "out.zqi"), 1));
    EXPECT_EQ(store.undoPosition(address), 0);
    // So does a buffer file that is gone.
    fs::remove(nativeText(store.bufferFile(address)));
    EXPECT_EQ(extracted(address, 1), "<none>");
    EXPECT_EQ(store.undoPosition(address), 0);
}

TEST_F(UndoStoreTest, AStepThatWouldCarryTheFilePast31BitsIsNotRecorded)
{
    const int32_t address = 1;
    store.startHistory(address, snapshot("B", 16));
    store.recordStep(snapshot("1", 16), 20, 0, 0, address);
    // Going back to the base leaves a redo step of 16 bytes in the file. A refused record must not
    // cut it.
    ASSERT_NE(extracted(address, -1), "<none>");
    // A sparse snapshot of 2^31 - 16 bytes: after the base the file would
    // end one byte past 2^31 - 1.
    const fs::path huge = dir / "huge.zqi";
    { std::ofstream(huge).put('x'); }
    // Growing the file by its length alone avoids writing 2 GiB of data. The sum is 16 +
    // 2147483632 = 2147483648, one more than a signed 32-bit offset can hold.
    fs::resize_file(huge, (uint64_t(1) << 31) - 16);
    store.recordStep(diskPath(huge), 21, 0, 0, address);
    EXPECT_EQ(store.undoStepCount(address), 1) << "not recorded, and the redo step stays";
    EXPECT_EQ(store.undoPosition(address), 0);
    EXPECT_TRUE(fs::exists(huge)) << "a snapshot not taken stays with its writer";
    // Base and first step, 16 + 16 bytes: the size check comes before the buffer file is touched.
    EXPECT_EQ(fs::file_size(nativeText(store.bufferFile(address))), 32u);
    EXPECT_EQ(extracted(address, 1), contents["1"]);
    // An empty snapshot cannot be brought back: nothing is recorded either.
    zt::writeFile(dir / "empty.zqi", std::string());
    store.recordStep(diskPath(dir / "empty.zqi"), 22, 0, 0, address);
    EXPECT_EQ(store.undoStepCount(address), 1);
}

TEST_F(UndoStoreTest, NothingIsRecordedWithoutAHistoryOrWhileSuppressed)
{
    // Recording never starts a history by itself; startHistory() has to come first for the
    // address.
    store.recordStep(snapshot("1", 10), 20, 0, 0, 3);
    EXPECT_FALSE(store.hasHistory(3));
    EXPECT_TRUE(fs::exists(dir / "snapshot.zqi")) << "a step nobody takes leaves the file";

    store.startHistory(3, snapshot("B", 10));
    // Suppression covers three calls: a new step, a new history and discard() are all ignored
    // until it is lifted.
    store.setRecordingSuppressed(true);
    store.recordStep(snapshot("2", 10), 20, 0, 0, 3);
    store.startHistory(4, snapshot("C", 10));
    store.discard(3);
    EXPECT_EQ(store.undoStepCount(3), 0);
    EXPECT_FALSE(store.hasHistory(4));
    EXPECT_TRUE(store.hasHistory(3)) << "an undo's read must not drop the history";
    store.setRecordingSuppressed(false);

    // The same call that was ignored above is taken once suppression ends, so nothing of the
    // suppressed phase lingers.
    store.recordStep(snapshot("2", 10), 20, 0, 0, 3);
    EXPECT_EQ(store.undoStepCount(3), 1);
    store.discard(3);
    EXPECT_FALSE(store.hasHistory(3));
    EXPECT_FALSE(fs::exists(nativeText(store.bufferFile(3))));
}

TEST_F(UndoStoreTest, EveryHistoryIsDeletedForANegativeAddress)
{
    for (int32_t address : {0, 129, 8191})
        store.startHistory(address, snapshot("B", 10));
    // A single address takes only its own history away; its neighbours stay.
    store.deleteHistory(129);
    EXPECT_TRUE(store.hasHistory(0));
    EXPECT_FALSE(store.hasHistory(129));
    // A negative address stands for all histories, and their buffer files go with them.
    store.deleteHistory(-1);
    EXPECT_FALSE(store.hasHistory(0));
    EXPECT_FALSE(store.hasHistory(8191));
    EXPECT_FALSE(fs::exists(nativeText(store.bufferFile(0))));
}

TEST_F(UndoStoreTest, ClearDeletesEveryBufferFileAndEmptiesTheStoreEvenWhenOneStays)
{
    store.startHistory(7, snapshot("S", 12));
    store.startHistory(9, snapshot("N", 12));
    // The address is padded to four digits in the file name.
    EXPECT_EQ(nativeText(store.bufferFile(7)), (folder.path() / "UndoBuffer0007.bin").string());
    // A folder in place of buffer 9 cannot be deleted as a file, whoever runs
    // the test.
    fs::remove(nativeText(store.bufferFile(9)));
    fs::create_directories(fs::path(nativeText(store.bufferFile(9))) / "inside");
    store.clear();
    EXPECT_FALSE(store.hasHistory(7));
    // The record of 9 goes although its file could not be deleted: the store's memory does not
    // depend on the disk here.
    EXPECT_FALSE(store.hasHistory(9));
    EXPECT_FALSE(fs::exists(nativeText(store.bufferFile(7))));
    EXPECT_TRUE(fs::exists(nativeText(store.bufferFile(9))));
    fs::remove_all(nativeText(store.bufferFile(9)));
}

TEST_F(UndoStoreTest, ExchangedInstrumentsTakeTheirHistoriesAndFilesAlong)
{
    store.startHistory(3, snapshot("three", 20));
    store.recordStep(snapshot("step", 8), 20, 1, 2, 3);
    // A buffer file's name follows from the address alone, so these paths stay right while the
    // histories change places.
    const fs::path file3 = nativeText(store.bufferFile(3)), file7 = nativeText(store.bufferFile(7));
    const std::string content3 = fileText(file3);

    // Only instrument 3 has a file: it moves to 7's name.
    store.exchangeInstruments(3, 7);
    EXPECT_FALSE(fs::exists(file3));
    EXPECT_EQ(fileText(file7), content3);
    EXPECT_FALSE(store.hasHistory(3));
    EXPECT_EQ(store.undoStepCount(7), 1);
    // The extraction reads the moved file through the offsets recorded before the exchange; the
    // move leaves the content alone, so they still fit.
    EXPECT_EQ(extracted(7, -1), contents["three"]);

    // Both have files: they change names through the scratch name, which
    // is gone afterwards.
    store.startHistory(3, snapshot("other", 16));
    const std::string content7 = fileText(file7), otherContent = fileText(file3);
    // The arguments are given the other way round from the first exchange; their order makes no
    // difference to the result.
    store.exchangeInstruments(7, 3);
    EXPECT_EQ(fileText(file3), content7);
    EXPECT_EQ(fileText(file7), otherContent);
    // The sizes in memory have to travel with the files: 16 belongs to "other", now at 7, and 20
    // to "three", now back at 3.
    EXPECT_EQ(store.baseSize(7), 16);
    EXPECT_EQ(store.baseSize(3), 20);
    EXPECT_FALSE(fs::exists(folder.path() / "UndoBuffer.tmp"));
}

// A history set aside is out of reach of whatever happens at its address
// meanwhile, and comes back whole in place of what is there then; one
// dropped, or left at the end, leaves no file behind.
TEST_F(UndoStoreTest, AHistorySetAsideComesBackWholeOrGoesWithItsFile)
{
    EXPECT_FALSE(store.setHistoryAside(3)) << "no history to set aside";
    store.startHistory(3, snapshot("base", 20));
    store.recordStep(snapshot("step", 8), 20, 1, 2, 3);
    const fs::path file = nativeText(store.bufferFile(3));
    const std::string content = fileText(file);
    ASSERT_TRUE(store.setHistoryAside(3));
    EXPECT_FALSE(store.hasHistory(3));
    // The buffer name is free again, so a new history at the same address can use it while the old
    // one waits.
    EXPECT_FALSE(fs::exists(file));
    // Whatever the address goes through meanwhile.
    store.startHistory(3, snapshot("other", 12));
    store.discard(3);
    store.startHistory(3, snapshot("new", 16));
    // The restore throws away the "new" history of 16 bytes and puts the old one in its place,
    // with its step, its position and its base of 20 bytes.
    store.restoreHistoryAside(3);
    EXPECT_EQ(store.undoStepCount(3), 1);
    EXPECT_EQ(store.undoPosition(3), 1);
    EXPECT_EQ(store.baseSize(3), 20);
    EXPECT_EQ(fileText(file), content);
    EXPECT_EQ(extracted(3, -1), contents["base"]);
    // The first restore used up what was aside. A second one must return before it removes the
    // current history.
    store.restoreHistoryAside(3);
    EXPECT_TRUE(store.hasHistory(3)) << "nothing aside: the history stays";

    ASSERT_TRUE(store.setHistoryAside(3));
    store.startHistory(9, snapshot("nine", 12));
    ASSERT_TRUE(store.setHistoryAside(9));
    store.dropHistoryAside(3);
    // The drop took the history of 3 for good, so this restore finds nothing to bring back.
    store.restoreHistoryAside(3);
    EXPECT_FALSE(store.hasHistory(3));
    // Clearing covers histories set aside too, which the restore of 9 then shows.
    store.clear();
    store.restoreHistoryAside(9);
    EXPECT_FALSE(store.hasHistory(9));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    // The lock file stays because the store is still alive and holds it until its destructor runs.
    EXPECT_EQ(left, std::vector<std::string>{kUndoSessionLockName}) << "no buffer file stays";
}

TEST(UndoStoreFolders, EachStoreKeepsItsFilesInAFolderOfItsOwnBelowUndoBuffers)
{
    const fs::path shared = folderPath(localAppDataFolder()) / "UndoBuffers";
    fs::path firstFolder;
    {
        BUndoStore first;
        BUndoStore second;
        // Both stores belong to one process, so only the running number in the folder name keeps
        // them apart.
        EXPECT_FALSE(first.folder() == second.folder());
        firstFolder = folderPath(first.folder());
        EXPECT_EQ(firstFolder.parent_path(), shared);
        EXPECT_FALSE(fs::exists(firstFolder)) << "nothing on disk before a history starts";

        const std::string file = nativeText(first.bufferFile(12));
        EXPECT_EQ(fs::path(file).filename(), "UndoBuffer0012.bin");
        EXPECT_EQ(fs::path(file).parent_path(), firstFolder);
        EXPECT_EQ(undoBufferFileName(7), "UndoBuffer0007.bin");
        EXPECT_EQ(fs::path(nativeText(first.snapshotFile())).filename(), "Undo_tmp.zqi");

        // Two engines' histories of one address stay apart.
        for (BUndoStore* s : {&first, &second}) {
            // The folder has to be prepared before the snapshot is written: until then it does not
            // exist, and preparing it deletes files found inside.
            ASSERT_TRUE(s->prepareFolder());
            const std::string tag = s == &first ? "first" : "second";
            zt::writeFile(nativeText(s->snapshotFile()), tag);
            s->startHistory(0, s->snapshotFile());
        }
        EXPECT_EQ(fileText(nativeText(first.bufferFile(0))), "first");
        EXPECT_EQ(fileText(nativeText(second.bufferFile(0))), "second");
    }
    // Both stores have ended with the scope above, and the destructor removes the buffer files,
    // the lock file and the folder itself.
    EXPECT_FALSE(fs::exists(firstFolder)) << "a store takes its folder with it";
}

TEST(UndoStoreFolders, TheResetKeepsOnlyTheFoldersOfLiveStores)
{
    const fs::path shared = folderPath(localAppDataFolder()) / "UndoBuffers";
    // Starting without the shared folder shows that the reset creates it.
    fs::remove_all(shared);
    ASSERT_TRUE(resetUndoBuffers());
    EXPECT_TRUE(fs::is_directory(shared)) << "the folder is made";

    BUndoStore live;
    // The live store comes before the leftovers are laid out, because the first preparation in a
    // process runs a reset of its own and would sweep them early.
    ASSERT_TRUE(live.prepareFolder());
    zt::writeFile(nativeText(live.snapshotFile()), "base");
    live.startHistory(2, live.snapshotFile());
    // What ended programs leave: a loose file, a folder whose lock nobody
    // holds, a folder without a lock.
    zt::writeFile(shared / "UndoBuffer0001.bin", "old");
    fs::create_directories(shared / "999999-1");
    zt::writeFile(shared / "999999-1" / kUndoSessionLockName, "");
    zt::writeFile(shared / "999999-1" / "UndoBuffer0000.bin", "old");
    fs::create_directories(shared / "stray" / "deeper");

    // The live store sits in the same process as the reset, so its lock must also turn down a
    // second handle opened by its own process.
    ASSERT_TRUE(resetUndoBuffers());
    EXPECT_FALSE(fs::exists(shared / "UndoBuffer0001.bin"));
    EXPECT_FALSE(fs::exists(shared / "999999-1"));
    EXPECT_FALSE(fs::exists(shared / "stray"));
    EXPECT_TRUE(fs::exists(nativeText(live.bufferFile(2)))) << "a live store's history stays";
    // Only a base was recorded, so the count is 0 while the history exists; the two answers have
    // to be told apart.
    EXPECT_EQ(live.undoStepCount(2), 0);
    EXPECT_TRUE(live.hasHistory(2));
}

} // namespace
