#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using QV::GP::FileName;
using QV::GP::FileNameColl;
using QV::GP::FileTypeBatchToken;
using QV::GP::FileTypeGroupHandle;
using QV::GP::FileTypeHandle;
using QV::GP::FileTypeRegistry;

namespace {

using Strings = std::vector<std::string>;

TEST(FileTypeRegistry, PredefinedTypesAndGroups)
{
    FileTypeRegistry registry;
    ASSERT_TRUE(registry.registerPredefined());
    struct Row {
        const char* name;
        const char* plural;
        Strings extensions;
    };
    const Row types[] = {
        {"Unknown", "All Files", {"*"}},
        {"Directory", "Directories", {"*"}},
        {"Volume", "Volumes", {"*"}},
        {"WAV File", "WAV Files", {"wav"}},
        {"AIFF File", "AIFF Files", {"aif", "aiff"}},
        {"SD2 File", "SD2 Files", {"sd2"}},
        {"MIDI File", "MIDI Files", {"mid"}},
        {"Executable File", "Executable Files", {"exe", "com"}},
        {"Dynamic Link Library", "Dynamic Link Libraries", {"dll"}},
        {"GIF File", "GIF Files", {"gif"}},
        {"Bitmap File", "Bitmap Files", {"bmp"}},
        {"Picture File", "Picture Files", {"pic"}},
        {"JPEG File", "JPEG Files", {"jpeg", "jpg", "jpe", "jfif", "jif"}},
        {"PNG File", "PNG Files", {"png"}},
        {"True Type Font", "True Type Fonts", {"ttf"}},
        {"XML File", "XML Files", {"xml"}},
    };
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const FileTypeHandle type = registry.fileType(i);
        ASSERT_FALSE(type.isNull());
        EXPECT_EQ(type.name(), types[i].name);
        EXPECT_EQ(type.pluralName(), types[i].plural);
        EXPECT_EQ(type.extensions(), types[i].extensions);
        EXPECT_EQ(type.ownGroup().members(), std::vector<FileTypeHandle>{type});
        EXPECT_EQ(type.ownGroup().name(), types[i].name);
    }
    EXPECT_TRUE(registry.fileType(16).isNull());

    auto t = [&](int i) { return registry.fileType(i); };
    struct GroupRow {
        const char* name;
        const char* plural;
        std::vector<FileTypeHandle> members;
    };
    const GroupRow groups[] = {
        {"Unknown", "All Files", {t(0)}},
        {"Audio File", "Audio Files", {t(3), t(4)}},
        {"Sample File", "Sample Files", {}},
        {"Bitmap File", "Bitmap Files", {}},
        {"Midi Sequence", "Midi Sequences", {t(6)}},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const FileTypeGroupHandle group = registry.fileTypeGroup(i);
        EXPECT_EQ(group.name(), groups[i].name);
        EXPECT_EQ(group.pluralName(), groups[i].plural);
        EXPECT_EQ(group.members(), groups[i].members);
    }
    EXPECT_EQ(registry.fileTypeGroup(0), t(0).ownGroup());
    EXPECT_NE(registry.fileTypeGroup(3), t(10).ownGroup());
    // 16 types, their 16 own groups and groups 1 to 4.
    EXPECT_EQ(registry.typeCount(), 16u);
    EXPECT_EQ(registry.groupCount(), 20u);

    // A second start-up registers nothing more.
    EXPECT_TRUE(registry.registerPredefined());
    EXPECT_EQ(registry.typeCount(), 16u);
}

