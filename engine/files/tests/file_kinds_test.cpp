/*
 * Registers the program's file kinds with the platform's type registry and checks the groups each
 * extension joins, that a second registration changes nothing, and that unregistering undoes it.
 * The registry and the handles are global, so order counts: predefined types first, then the file
 * kinds, then removal in reverse. The second test runs the same calls on an empty registry.
 */
#include "engine/files/file_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::GP;

// The size is spelled out: with fewer names than 29 the rest would be null pointers handed to the
// lookup.
const char* const kFileKindExtensions[29] = {"tqc2", "tqc3", "tqcl", "tqk1", "tqk2", "tqk3", "tqkt", "t3m",
                                             "t3a",  "t3p",  "tqfx", "zqi",  "zqsn", "zqm",  "zqb",  "zqa",
                                             "qcw",  "zqx",  "zqs",  "zqr",  "exs",  "fxp",  "txt",  "rex",
                                             "rcy",  "rx2",  "cfg",  "zqg",  "zqp"};

FileTypeHandle kind(const char* extension) { return findFileTypeByExtension(extension); }

TEST(FileKinds, GroupsHoldTheirTypesAndUnregisteringForgetsAll)
{
    ASSERT_TRUE(registerPredefinedFileTypes());
    registerFileKinds();
    ASSERT_TRUE(gFileKindsToken.isValid());
    for (const char* extension : kFileKindExtensions) {
        const FileTypeHandle type = kind(extension);
        ASSERT_FALSE(type.isNull()) << extension;
        // An extension nobody registered is answered with the unknown type, not with a null
        // handle, so the null check alone would prove little.
        EXPECT_NE(type, getFileType(kFileTypeUnknown)) << extension << " is one type of its own";
    }
    EXPECT_EQ(kind("zqm").name(), "ZQM File");
    EXPECT_EQ(kind("tqc2").pluralName(), "Zorazid 2 Cells");

    // The false rows catch groups that are too wide: tqkt is a kit but no instrument, while tqk1
    // is both.
    const struct {
        const char* extension;
        FileTypeGroupHandle group;
        bool member;
    } memberships[] = {
        {"zqm", gMultiGroup, true},
        {"zqm", gLibraryInstrumentGroup, true},
        {"zqm", gInstrumentGroup, false},
        {"zqi", gInstrumentGroup, true},
        {"zqi", gLibraryInstrumentGroup, true},
        {"zqb", gBankGroup, true},
        {"tqkt", gZorazidKitGroup, true},
        {"tqkt", gInstrumentGroup, false},
        {"tqk1", gZorazidKitGroup, true},
        {"tqk1", gInstrumentGroup, true},
        {"tqk3", gInstrumentGroup, true},
        {"tqcl", gZorazidCellGroup, true},
        {"exs", gInstrumentGroup, true},
        {"txt", gInstrumentGroup, true},
        {"zqsn", gSnapshotGroup, true},
        {"zqs", gMonolithGroup, true},
        {"rx2", gRecycleFileGroup, true},
        {"zqa", gScriptArrayGroup, true},
        {"qcw", getFileTypeGroup(kFileTypeGroupAudio), true},
        {"cfg", gInstrumentGroup, false},
    };
    for (const auto& m : memberships)
        EXPECT_EQ(FileTypeGroup::contains(kind(m.extension), m.group), m.member)
            << m.extension << " in " << m.group.name();
    EXPECT_EQ(gLibraryInstrumentGroup.pluralName(), "LibraryInstrument");
    EXPECT_EQ(gZqiFileType, kind("zqi"));
    EXPECT_EQ(gZorazidKitTypes[3], kind("tqkt"));

    const FileTypeBatchToken first = gFileKindsToken;
    registerFileKinds(); // registered already: nothing changes
    EXPECT_EQ(gFileKindsToken, first);

    // The audio group is predefined and outlives the file kinds. qcw was added to it, so
    // unregistering must take out exactly that one member.
    const std::size_t audioMembers = getFileTypeGroup(kFileTypeGroupAudio).members().size();
    unregisterFileKinds();
    for (const char* extension : kFileKindExtensions)
        EXPECT_EQ(kind(extension), getFileType(kFileTypeUnknown)) << extension;
    EXPECT_TRUE(gZqiFileType.isNull());
    EXPECT_TRUE(gMultiGroup.isNull());
    EXPECT_EQ(getFileTypeGroup(kFileTypeGroupAudio).members().size(), audioMembers - 1);
    // Leaves the registry empty for whichever test runs next.
    clearFileTypes();
}

TEST(FileKinds, WithoutARegistryEveryHandleStaysNull)
{
    // With no registry to attach to, registering must leave the handles null, and unregistering
    // afterwards must cope with having nothing to undo.
    clearFileTypes();
    registerFileKinds();
    EXPECT_TRUE(gZqiFileType.isNull());
    EXPECT_TRUE(gInstrumentGroup.isNull());
    unregisterFileKinds();
}

} // namespace
