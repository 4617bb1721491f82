// Resource containers: packing an instrument's "Resources" folder into a
// monolith that the monolith reader lists as a resource container, the
// report the packer shows, and the two resource lookups.
#include "engine/patchio/resource_container.h"

#include "engine/files/file.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lookups are compared as POSIX text, and an empty path is expected to give an empty string, which
// the "not found" cases rely on.
std::string text(const BPath& path) { return path.toText(false, BPath::kPosix); }

struct ResourceContainerBox {
    std::string text;
    int icon = 0;
    int buttons = -1;
};

// Each test gets its own temporary folder and its own list of recorded message boxes, so the box
// counts start at zero.
class ResourceContainers : public ::testing::Test {
protected:
    void SetUp() override
    {
        installMonolithServices();
        QV::GP::setMessageBoxReplacement([this](std::string_view t, int buttons, int, int icon, const char*) {
            // The hook receives the buttons before the icon while the struct holds the icon first,
            // so the two are swapped here. Keep both orders in step, or the icon and button checks
            // compare the wrong values.
            boxes.push_back({std::string(t), icon, buttons});
            return 1;
        });
    }
    // The hook captures this fixture, so it has to go before the fixture does; a later box would
    // otherwise write into a destroyed list.
    void TearDown() override { QV::GP::setMessageBoxReplacement(nullptr); }

    void file(const fs::path& relative, const std::string& bytes = "data")
    {
        // Missing parent folders are made on the way, so tests can name nested files in any order.
        fs::create_directories((dir.path() / relative).parent_path());
        zt::writeFile(dir.path() / relative, bytes);
    }

    // The names of a folder of the container as the monolith reader lists
    // it, and the folder's directory flags.
    std::vector<std::string> listed(const fs::path& container, const BPath& folder, uint32_t& flags)
    {
        // The container is opened as a plain file, and the monolith reader then parses the folder
        // tree out of its bytes.
        BFile raw;
        EXPECT_EQ(raw.openFile(posixPath(container.string()), false, false), BFile::kOk);
        BMonolith::MonolithBase reader;
        BMonolith::FolderEntryList list;
        uint32_t at = 0;
        // Callers reuse one flags variable for several listings; clearing it keeps a failed read
        // from showing the flags of the folder before.
        flags = 0;
        std::vector<std::string> names;
        // A failed read yields one name that no expected list holds, so it cannot pass for an
        // empty folder. The false argument accepts resource containers; passing true makes the
        // reader refuse them.
        if (!reader.readFolder(raw, folder, list, at, false, &flags))
            return {"<unreadable>"};
        for (const auto& entry : list.entries)
            names.push_back(entry.name);
        return names;
    }

    zt::TempDir dir;
    std::vector<ResourceContainerBox> boxes;
};