TEST(FileTypeRegistry, LookupByExtension)
{
    FileTypeRegistry registry;
    registry.registerPredefined();
    struct Case {
        std::string extension;
        int typeIndex; // -1: null (ambiguous)
    };
    const std::vector<Case> cases = {
        {"WAV", 3}, {"Wav", 3}, {"wav", 3}, {"aiff", 4}, {"AIF", 4}, {"jfif", 12},
        {"JIF", 12}, {"xyz", 0}, {"", 0}, {"wav ", 0},
        // The three pseudo-types all list "*".
        {"*", -1},
        // Not UTF-8: compared as bytes, never an error.
        {"w\xFFv", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("extension: " + c.extension);
        const FileTypeHandle expected = c.typeIndex < 0 ? FileTypeHandle() : registry.fileType(c.typeIndex);
        EXPECT_EQ(registry.findByExtension(c.extension), expected);
    }

    const FileTypeBatchToken token = registry.beginRegistration();
    // Case folding goes beyond ASCII.
    const FileTypeHandle accented = registry.registerType("Accent File", "Accent Files", "\xC3\xA9t\xC3\xA9");
    registry.registerType("Other WAV", "Other WAVs", "Wav");
    registry.endRegistration(token);
    EXPECT_EQ(registry.findByExtension("\xC3\x89T\xC3\x89"), accented);
    EXPECT_TRUE(registry.findByExtension("wav").isNull());
    EXPECT_TRUE(registry.unregister(token));
    EXPECT_EQ(registry.findByExtension("wav"), registry.fileType(3));

    // One type listing an extension twice makes it ambiguous too.
    const FileTypeBatchToken again = registry.beginRegistration();
    const FileTypeHandle twice = registry.registerType("Twice", "Twice", "two");
    registry.addExtension(twice, "TWO");
    registry.endRegistration(again);
    EXPECT_TRUE(registry.findByExtension("two").isNull());
}

TEST(FileTypeRegistry, RegistrationNeedsAnOpenBatchAndAStartedRegistry)
{
    FileTypeRegistry registry;
    // Not started: even an open batch creates nothing.
    FileTypeBatchToken early = registry.beginRegistration();
    EXPECT_TRUE(early.isValid());
    EXPECT_TRUE(registry.registerType("X", "Xs", "x").isNull());
    registry.endRegistration(early);
    EXPECT_TRUE(registry.unregister(early));

    ASSERT_TRUE(registry.registerPredefined());
    const std::size_t types = registry.typeCount();
    const std::size_t groups = registry.groupCount();
    EXPECT_TRUE(registry.registerType("X", "Xs", "x").isNull());
    EXPECT_TRUE(registry.registerGroup("G", "Gs").isNull());
    EXPECT_TRUE(registry.registerTypeInGroup("X", "Xs", "x", registry.fileTypeGroup(1)).isNull());
    EXPECT_EQ(registry.typeCount(), types);
    EXPECT_EQ(registry.groupCount(), groups);

    // A nested batch is refused; its invalid token does not close the outer one.
    const FileTypeBatchToken outer = registry.beginRegistration();
    const FileTypeBatchToken nested = registry.beginRegistration();
    EXPECT_EQ(nested, FileTypeBatchToken());
    EXPECT_FALSE(nested.isValid());
    registry.endRegistration(nested);
    const FileTypeGroupHandle group = registry.registerGroup("Loops", "Loops");
    const FileTypeHandle loop = registry.registerTypeInGroup("Loop", "Loops", "lp", group);
    EXPECT_FALSE(loop.isNull());
    EXPECT_EQ(group.members(), std::vector<FileTypeHandle>{loop});
    EXPECT_EQ(loop.ownGroup().members(), std::vector<FileTypeHandle>{loop});
    EXPECT_EQ(registry.primaryExtension(loop), "lp");
    EXPECT_EQ(registry.primaryExtension(FileTypeHandle()), "*");
    // A batch still open cannot be taken back.
    EXPECT_FALSE(registry.unregister(outer));
    registry.endRegistration(outer);
    EXPECT_TRUE(registry.unregister(outer));
    EXPECT_EQ(registry.typeCount(), types);
    EXPECT_EQ(registry.groupCount(), groups);
}

TEST(FileTypeRegistry, BatchesAreTakenBackInReverseOrder)
{
    FileTypeRegistry registry;
    registry.registerPredefined();
    const FileTypeGroupHandle audio = registry.fileTypeGroup(1);
    const std::vector<FileTypeHandle> audioBefore = audio.members();

    const FileTypeBatchToken a = registry.beginRegistration();
    const FileTypeHandle typeA = registry.registerTypeInGroup("A", "As", "aaa", audio);
    registry.endRegistration(a);
    const FileTypeBatchToken b = registry.beginRegistration();
    registry.registerType("B", "Bs", "bbb");
    registry.endRegistration(b);

    EXPECT_FALSE(registry.unregister(a));
    EXPECT_EQ(registry.findByExtension("aaa"), typeA);
    EXPECT_TRUE(registry.unregister(b));
    EXPECT_EQ(registry.findByExtension("bbb"), registry.fileType(0));
    EXPECT_FALSE(registry.unregister(b));
    EXPECT_TRUE(registry.unregister(a));
    EXPECT_EQ(registry.findByExtension("aaa"), registry.fileType(0));
    // A predefined group keeps no member of a batch that was taken back.
    EXPECT_EQ(audio.members(), audioBefore);
    EXPECT_EQ(registry.typeCount(), 16u);
    EXPECT_EQ(registry.groupCount(), 20u);
}

TEST(FileTypeRegistry, ClearEmptiesAndAllowsARestart)
{
    FileTypeRegistry registry;
    registry.clear(); // never started: nothing to do
    registry.registerPredefined();
    const FileTypeBatchToken extra = registry.beginRegistration();
    registry.registerType("Left", "Left", "left");
    registry.endRegistration(extra);
    registry.clear();
    EXPECT_FALSE(registry.isInitialised());
    EXPECT_TRUE(registry.fileType(0).isNull());
    EXPECT_EQ(registry.typeCount(), 0u);
    EXPECT_EQ(registry.groupCount(), 0u);
    EXPECT_TRUE(registry.registerPredefined());
    EXPECT_EQ(registry.findByExtension("wav"), registry.fileType(3));
    EXPECT_TRUE(registry.findByExtension("left") == registry.fileType(0));
}

TEST(FileTypeRegistry, LookupsRunAlongsideRegistration)
{
    FileTypeRegistry registry;
    registry.registerPredefined();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop)
            if (registry.findByExtension("WAV") != registry.fileType(3))
                ++wrong;
    });
    for (int round = 0; round < 200; ++round) {
        const FileTypeBatchToken token = registry.beginRegistration();
        registry.registerType("T", "Ts", "t" + std::to_string(round));
        registry.endRegistration(token);
        registry.unregister(token);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
}

