// Opening a sample's file: on disk, inside a monolith written by the
// program's own monolith writer, and the two failures a loader tells apart.
#include "engine/files/monolith_writer.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/model/sample.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

namespace {

class SampleFileOpen : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        // Containers remembered from an earlier test must not answer for the one written here, so
        // the cache is emptied before the services go in.
        clearMonolithCache();
        installMonolithServices();
        zt::writeFile(dir / "kick.wav", std::string("RIFFkick"));
        MonolithWriter writer;
        MonolithWriter::FolderNode samples;
        samples.name = "Samples";
        // The tree is filled from the inside out: the file node is complete before it joins its
        // folder, and the folder before it joins the root.
        MonolithWriter::FileNode kick;
        kick.name = "kick.wav";
        kick.source = diskPath(dir / "kick.wav");
        samples.files.push_back(kick);
        writer.root.folders.push_back(samples);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its container.
        ASSERT_EQ(writer.write(diskPath(dir / "lib.zqx")), MonolithWriter::Result::kOk);
    }
    void TearDown() override
    {
        mt::removeMonolithServices();
        PoolsTest::TearDown();
    }
    // The code openFile answers for a sample at `path`, and whether the
    // file then reads the sample's bytes.
    int32_t open(const BPath& path, std::string* bytes = nullptr)
    {
        BSamplePoolItem* sample = BSamplePoolItem::create(path);
        EXPECT_NE(sample, nullptr);
        BFile file;
        const int32_t code = sample->openFile(file);
        if (bytes && code == BSample::kOpenOk) {
            char buffer[16] = {};
            // Assigns only as many characters as read returned, so the unused rest of the buffer
            // does not end up in the comparison.
            bytes->assign(buffer, file.read(buffer, sizeof buffer));
        }
        // The file must be open exactly when the code is kOpenOk; both failure codes have to leave
        // it closed.
        EXPECT_EQ(file.isOpen(), code == BSample::kOpenOk);
        BSamplePoolItem::destroy(sample);
        return code;
    }
    BPath inMonolith(const char* container, const char* folder, const char* name) const
    {
        // The inner path is relative to the container's root, here Samples and then the file name,
        // while the container itself is a path on disk.
        BPath inner(folder, true);
        inner.append(BPath(name));
        BPath path;
        path.setContainerPath(diskPath(dir / container), inner);
        return path;
    }

    zt::TempDir dir;
};

TEST_F(SampleFileOpen, OnDiskAndInsideAMonolith)
{
    std::string bytes;
    EXPECT_EQ(open(diskPath(dir / "kick.wav"), &bytes), BSample::kOpenOk);
    EXPECT_EQ(bytes, "RIFFkick");
    EXPECT_EQ(open(diskPath(dir / "missing.wav")), BSample::kOpenFailed);

    const BPath item = inMonolith("lib.zqx", "Samples", "kick.wav");
    ASSERT_EQ(item.kind(), BPath::kInMonolith);
    // Emptied so that the bytes left from the disk read cannot make the monolith read appear to
    // succeed.
    bytes.clear();
    EXPECT_EQ(open(item, &bytes), BSample::kOpenOk);
    EXPECT_EQ(bytes, "RIFFkick");
    EXPECT_EQ(open(inMonolith("lib.zqx", "Samples", "snare.wav")), BSample::kOpenNotInContainer)
        << "the container opened, the sample is not in it";
    EXPECT_EQ(open(inMonolith("gone.zqx", "Samples", "kick.wav")), BSample::kOpenFailed)
        << "the container itself is missing";
}

} // namespace