TEST_F(ResourceContainers, PacksWhatBelongsAndReportsTheRest)
{
    // A picture needs a .txt of the same stem beside it: knob.png and knob.txt count as one packed
    // picture, while alone.png has none and counts as not packed.
    file("Resources/pictures/knob.png");
    file("Resources/pictures/knob.txt");
    file("Resources/pictures/alone.png");
    file("Resources/pictures/.hidden.txt");
    // This folder and data/nested are the two reported subfolders. What lies deeper is not counted
    // at all: nested/deep.zqa raises neither the data files (1) nor the files not packed (3).
    fs::create_directories(dir / "Resources/pictures/extra");
    file("Resources/scripts/a.txt");
    file("Resources/scripts/b.TXT");
    file("Resources/scripts/c.txt.bak");
    file("Resources/data/table.zqa");
    file("Resources/data/nested/deep.zqa");
    file("Resources/ir_samples/room.wav");
    file("Resources/ir_samples/hall.AIFF");
    file("Resources/ir_samples/notes.doc");
    // The file shares its stem with the container written below, and the pack is expected to
    // delete it.
    file("res.zqc", "stale companion");

    ResourcePackReport report;
    ASSERT_TRUE(packResourceContainer(posixPath((dir / "res.zqr").string()), &report));
    EXPECT_EQ(report.pictures, 1);
    EXPECT_EQ(report.scripts, 2) << "extensions are compared in upper case";
    EXPECT_EQ(report.dataFiles, 1);
    EXPECT_EQ(report.impulseResponses, 2);
    EXPECT_EQ(report.notPacked, 3) << "alone.png, c.txt.bak, notes.doc; the dot file is not counted";
    EXPECT_EQ(report.subFolders, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QV::GP::MessageBoxIcon::information);
    EXPECT_EQ(boxes[0].buttons, QV::GP::MessageBoxButtons::ok);
    // The whole text is compared, tabs and double spaces included, so a change to the packer's
    // wording has to be made here too.
    EXPECT_EQ(boxes[0].text,
              "Resource Container: \n\n"
              "Packed picture files:\t\t1\nPacked script files:\t\t2\nPacked IR-sample files:\t2\n"
              "Packed .zqa Data files:\t1\n"
              "\n\nCould not pack  3  files!\n(Maybe missing picture property .txt files?)"
              "\n\nCaution: there were  2  subfolders!\nthey can't be packed in the .zqr container.");
    EXPECT_FALSE(fs::exists(dir / "res.zqc")) << "no stale companion survives";

    // The monolith reader sees the tree, and sees it as a resource container.
    const fs::path container = dir / "res.zqr";
    uint32_t flags = 0;
    EXPECT_EQ(listed(container, BPath(), flags), (std::vector<std::string>{"Resources"}));
    // Only this one bit is tested, so the root folder may carry other flags.
    EXPECT_EQ(flags & BMonolith::kResourceContainerFlag, BMonolith::kResourceContainerFlag);
    const BPath resources("Resources", true);
    // The order is part of the check and is not alphabetical.
    EXPECT_EQ(listed(container, resources, flags),
              (std::vector<std::string>{"pictures", "scripts", "data", "ir_samples"}));
    BPath pictures = resources;
    pictures.append(BPath("pictures", true));
    // The property text comes before its picture; alone.png and the dot file must be absent.
    EXPECT_EQ(listed(container, pictures, flags), (std::vector<std::string>{"knob.txt", "knob.png"}));
    BFile raw;
    ASSERT_EQ(raw.openFile(posixPath(container.string()), false, false), BFile::kOk);
    BMonolith::MonolithBase reader;
    BMonolith::FolderEntryList list;
    uint32_t at = 0;
    EXPECT_FALSE(reader.readFolder(raw, BPath(), list, at, true, &flags)) << "refused where resources are not wanted";

    // The packed bytes read back through the container path.
    BPath inside;
    ASSERT_TRUE(inside.setContainerPath(posixPath(container.string()), BPath("Resources", true)));
    inside.append(BPath("ir_samples", true));
    inside.append(BPath("hall.AIFF"));
    EXPECT_TRUE(inside.exists());
}

// With nothing left out and no subfolders, both cautions vanish from the text, while zero counts
// are still printed. The report argument is omitted here, and the box appears all the same.
TEST_F(ResourceContainers, ReportLeavesOutEmptyCautions)
{
    file("Resources/scripts/only.txt");
    ASSERT_TRUE(packResourceContainer(posixPath((dir / "x.zqr").string())));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Resource Container: \n\n"
                             "Packed picture files:\t\t0\nPacked script files:\t\t1\nPacked IR-sample files:\t0\n"
                             "Packed .zqa Data files:\t0\n");
}

TEST_F(ResourceContainers, NothingToPackOrNowhereToWriteIsFalse)
{
    EXPECT_FALSE(packResourceContainer(posixPath((dir / "none.zqr").string())));
    EXPECT_TRUE(boxes.empty()) << "a missing folder is the caller's to report";
    EXPECT_FALSE(fs::exists(dir / "none.zqr"));

    // A folder stands where the container should go: the write fails, and
    // the packer says so instead of reporting success.
    file("Resources/scripts/a.txt");
    // A directory of that name blocks the write whatever the user's file permissions are.
    fs::create_directories(dir / "blocked.zqr");
    EXPECT_FALSE(packResourceContainer(posixPath((dir / "blocked.zqr").string())));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QV::GP::MessageBoxIcon::error);
    EXPECT_NE(boxes[0].text.find("could not be written"), std::string::npos);
}