// Type detection and file lists work on the process-wide registry.
class FileTypeOnNames : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QV::GP::registerPredefinedFileTypes()); }
    static FileTypeHandle type(int index) { return QV::GP::getFileType(index); }
};

TEST_F(FileTypeOnNames, DetectStoresOnlyARealType)
{
    FileName take("C:\\a\\take.WAV");
    EXPECT_TRUE(take.detectFileType());
    EXPECT_EQ(take.fileType(), type(3));
    EXPECT_FALSE(take.detectFileType());

    FileName notes("C:\\a\\notes.xyz");
    notes.setFileType(type(4));
    EXPECT_FALSE(notes.detectFileType());
    EXPECT_EQ(notes.fileType(), type(4));

    // "*" is listed by three types: ambiguous, the type stays.
    FileName star("C:\\a\\x.*");
    EXPECT_FALSE(star.detectFileType());
    EXPECT_TRUE(star.fileType().isNull());

    FileName folder("C:\\a.wav\\");
    EXPECT_FALSE(folder.detectFileType());
    EXPECT_EQ(folder.fileType(), type(1));
    FileName bare("C:\\a\\Kick");
    EXPECT_FALSE(bare.detectFileType());
    EXPECT_TRUE(bare.fileType().isNull());
}

TEST_F(FileTypeOnNames, FindNextPicksByGroup)
{
    auto named = [](const char* path, FileTypeHandle t) {
        FileName name(path);
        name.setFileType(t);
        return name;
    };
    const FileNameColl list{
        named("C:\\a.wav", type(0)),    // detected as WAV
        named("C:\\b.mid", type(6)),
        named("C:\\c.xyz", type(0)),    // stays unknown
        FileName("C:\\d.wav"),          // no type: never picked
        named("C:\\e.aif", type(4)),
        named("C:\\f.wav", type(10)),   // stored type wins over the extension
    };
    auto pick = [&](FileTypeGroupHandle group) {
        Strings picked;
        std::size_t cursor = 0;
        FileName out;
        while (FileNameColl::findNext(list, group, cursor, out)) {
            picked.push_back(out.fullPath());
            if (out.fullPath() == "C:\\a.wav") {
                EXPECT_EQ(out.fileType(), type(0)); // the element as stored
            }
        }
        EXPECT_EQ(cursor, list.size());
        return picked;
    };
    EXPECT_EQ(pick(QV::GP::getFileTypeGroup(1)), (Strings{"C:\\a.wav", "C:\\e.aif"}));
    EXPECT_EQ(pick(QV::GP::getFileTypeGroup(4)), (Strings{"C:\\b.mid"}));
    EXPECT_EQ(pick(QV::GP::getFileTypeGroup(0)), (Strings{"C:\\a.wav", "C:\\c.xyz"}));
    EXPECT_EQ(pick(FileTypeGroupHandle()), (Strings{"C:\\a.wav", "C:\\c.xyz"}));
    EXPECT_EQ(pick(QV::GP::getFileTypeGroup(2)), Strings{});
}

} // namespace