// The extension order decides, not the order of creation: room.aif wins over room.aiff, and
// knob.png over knob.tga, though the losers are written first.
TEST_F(ResourceContainers, LookupsOnDiskTakeTheKindsExtensionsInOrder)
{
    file("inst.zqi");
    file("Resources/ir_samples/room.aiff");
    file("Resources/ir_samples/room.aif");
    file("Resources/pictures/knob.tga");
    file("Resources/pictures/knob.png");
    file("Resources/pictures/knob.txt");
    file("Resources/data/Table.ZQA");
    const BPath instrument = posixPath((dir / "inst.zqi").string());
    struct Case {
        const char* name;
        int32_t kind;
        const char* found; // relative to the folder; null: not found
    };
    // The kind selects the folder as well as the extensions: knob.txt in pictures is no answer for
    // a script. Kinds 6 and 0 find nothing.
    const Case cases[] = {
        {"room", ResourceKind::kImpulseResponse, "Resources/ir_samples/room.aif"},
        {"knob", ResourceKind::kPicture, "Resources/pictures/knob.png"},
        {"knob", ResourceKind::kPictureText, "Resources/pictures/knob.txt"},
        {"knob", ResourceKind::kScript, nullptr},
        {"Table", ResourceKind::kScriptData, "Resources/data/Table.ZQA"},
        {"knob", 6, nullptr},
        {"knob", 0, nullptr},
    };
    for (const Case& c : cases) {
        // The result starts out filled, so a failed lookup passes only if it empties the path.
        BPath result = posixPath("/stale");
        EXPECT_EQ(findInstrumentResourceFile(result, instrument, c.name, c.kind), c.found != nullptr)
            << c.name << " kind " << c.kind;
        EXPECT_EQ(text(result), c.found ? (dir / c.found).string() : std::string()) << c.name << " kind " << c.kind;
    }
    BPath result;
    EXPECT_FALSE(findInstrumentResourceFile(result, posixPath((dir / "missing.zqi").string()), "knob", 1));

    // The path is both input and output. Its folder is ignored and only the name counts:
    // /elsewhere/knob.png becomes the instrument's own Resources/pictures/knob.png.
    BPath resource = posixPath("/elsewhere/knob.png");
    ASSERT_TRUE(resolveResourcePath(resource, instrument, ResourceKind::kPicture));
    EXPECT_EQ(text(resource), (dir / "Resources/pictures/knob.png").string());
    resource = posixPath("/elsewhere/none.png");
    EXPECT_FALSE(resolveResourcePath(resource, instrument, ResourceKind::kPicture));
    EXPECT_TRUE(resource.isEmpty());
    // The path is set anew because the failed call emptied it. This name resolves as a picture
    // above, so the failure here comes from kind 9.
    resource = posixPath("/elsewhere/knob.png");
    EXPECT_FALSE(resolveResourcePath(resource, instrument, 9));
    EXPECT_TRUE(resource.isEmpty());
}

TEST_F(ResourceContainers, MonolithInstrumentFindsItsOwnResources)
{
    // The source has another name than the entry knob.png, and no Resources folder exists on disk,
    // so a hit can only come from inside the monolith.
    file("knob-source.png", "PNGDATA");
    MonolithWriter writer;
    // These are references into the writer's own tree; filling copies instead would leave the
    // written monolith without the picture.
    MonolithWriter::FolderNode& resources = writer.root.folders.emplace_back();
    resources.name = "Resources";
    MonolithWriter::FolderNode& pictures = resources.folders.emplace_back();
    pictures.name = "pictures";
    MonolithWriter::FileNode picture;
    picture.name = "knob.png";
    picture.source = posixPath((dir / "knob-source.png").string());
    // The node is copied in, so its name and source must be set before this line.
    pictures.files.push_back(picture);
    const BPath instrument = posixPath((dir / "inst.zqm").string());
    ASSERT_EQ(writer.write(instrument), MonolithWriter::Result::kOk);

    BPath result;
    ASSERT_TRUE(findInstrumentResourceFile(result, instrument, "knob", ResourceKind::kPicture));
    EXPECT_EQ(result.containerFile().toText(false, BPath::kPosix), text(instrument));
    BFile read;
    uint32_t size = 0;
    // Opening the path inside the container reports the entry's size, not the monolith's: 7 bytes
    // for "PNGDATA", which sizes the buffer below.
    ASSERT_EQ(read.open(result, false, false, 0, &size), BFile::kOk);
    std::string bytes(size, '\0');
    ASSERT_EQ(read.read(bytes.data(), size), size);
    EXPECT_EQ(bytes, "PNGDATA");

    BPath resource = posixPath("/elsewhere/knob.png");
    // Resolving a foreign path also ends inside the monolith, so the result names the instrument
    // file as its container.
    ASSERT_TRUE(resolveResourcePath(resource, instrument, ResourceKind::kPicture));
    EXPECT_TRUE(resource.exists());
    EXPECT_EQ(resource.containerFile().toText(false, BPath::kPosix), text(instrument));
}

} // namespace
