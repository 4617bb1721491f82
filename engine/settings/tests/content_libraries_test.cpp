// The content-library map, its records, info members, import stamps and the
// libraries tab's entry points, on the registry store in a private folder.

#include "engine/settings/content_libraries.h"

#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"
#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"

#include "platform/registry/elevated_registry.h"
#include "platform/registry/registry_store.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "varave/gp/base64.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>

namespace reg = platform::registry;
namespace fs = std::filesystem;

namespace {

// Runs the content-library code against a registry store in a temporary folder and compares two
// views of the result: the records in the map and the values stored under the registry keys. A
// case typically seeds keys, info members or reported products, then calls a scan, a registration
// or one of the add functions, and reads both views back. The map, the preferences, the service
// pointers and the message-box hook are process-wide, so the fixture resets them before and after
// a case. Fakes stand in for the product registry and the database import and record what they
// were called with, while message boxes are answered from a queue.
constexpr const char* kContentKeyPath = "Software\\Quorvane\\Content";

std::string keyFor(const std::string& name) { return std::string("Software\\Quorvane\\") + name; }

// The text of a directory path carries no trailing separator here, so markAsFolder states that its
// last element is a folder. Folders passed in and folders expected back are both built by this
// function, which keeps the == comparisons between them meaningful.
BPath libraryFolderPath(const fs::path& p)
{
    BPath path = pathFromText(p.string(), BPath::kPosix);
    path.markAsFolder();
    return path;
}

// An installed product of content kind with its library and folder.
InstalledContentProduct contentProduct(int32_t id, const char* name, const fs::path& folder)
{
    // Fills in just what an acceptable content product needs; the product number and the installed
    // version keep their defaults. Kind 2 matters, because a product of kind 0 is not taken into
    // the map by the scan.
    InstalledContentProduct product;
    product.hasIdentifier = true;
    product.kind = 2;
    product.libraryId = id;
    product.name = name;
    product.contentFolder = libraryFolderText(libraryFolderPath(folder));
    return product;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> utf16(const std::u16string& text, bool bigEndian)
{
    // The byte order mark comes first: FE FF for big-endian, FF FE for little-endian. Each unit
    // then follows in the same order, so U+00E9 becomes 00 E9 or E9 00. No terminating zero is
    // appended, which leaves the end of the text to the reader's buffer.
    std::vector<uint8_t> out{bigEndian ? uint8_t(0xFE) : uint8_t(0xFF), bigEndian ? uint8_t(0xFF) : uint8_t(0xFE)};
    for (char16_t unit : text) {
        const uint8_t hi = uint8_t(unit >> 8), lo = uint8_t(unit);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

class FakeProducts final : public ContentProductService {
public:
    // Hands out a copy, so a caller's changes to the list don't reach the fake.
    std::vector<InstalledContentProduct> installedContentProducts() override { return products; }
    bool installedProduct(uint32_t number, InstalledContentProduct& out) override
    {
        // The first product with the number wins, and out stays untouched when none matches.
        // Products made by contentProduct share the default number, so a case that needs this
        // lookup must set productNumber itself.
        for (const auto& product : products) {
            if (product.productNumber == number) {
                out = product;
                return true;
            }
        }
        return false;
    }
    uint32_t ownProductNumber() override { return 0; }
    // Keeps the ids in call order and ignores the second argument, so a case can check both which
    // changes were reported and how often.
    void reportLibraryChange(int32_t id, uint32_t) override { reported.push_back(id); }

    std::vector<InstalledContentProduct> products;
    std::vector<int32_t> reported;
};

class FakeImport final : public PrebuiltDatabaseImport {
public:
    bool importDocument(const std::vector<uint8_t>& bytes, const std::string& baseUrl) override
    {
        // The document is recorded before the answer is given, so a refused import appears in the
        // list too. The list grows with each call, while base holds the URL of the latest call
        // alone.
        documents.emplace_back(bytes.begin(), bytes.end());
        base = baseUrl;
        return accept;
    }
    std::vector<std::string> documents;
    std::string base;
    bool accept = true;
};

class ContentLibraryMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("QV_MACHINE_DIR", (dir_.path() / "machine").c_str(), 1);
        // The two environment variables are set before the store is closed, so whatever opens it
        // next finds the private folder. In the other order, a store opened in between could still
        // belong to the previous folder.
        reg::closeStore();
        // An empty optional removes a forced answer left by an earlier case. Cases that need a
        // fixed answer set true or false themselves, before the call that depends on it.
        reg::setMachineWriteRights(std::nullopt);
        reg::setAlreadyElevated(false);
        reg::setElevatedRegistryFactory({});
        releaseContentLibraries(0);
        installMonolithServices();
        // Replaces the real dialogs, which would block an unattended run. The text and the button
        // set are stored at the same index in two vectors. Answers are used up from the front, and
        // an empty queue means ok, so a case queues an answer just where it wants something else.
        // The lambda captures the fixture, so it must be removed before the fixture is destroyed.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int buttons, int, int, const char*) {
            boxes.emplace_back(text);
            boxButtons.push_back(buttons);
            if (answers.empty())
                return QV::GP::MessageBoxResult::ok;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        // The library code receives plain pointers to members of this fixture. TearDown sets both
        // back to null, since they would dangle once the case ends.
        setContentProductService(&products);
        setPrebuiltDatabaseImport(&import);
        gPreferences.searchDBFolders.clear();
        gPreferences.searchDBFoldersApplied.clear();
    }
    void TearDown() override
    {
        // The map is emptied while the services, the registry and the message-box hook are still
        // in place. After that the pointers into the fixture are taken back, and the stores are
        // closed last.
        releaseContentLibraries(0);
        setContentProductService(nullptr);
        setPrebuiltDatabaseImport(nullptr);
        QV::GP::setMessageBoxReplacement({});
        gPreferences.searchDBFolders.clear();
        gPreferences.searchDBFoldersApplied.clear();
        QV::GP::closeRegistry();
        reg::closeStore();
        reg::setMachineWriteRights(std::nullopt);
        reg::setAlreadyElevated(std::nullopt);
        reg::setElevatedRegistryFactory({});
    }

    fs::path libraryFolder(const std::string& name)
    {
        // May be called repeatedly with the same name: create_directories accepts a folder that
        // already exists, and the same path comes back. The cases rely on this when they call it
        // again to build the expected path.
        const fs::path folder = dir_.path() / "libs" / name;
        fs::create_directories(folder);
        return folder;
    }
    // An info container "<name>_info.zqx" in the folder with the members
    // (name, bytes) under "Info".
    void writeInfoContainer(const fs::path& folder, const std::string& name,
                            const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members)
    {
        // The source files lie under "sources", outside the library folder. If they were written
        // into the library's own "Info" folder, a reader could find them there as loose files and
        // the container would not be what is being checked.
        const fs::path sources = dir_.path() / "sources" / name;
        fs::create_directories(sources);
        MonolithWriter writer;
        MonolithWriter::FolderNode info;
        info.name = "Info";
        for (const auto& [member, bytes] : members) {
            zt::writeFile(sources / member, bytes);
            MonolithWriter::FileNode file;
            file.name = member;
            file.source = pathFromText((sources / member).string(), BPath::kPosix);
            info.files.push_back(file);
        }
        writer.root.folders.push_back(info);
        // The writer is given source paths, so the files must be on disk before write is called.
        // ASSERT_EQ returns from this helper alone; the calling case records the failure and runs
        // on.
        ASSERT_EQ(writer.write(pathFromText((folder / (name + "_info.zqx")).string(), BPath::kPosix)),
                  MonolithWriter::Result::kOk);
    }
    void writePlainMember(const fs::path& folder, const std::string& member, const std::vector<uint8_t>& bytes)
    {
        // Writes a loose file into the "Info" folder of the library, the place that is read when
        // the container doesn't supply the member.
        fs::create_directories(folder / "Info");
        zt::writeFile(folder / "Info" / member, bytes);
    }

    static void putText(reg::Hive hive, const std::string& path, const std::string& name, const std::string& text)
    {
        // Bypasses the library code, so a case can set up stored state the code would not write
        // itself. Writing and reading back both use the 64-bit view; mixing views could make a
        // value seem to be missing. The return type is void because the ASSERT macros need it.
        reg::Key k;
        ASSERT_EQ(reg::Key::create(hive, reg::View::bits64, path, k), reg::Status::ok);
        ASSERT_EQ(k.setValue(name, reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(text))),
                  reg::Status::ok);
    }
    static void putInt(reg::Hive hive, const std::string& path, const std::string& name, uint32_t value)
    {
        reg::Key k;
        ASSERT_EQ(reg::Key::create(hive, reg::View::bits64, path, k), reg::Status::ok);
        ASSERT_EQ(k.setValue(name, reg::ValueType::dword, reg::valueDataFromDword(value)), reg::Status::ok);
    }
    static bool keyExists(reg::Hive hive, const std::string& path)
    {
        reg::Key k;
        return reg::Key::open(hive, reg::View::bits64, path, false, k) == reg::Status::ok;
    }
    static std::optional<std::string> storedText(reg::Hive hive, const std::string& path, const std::string& name)
    {
        // A missing key and a missing value both give an empty optional, which never equals a
        // text. That lets a case tell "not written" from "written as empty text".
        reg::Key k;
        reg::Value v;
        if (reg::Key::open(hive, reg::View::bits64, path, false, k) != reg::Status::ok
            || k.queryValue(name, v) != reg::Status::ok)
            return std::nullopt;
        return reg::utf8FromUtf16(reg::textFromValueData(v.data));
    }
    static std::optional<uint32_t> storedInt(reg::Hive hive, const std::string& path, const std::string& name)
    {
        reg::Key k;
        reg::Value v;
        if (reg::Key::open(hive, reg::View::bits64, path, false, k) != reg::Status::ok
            || k.queryValue(name, v) != reg::Status::ok || v.data.size() != 4)
            return std::nullopt;
        // The dword is stored lowest byte first, so 03 00 00 00 reads as 3. The size check above
        // guards the four indexes. The top byte is widened to unsigned before the shift, because a
        // byte of 0x80 or more shifted by 24 would reach the sign bit of an int.
        return uint32_t(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | uint32_t(v.data[3]) << 24);
    }

    zt::TempDir dir_;
    FakeProducts products;
    FakeImport import;
    std::vector<std::string> boxes;
    std::vector<int> boxButtons;
    std::deque<int> answers;
};

// --- The map -------------------------------------------------------------------------

TEST_F(ContentLibraryMap, FirstStartCreatesTheContentKeyAndTheBuiltInLibraries)
{
    // Makes sure the store really starts empty; otherwise values left over from elsewhere could
    // make the checks below pass without the scan having created anything.
    ASSERT_FALSE(keyExists(reg::Hive::localMachine, kContentKeyPath));
    scanContentLibraries(1);

    EXPECT_EQ(storedText(reg::Hive::localMachine, kContentKeyPath, "z2lib5000"), "UserPatches");
    EXPECT_EQ(storedText(reg::Hive::localMachine, kContentKeyPath, "z2lib5001"), "Vesk2");
    ASSERT_NE(findContentLibrary(0, 0), nullptr);
    EXPECT_EQ(findContentLibrary(0, 0)->name(), "Zantrel 5");
    ASSERT_NE(findContentLibrary(0x5000, 0), nullptr);
    EXPECT_EQ(findContentLibrary(0x5000, 0)->name(), "UserPatches");
    ASSERT_NE(findContentLibrary(0x5001, 0), nullptr);
    EXPECT_EQ(findContentLibrary(0x5001, 0)->name(), "Vesk2");
    EXPECT_EQ(nextContentLibrary(nullptr), nullptr); // only the three built-ins
}

TEST_F(ContentLibraryMap, ContentValuesGiveBinaryCodedIdsAndTheWalkSkipsTheBuiltIns)
{
    // The four digits after "z2lib" are read as hexadecimal digits, so "0123" gives id 0x123,
    // which is 291 and not 123. "0009" gives 9, which is too low to be accepted.
    putText(reg::Hive::localMachine, kContentKeyPath, "z2lib0123", "My Lib");
    putText(reg::Hive::localMachine, kContentKeyPath, "z2lib5002", "Fifty");
    putText(reg::Hive::localMachine, kContentKeyPath, "z2lib0009", "Too Low");
    scanContentLibraries(1);

    ASSERT_NE(findContentLibrary(0x123, 0), nullptr);
    EXPECT_EQ(findContentLibrary(0x123, 0)->name(), "My Lib");
    ASSERT_NE(findContentLibrary(0x5002, 0), nullptr);
    EXPECT_EQ(findContentLibrary(0x9, 0), nullptr);
    // The walk starts with nullptr and continues from the library it last returned. 0x5002 can be
    // found by its id but doesn't turn up here, so a walk is no substitute for a lookup when a
    // built-in id is involved.
    std::vector<int32_t> walked;
    for (ContentLibrary* library = nextContentLibrary(nullptr); library; library = nextContentLibrary(library))
        walked.push_back(library->id());
    EXPECT_EQ(walked, (std::vector<int32_t>{0x123}));
}

TEST_F(ContentLibraryMap, RegisteringWritesTheValueTheScanReadsBack)
{
    const fs::path folder = libraryFolder("My Lib");
    writeInfoContainer(folder, "My Lib", {{"ContentVersion.txt", bytesOf("1.2.0")}});
    ASSERT_TRUE(registerContentLibrary(0x123, "My Lib", libraryFolderPath(folder), true));

    // One registration spreads over three keys: the name under the content key, visibility and
    // version under the library's machine key, and the removed flag under the user's key. The
    // version text comes from the info container written above.
    EXPECT_EQ(storedText(reg::Hive::localMachine, kContentKeyPath, "z2lib0123"), "My Lib");
    EXPECT_EQ(storedInt(reg::Hive::localMachine, keyFor("My Lib"), "Visibility"), 3u);
    EXPECT_EQ(storedText(reg::Hive::localMachine, keyFor("My Lib"), "ContentVersion"), "1.2.0");
    EXPECT_EQ(storedInt(reg::Hive::currentUser, keyFor("My Lib"), "UserRemoved"), 0u);
    EXPECT_EQ(products.reported, (std::vector<int32_t>{0x123}));

    // Emptying the map first means the record checked below can come from nowhere but the stored
    // values. Without this step the lookup could return the record that the registration left in
    // memory.
    releaseContentLibraries(0);
    scanContentLibraries(1);
    const ContentLibrary* library = findContentLibrary(0x123, 0);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->name(), "My Lib");
    EXPECT_EQ(library->contentFolder(), libraryFolderPath(folder));
    EXPECT_EQ(library->visibility(), 3u);
    EXPECT_EQ(library->ready(), 1);
}

TEST_F(ContentLibraryMap, HighIdsAreNeverLookedUpAndLegacyLibrariesAreFoundBySubId)
{
    // Registering an id above 0x5100 succeeds, yet neither lookup returns it. A successful
    // registration is therefore no proof that the id can be found again.
    ASSERT_TRUE(registerContentLibrary(0x5101, "High", libraryFolderPath(libraryFolder("High")), false));
    EXPECT_EQ(findContentLibrary(0x5101, 0), nullptr);
    EXPECT_FALSE(lookUpContentLibrary(0x5101, 0));

    // The code travels in the upper 16 bits when a library is added: 8766 is 0x223E, so 0x223E0000
    // is passed. The lookup takes the plain 8766 as sub-id beside the shared legacy id. The letter
    // decides as well: the same code is refused with 'h' and accepted with 'S'.
    const uint32_t code = 8766;
    EXPECT_FALSE(addLegacyLibrary(code << 16, 'h', libraryFolderPath(libraryFolder("Legacy"))));
    ASSERT_TRUE(addLegacyLibrary(code << 16, 'S', libraryFolderPath(libraryFolder("Legacy"))));
    const ContentLibrary* legacy = findContentLibrary(kLegacyContentLibraryId, code);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->name(), legacyLibraryName(code << 16));
    EXPECT_EQ(legacy->contentFolder(), libraryFolderPath(libraryFolder("Legacy")));
    EXPECT_EQ(legacy->visibility(), 3u);
    EXPECT_EQ(storedInt(reg::Hive::currentUser, keyFor(legacy->name()), "UserRemoved"), 0u);
    EXPECT_FALSE(addLegacyLibrary(1u << 16, 'a', libraryFolderPath(libraryFolder("Legacy")))); // not in the table
    EXPECT_FALSE(legacyLibraryName(1u << 16));
}

TEST_F(ContentLibraryMap, RestrictedIdsAndStoredVisibilityMakeTheRegistrationFail)
{
    ASSERT_TRUE(isRestrictedLibraryId(0x108));
    EXPECT_FALSE(isRestrictedLibraryId(0x107));
    // A false result does not mean that nothing happened. For the restricted id, visibility 2 is
    // stored and the record stays in the map, so later code can still recognise the library and
    // refuse it.
    EXPECT_FALSE(registerContentLibrary(0x108, "Closed", libraryFolderPath(libraryFolder("Closed")), true));
    EXPECT_EQ(storedInt(reg::Hive::localMachine, keyFor("Closed"), "Visibility"), 2u);
    EXPECT_NE(findContentLibrary(0x108, 0), nullptr); // the map still knows it

    const fs::path folder = libraryFolder("Old");
    writeInfoContainer(folder, "Old", {{"ContentVersion.txt", bytesOf("9")}});
    // Stored before the registration, which has to respect it. The folder and the version member
    // are valid, so the stored 1 is what makes the call fail. It is neither raised to 3 nor
    // accompanied by a version value, and the user sees no message.
    putInt(reg::Hive::localMachine, keyFor("Old"), "Visibility", 1);
    EXPECT_FALSE(registerContentLibrary(0x200, "Old", libraryFolderPath(folder), true));
    EXPECT_EQ(storedInt(reg::Hive::localMachine, keyFor("Old"), "Visibility"), 1u);
    EXPECT_FALSE(storedText(reg::Hive::localMachine, keyFor("Old"), "ContentVersion"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ContentLibraryMap, WithoutMachineRightsTheUserIsAskedOnceAndADeclineFails)
{
    reg::setMachineWriteRights(false);
    // Declining the confirmation must leave no half-registered library behind, so the map is
    // checked as well as the result. The ASSERT on the whole list also guarantees that
    // boxButtons[0] exists.
    answers = {QV::GP::MessageBoxResult::cancel};
    EXPECT_FALSE(registerContentLibrary(0x300, "Asked", libraryFolderPath(libraryFolder("Asked")), true));
    ASSERT_EQ(boxes, (std::vector<std::string>{"Please confirm the following dialog to make changes permanent"}));
    EXPECT_EQ(boxButtons[0], QV::GP::MessageBoxButtons::okCancel);
    EXPECT_EQ(findContentLibrary(0x300, 0), nullptr);
}

TEST_F(ContentLibraryMap, ReadersOnOtherThreadsSeeOnlyWholeRecords)
{
    const BPath folder = libraryFolderPath(libraryFolder("Many"));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (int n = 10; n < 40; ++n) {
                const auto library = lookUpContentLibrary(binaryCodedLibraryId(n), 0);
                // A library that isn't found yet is no error, since the reader may be ahead of the
                // registrations. What counts is a record whose name or folder doesn't match its
                // id, which would mean that it was seen half written.
                if (library && (library->name != "Lib " + std::to_string(n) || !(library->folder == folder)))
                    ++torn;
            }
        }
    });
    for (int n = 10; n < 40; ++n)
        registerContentLibrary(binaryCodedLibraryId(n), "Lib " + std::to_string(n), folder, false);
    // The reader loops until it sees this flag, so it must be set before join or the case would
    // hang. The join in turn comes before the final count is read and before the locals captured
    // by reference go out of scope.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    ASSERT_TRUE(lookUpContentLibrary(binaryCodedLibraryId(25), 0));
    EXPECT_EQ(lookUpContentLibrary(binaryCodedLibraryId(25), 0)->name, "Lib 25");
}

// --- The record ----------------------------------------------------------------------

TEST_F(ContentLibraryMap, LoadingSetsVisibilityAndReadiness)
{
    struct Case {
        int32_t id;
        uint32_t subId;
        const char* name;
        uint32_t visibility;
        uint8_t ready;
    };
    // The legacy rows differ in one property at a time. Code 8766 with a name starting with "h" in
    // either case gives visibility 2; another name or another code gives 3. A numbered library
    // without a key is neither visible nor ready, while id 0 is ready without one.
    const Case cases[] = {
        {kLegacyContentLibraryId, 8766, "hybrid", 2, 1}, {kLegacyContentLibraryId, 8766, "Hybrid", 2, 1},
        {kLegacyContentLibraryId, 8766, "Sampled", 3, 1}, {kLegacyContentLibraryId, 1234, "hybrid", 3, 1},
        {0x200, 0, "Missing Key", 0, 0},           {0, 0, "Zantrel 5", 0, 1},
    };
    for (const Case& c : cases) {
        // These records are built directly and never enter the map, so the results depend on the
        // constructor arguments and the stored values alone.
        ContentLibrary library(c.id, c.name, ContentLibrary::kInfoFileDescriptor, c.subId);
        library.loadFromRegistry();
        EXPECT_EQ(library.visibility(), c.visibility) << c.name << " " << c.subId;
        EXPECT_EQ(library.ready(), c.ready) << c.name << " " << c.subId;
    }
}

TEST_F(ContentLibraryMap, ProductNumbersFollowTheRemapTable)
{
    // 0x0113 and 0x0114 share one product number, so the number can't be turned back into an id.
    // 0x0200 has no remap entry and keeps its own value, 512 in decimal. 0x5000 has no product
    // number at all.
    const std::pair<int32_t, uint32_t> cases[] = {{0x0113, 1936}, {0x0114, 1936}, {0x0010, 2352}, {0x0200, 512},
                                                  {0x5000, 0}};
    for (const auto& [id, expected] : cases) {
        // Starts at a value that no row expects. For 0x5000 the call returns false and must still
        // set the number to 0, which an initial 0 would not reveal.
        uint32_t number = 99;
        ContentLibrary library(id, "L", ContentLibrary::kInfoFileDescriptor, 0);
        EXPECT_EQ(library.productNumber(number), expected != 0) << std::hex << id;
        EXPECT_EQ(number, expected) << std::hex << id;
    }
    EXPECT_FALSE(libraryProductRemap(0x0200));
}

TEST_F(ContentLibraryMap, SaveWithoutDirtyFlagsWritesNothing)
{
    const fs::path folder = libraryFolder("Quiet");
    // The version member gives a save something it could publish. With no dirty flag set, even
    // that must not create a key in either hive.
    writeInfoContainer(folder, "Quiet", {{"contentversion.txt", bytesOf("3.0")}});
    ContentLibrary library(0x400, "Quiet", ContentLibrary::kInfoFileDescriptor, 0);
    library.loadFromRegistry();
    ASSERT_EQ(library.dirtyFlags(), 0u);
    library.saveToRegistry(true);
    EXPECT_FALSE(keyExists(reg::Hive::localMachine, keyFor("Quiet")));
    EXPECT_FALSE(keyExists(reg::Hive::currentUser, keyFor("Quiet")));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ContentLibraryMap, NewFolderMarksVisibilityOnlyWhenItChangesAndAFailedSaveKeepsTheFlags)
{
    // With 3 already stored, giving the library a folder changes nothing about its visibility, so
    // the folder flag alone is set. The library without a key starts at 0 and is raised to 3,
    // which sets both flags.
    putInt(reg::Hive::localMachine, keyFor("Shown"), "Visibility", 3);
    reg::setMachineWriteRights(false);
    answers = {QV::GP::MessageBoxResult::cancel, QV::GP::MessageBoxResult::cancel};

    ContentLibrary shown(0x500, "Shown", ContentLibrary::kInfoFileDescriptor, 0);
    shown.loadFromRegistry();
    shown.setContentFolder(libraryFolderPath(libraryFolder("Shown")));
    EXPECT_EQ(shown.dirtyFlags(), ContentLibrary::kContentDirDirty);

    ContentLibrary hidden(0x501, "Hidden", ContentLibrary::kInfoFileDescriptor, 0);
    hidden.loadFromRegistry();
    hidden.setContentFolder(libraryFolderPath(libraryFolder("Hidden")));
    EXPECT_EQ(hidden.dirtyFlags(), ContentLibrary::kContentDirDirty | ContentLibrary::kVisibilityDirty);
    EXPECT_EQ(hidden.visibility(), 3u);

    // The flags were still set while machine rights were denied, so the pending changes were not
    // lost. Once the rights are back, one save writes them and clears the flags.
    reg::setMachineWriteRights(true);
    hidden.saveToRegistry(false);
    EXPECT_EQ(hidden.dirtyFlags(), 0u);
    EXPECT_EQ(storedText(reg::Hive::localMachine, keyFor("Hidden"), "ContentDir"),
              libraryFolderText(libraryFolderPath(libraryFolder("Hidden"))));
}

TEST_F(ContentLibraryMap, StoredLastFoldersOutsideTheLibraryOrClimbingAreDropped)
{
    const fs::path folder = libraryFolder("Folders");
    fs::create_directories(folder / "Inst");
    fs::create_directories(dir_.path() / "elsewhere");
    putText(reg::Hive::localMachine, keyFor("Folders"), "ContentDir", libraryFolderText(libraryFolderPath(folder)));
    const std::string user = keyFor("Folders");
    putText(reg::Hive::currentUser, user, "CurInstrDir", libraryFolderText(libraryFolderPath(folder / "Inst")));
    // This text begins with the library's own folder, so comparing prefixes would accept it.
    // Followed step by step, "Inst\..\.." climbs to the parent of the library folder, and the path
    // ends outside. It must be dropped just like the plainly foreign folder in the next value.
    putText(reg::Hive::currentUser, user, "CurMultiDir",
            libraryFolderText(libraryFolderPath(folder)) + "Inst\\..\\..\\elsewhere\\");
    putText(reg::Hive::currentUser, user, "CurBrowseDir", libraryFolderText(libraryFolderPath(dir_.path() / "elsewhere")));
    putInt(reg::Hive::currentUser, user, "UserRemoved", 1);
    putInt(reg::Hive::currentUser, user, "UserListIndex", 7);

    ContentLibrary library(0x600, "Folders", ContentLibrary::kInfoFileDescriptor, 0);
    library.loadFromRegistry();
    EXPECT_EQ(library.contentFolder(), libraryFolderPath(folder));
    EXPECT_EQ(library.contentFolderText(), libraryFolderPath(folder).toText(false, BPath::kPosix));
    // Checked before the access below, because at() throws when the instrument folder is missing.
    ASSERT_EQ(library.lastFolders().size(), 1u);
    EXPECT_EQ(library.lastFolders().at(ContentLibrary::kInstrumentFolder), libraryFolderPath(folder / "Inst"));
    EXPECT_TRUE(library.isUserRemoved());
    EXPECT_EQ(library.userListIndex(), 7u);

    // A text with a climbing element gives an empty path; it is not shortened to "\etc\".
    EXPECT_TRUE(libraryFolderFromText("\\lib\\..\\etc\\").isEmpty());
}

TEST_F(ContentLibraryMap, ExcludedVersionsFollowTheMinimumVersionTable)
{
    using qv::commons::VersionNumber;
    struct Case {
        uint32_t product;
        VersionNumber version;
        bool excluded;
    };
    const Case cases[] = {{2327, VersionNumber(2, 1, 0, 0), true},
                          {2327, VersionNumber(2, 1, 1, 0), false},
                          {2327, VersionNumber(2, 0, 9, 9), true},
                          {4000, VersionNumber(0, 0, 1, 0), false}};
    for (const Case& c : cases) {
        InstalledContentProduct product;
        product.productNumber = c.product;
        product.installedVersion = c.version;
        EXPECT_EQ(isExcludedLibraryVersion(product), c.excluded)
            << c.product << " " << VersionNumber::toString(c.version, 4);
    }
    EXPECT_FALSE(isExcludedLibraryVersion(InstalledContentProduct{}));
}

TEST_F(ContentLibraryMap, TheScanAddsReportedProductsThatAreNeitherOutdatedNorExcluded)
{
    auto product = [this](int32_t id, const char* name, uint32_t number, qv::commons::VersionNumber version) {
        InstalledContentProduct p;
        p.hasIdentifier = true;
        p.kind = 2;
        p.libraryId = id;
        p.name = name;
        p.productNumber = number;
        p.installedVersion = version;
        // The folder is created on disk for each product, so a missing folder can't be the reason
        // why one of them is left out.
        p.contentFolder = libraryFolderText(libraryFolderPath(libraryFolder(name)));
        return p;
    };
    products.products = {product(0x917, "Outdated", 3000, qv::commons::VersionNumber(2, 1, 0, 0)),
                         product(0x918, "Excluded", 2327, qv::commons::VersionNumber(2, 0, 0, 0)),
                         product(0x919, "Current", 3001, qv::commons::VersionNumber(2, 0, 1, 0))};
    products.products.push_back(product(0x920, "No Kind", 3002, qv::commons::VersionNumber(1, 0, 0, 0)));
    // Differs from the accepted product in its kind, which is enough to keep it out although its
    // folder and identifier are valid.
    products.products.back().kind = 0;
    scanContentLibraries(1);
    EXPECT_EQ(findContentLibrary(0x917, 0), nullptr);
    EXPECT_EQ(findContentLibrary(0x918, 0), nullptr);
    EXPECT_EQ(findContentLibrary(0x920, 0), nullptr);
    ASSERT_NE(findContentLibrary(0x919, 0), nullptr);
    EXPECT_TRUE(findContentLibrary(0x919, 0)->fromProductRegistry());
    EXPECT_EQ(findContentLibrary(0x919, 0)->contentFolder(), libraryFolderPath(libraryFolder("Current")));
}

// --- Info members --------------------------------------------------------------------

TEST_F(ContentLibraryMap, InfoMembersComeFromTheContainerFirstAndDecodeTheirMark)
{
    const fs::path folder = libraryFolder("Texts");
    const std::vector<uint8_t> unmarked = bytesOf("no mark, no zero"); // the buffer adds the zeros
    writeInfoContainer(folder, "Texts",
                       {{"both.txt", bytesOf("from the container")},
                        {"be.txt", utf16(u"Version 2.0 \u00e9", true)},
                        {"le.txt", utf16(u"Version 2.0 \u00e9", false)},
                        {"plain.txt", unmarked}});
    writePlainMember(folder, "both.txt", bytesOf("from the folder"));
    writePlainMember(folder, "only.txt", bytesOf("folder only\0ignored"));

    const BPath f = libraryFolderPath(folder);
    // The member exists in both places with different texts, so the result shows which place wins.
    EXPECT_EQ(readInfoText("Texts", f, "both.txt"), "from the container");
    EXPECT_EQ(readInfoText("Texts", f, "be.txt"), "Version 2.0 \xC3\xA9");
    // Both byte orders must lead to the same UTF-8 text; the accented letter, one UTF-16 unit,
    // becomes the two bytes C3 A9.
    EXPECT_EQ(readInfoText("Texts", f, "be.txt"), readInfoText("Texts", f, "le.txt"));
    EXPECT_EQ(readInfoText("Texts", f, "plain.txt"), "no mark, no zero");
    EXPECT_EQ(readInfoText("Texts", f, "only.txt"), "folder only");
    EXPECT_EQ(readInfoText("Texts", f, "ONLY.TXT"), "folder only"); // written on another system
    EXPECT_EQ(readInfoText("Texts", f, "missing.txt"), "");
}

TEST_F(ContentLibraryMap, OversizedInfoMembersAreRefused)
{
    const fs::path folder = libraryFolder("Big");
    // The limit is inclusive: a member of exactly kInfoMemberLimit bytes is read in full, and one
    // byte more refuses it as a whole instead of cutting it. For readInfoText the refusal looks
    // the same as a missing member, an empty text.
    writePlainMember(folder, "big.txt", std::vector<uint8_t>(kInfoMemberLimit + 1, 'x'));
    writePlainMember(folder, "fits.txt", std::vector<uint8_t>(kInfoMemberLimit, 'x'));
    EXPECT_EQ(locateInfoMember("Big", libraryFolderPath(folder), "big.txt").length, 0);
    EXPECT_EQ(readInfoText("Big", libraryFolderPath(folder), "big.txt"), "");
    EXPECT_EQ(readInfoText("Big", libraryFolderPath(folder), "fits.txt").size(), kInfoMemberLimit);
}

// --- Pre-built database --------------------------------------------------------------

class ContentLibraryImport : public ContentLibraryMap {
protected:
    void SetUp() override
    {
        // The base set-up must run first, because it redirects the store and installs the import
        // fake. The cache file and its time are in place before the registration, and the pointer
        // kept afterwards refers to the map's record, valid until the map is released.
        ContentLibraryMap::SetUp();
        folder = libraryFolder("Cached");
        writePlainMember(folder, "db.cache", bytesOf("<soundinfos version=\"110\"/>"));
        setTime("2020-03-04 05:06:07");
        ASSERT_TRUE(registerContentLibrary(0x700, "Cached", libraryFolderPath(folder), true));
        library = findContentLibrary(0x700, 0);
        ASSERT_NE(library, nullptr);
    }
    void setTime(const char* when)
    {
        // The time is given in UTC, so the result doesn't depend on the machine's time zone, and
        // the stamp can later be compared with fixed values. Relies on a touch command that
        // understands this date form.
        const auto result = zt::runCommand("touch -d '" + std::string(when) + " UTC' '"
                                           + (folder / "Info" / "db.cache").string() + "'");
        ASSERT_EQ(result.exitCode, 0);
    }

    fs::path folder;
    ContentLibrary* library = nullptr;
};

TEST_F(ContentLibraryImport, OutsideTheDatabaseFoldersTheStampIsWrittenWithoutAnImport)
{
    EXPECT_TRUE(library->dbCacheImportNeeded());
    // No database folder is configured, so there is nothing to import into. The stamp is written
    // all the same; without it the library would ask for an import again each time.
    library->importPrebuiltDatabase(false);
    EXPECT_TRUE(import.documents.empty());
    EXPECT_FALSE(library->dbCacheImportNeeded());
    EXPECT_TRUE(storedInt(reg::Hive::currentUser, keyFor("Cached"), "Z5DbCacheImportSize"));
}

TEST_F(ContentLibraryImport, InsideADatabaseFolderTheDocumentIsImportedOnceUntilTheFileChanges)
{
    // The parent folder is entered, so the library counts as inside because it lies below a
    // database folder, not because it is one itself.
    gPreferences.searchDBFoldersApplied.push_back(libraryFolderPath(folder.parent_path()));
    library->importPrebuiltDatabase(false);
    ASSERT_EQ(import.documents, (std::vector<std::string>{"<soundinfos version=\"110\"/>"}));
    // rfind with start position 0 can match at the very beginning alone, which makes this a prefix
    // check.
    EXPECT_EQ(import.base.rfind("file://", 0), 0u) << import.base;
    EXPECT_NE(import.base.find("Cached"), std::string::npos) << import.base;
    EXPECT_FALSE(library->dbCacheImportNeeded());

    setTime("2020-03-04 05:06:07"); // the same time again
    EXPECT_FALSE(library->dbCacheImportNeeded());
    // One second is enough to make the stamp stale although the content is the same: the file's
    // time decides, so a copy that keeps the old time would not be imported again.
    setTime("2020-03-04 05:06:08");
    EXPECT_TRUE(library->dbCacheImportNeeded());
}

TEST_F(ContentLibraryImport, AFailedImportWarnsAndLeavesNoStamp)
{
    import.accept = false;
    // With true, the library's folder is added to the database folders first, so the import is
    // attempted although the library lay outside them. The fake refuses it. No stamp is written,
    // so the import stays due, but the added folder remains in the preferences.
    library->importPrebuiltDatabase(true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The import of the pre-built patch database for library \"Cached\" failed.\n");
    EXPECT_TRUE(library->dbCacheImportNeeded());
    EXPECT_EQ(gPreferences.searchDBFolders.size(), 1u); // the folder was added for the import
}

TEST_F(ContentLibraryImport, AStampLongerThanItsSizeIsRejected)
{
    library->importPrebuiltDatabase(false);
    boost::posix_time::ptime stamp;
    ASSERT_TRUE(library->readImportStamp(stamp));
    EXPECT_EQ(stamp, boost::posix_time::ptime(boost::gregorian::date(2020, 3, 4), boost::posix_time::time_duration(5, 6, 7)));

    // The optional can be dereferenced here because the successful read above shows that a stamp
    // was stored. One less than the true size makes the data longer than announced, and the stamp
    // is then treated as absent, so an import is due again.
    const uint32_t size = *storedInt(reg::Hive::currentUser, keyFor("Cached"), "Z5DbCacheImportSize");
    putInt(reg::Hive::currentUser, keyFor("Cached"), "Z5DbCacheImportSize", size - 1);
    EXPECT_FALSE(library->readImportStamp(stamp));
    EXPECT_TRUE(library->dbCacheImportNeeded());

    // The correct size is restored first, so the undecodable text is the one thing left that can
    // cause the rejection.
    putInt(reg::Hive::currentUser, keyFor("Cached"), "Z5DbCacheImportSize", size);
    putText(reg::Hive::currentUser, keyFor("Cached"), "Z5DbCacheImportData", "not base64!");
    EXPECT_FALSE(library->readImportStamp(stamp));
}

// --- Adding libraries to the libraries tab -------------------------------------------

TEST_F(ContentLibraryMap, AnInfoFileNamingAnotherLibraryAsksForAReinstall)
{
    const fs::path folder = libraryFolder("MyLib");
    // The container is named after "MyLib" while its member names "OtherLib". That mismatch stops
    // the call before anything is registered: recognised stays false, and id 0x57 is not in the
    // map.
    writeInfoContainer(folder, "MyLib", {{"LibName.txt", bytesOf("OtherLib")}, {"LibID.txt", bytesOf("57")}});
    bool recognised = false;
    EXPECT_FALSE(addLibraryFromInfoFile(libraryFolderPath(folder),
                                        pathFromText((folder / "MyLib_info.zqx").string(), BPath::kPosix), recognised));
    EXPECT_FALSE(recognised);
    EXPECT_EQ(boxes, (std::vector<std::string>{"A part of 'OtherLib' could not be found. Please re-install the library!"}));
    EXPECT_EQ(boxButtons[0], QV::GP::MessageBoxButtons::ok);
    EXPECT_EQ(findContentLibrary(0x57, 0), nullptr);
}

TEST_F(ContentLibraryMap, AnInfoFileAddsItsLibraryOnceUnlessRemovedOrWithoutFolder)
{
    const fs::path folder = libraryFolder("MyLib");
    writeInfoContainer(folder, "MyLib", {{"LibName.txt", bytesOf("MyLib")}, {"LibID.txt", bytesOf("57")}});
    const BPath info = pathFromText((folder / "MyLib_info.zqx").string(), BPath::kPosix);
    bool recognised = false;
    ASSERT_TRUE(addLibraryFromInfoFile(libraryFolderPath(folder), info, recognised));
    EXPECT_TRUE(recognised);
    ContentLibrary* library = findContentLibrary(0x57, 0);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->name(), "MyLib");
    EXPECT_EQ(storedText(reg::Hive::localMachine, kContentKeyPath, "z2lib0057"), "MyLib");

    // The library is present, has a folder and is not marked as removed, so adding it again is
    // refused with a message. The two steps below each change one of these conditions and make the
    // same call succeed.
    EXPECT_FALSE(addLibraryFromInfoFile(libraryFolderPath(folder), info, recognised));
    EXPECT_EQ(boxes, (std::vector<std::string>{"'MyLib' already exists within the Zantrel Libraries tab"}));

    library->setUserRemoved(true);
    EXPECT_TRUE(addLibraryFromInfoFile(libraryFolderPath(folder), info, recognised));
    EXPECT_FALSE(library->isUserRemoved());

    // An empty folder stands for a library whose place is unknown. Adding it again supplies the
    // folder to the existing record, and the box count below shows that neither repair displayed a
    // message.
    library->changeFolder(BPath());
    EXPECT_TRUE(addLibraryFromInfoFile(libraryFolderPath(folder), info, recognised));
    EXPECT_EQ(library->contentFolder(), libraryFolderPath(folder));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ContentLibraryMap, RestrictedLibrariesAreRefusedByBothIdEntryPoints)
{
    const fs::path folder = libraryFolder("Locked");
    writeInfoContainer(folder, "Locked", {{"LibID.txt", bytesOf("108")}});
    // The result is ignored on purpose: registering a restricted id fails but leaves the record in
    // the map, and that record is what this case needs.
    registerContentLibrary(0x108, "Locked", libraryFolderPath(folder), false);
    ASSERT_NE(findContentLibrary(0x108, 0), nullptr);

    bool recognised = false;
    EXPECT_FALSE(addLibraryFromInfoFile(libraryFolderPath(folder),
                                        pathFromText((folder / "Locked_info.zqx").string(), BPath::kPosix), recognised));
    // Recognised and added are separate answers. The container was understood, so recognised is
    // true, and a caller can tell a refusal from a folder that holds no library.
    EXPECT_TRUE(recognised);

    InstalledContentProduct product = contentProduct(0x108, "Locked", folder);
    recognised = false;
    EXPECT_FALSE(addLibraryFromProductInfo(product, recognised));
    EXPECT_TRUE(recognised);
    EXPECT_EQ(boxes, (std::vector<std::string>{"This product cannot be added to the Zantrel Libraries tab",
                                               "This product cannot be added to the Zantrel Libraries tab"}));
}

TEST_F(ContentLibraryMap, AProductDescriptorAddsItsLibraryWithoutRegistryWrites)
{
    const fs::path folder = libraryFolder("Boxed");
    InstalledContentProduct product = contentProduct(0x811, "Boxed", folder);
    bool recognised = false;
    ASSERT_TRUE(addLibraryFromProductInfo(product, recognised));
    ASSERT_NE(findContentLibrary(0x811, 0), nullptr);
    EXPECT_TRUE(findContentLibrary(0x811, 0)->fromProductRegistry());
    // A library that comes from a product descriptor lives in the map without a value under the
    // content key, so a later scan has to get it from the product service again.
    EXPECT_FALSE(storedText(reg::Hive::localMachine, kContentKeyPath, "z2lib0811"));

    EXPECT_FALSE(addLibraryFromProductInfo(product, recognised));
    EXPECT_EQ(boxes, (std::vector<std::string>{"'Boxed' already exists within the Zantrel Libraries tab"}));

    // The id is already in the map, yet the answer is "Could not add" and not "already exists":
    // the missing folder is noticed before the duplicate.
    product.contentFolder = libraryFolderText(libraryFolderPath(dir_.path() / "not there"));
    recognised = false;
    EXPECT_FALSE(addLibraryFromProductInfo(product, recognised));
    EXPECT_FALSE(recognised);
    EXPECT_EQ(boxes.back(), "Could not add 'Boxed'");
}

// An instrument whose header names a library: a library id, or with
// `legacy` the legacy code of a library made by the user.
void writeInstrument(const fs::path& file, uint16_t word, bool legacy)
{
    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kLibraryId, word);
    // The flag is added to those that init has set, because overwriting the field would lose them.
    // It changes how the 16-bit word is read: as a legacy code with the flag, as a library id
    // without it.
    if (legacy)
        header.setU32(PatchHeaderField::kFlags, header.u32(PatchHeaderField::kFlags) | kPatchFlagUserLibrarySubId);
    const std::string body = "instrument body";
    // The fields are filled in before finish, which receives the body and its size. The file is
    // the header followed directly by this same body, so changing either afterwards would make the
    // two disagree.
    header.finish(body.data(), uint32_t(body.size()), uint32_t(body.size()));
    std::vector<uint8_t> bytes(header.bytes.begin(), header.bytes.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    fs::create_directories(file.parent_path());
    zt::writeFile(file, bytes);
}

TEST_F(ContentLibraryMap, ALegacyLibraryIsRecognisedByItsInstrumentsAndItsContainer)
{
    const fs::path legacy = libraryFolder("Legacy");
    // The two halves of the identity come from different places: the code 8766 from the instrument
    // in a subfolder, the letter from the first character of the container's name. The folder's
    // own name, "Legacy", plays no part in this.
    writeInstrument(legacy / "Inst" / "a.zqi", 8766, true);
    writeInfoContainer(legacy, "Sampled", {{"readme.txt", bytesOf("x")}}); // "Sampled_info.zqx": the letter s
    bool recognised = false;
    ASSERT_TRUE(addLegacyLibraryFromFolder(libraryFolderPath(legacy), recognised));
    EXPECT_TRUE(recognised);
    const ContentLibrary* library = findContentLibrary(kLegacyContentLibraryId, 8766);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->contentFolder(), libraryFolderPath(legacy));
    EXPECT_FALSE(addLegacyLibraryFromFolder(libraryFolderPath(legacy), recognised));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "'" + library->name() + "' already exists within the Zantrel Libraries tab");

    // A library with an id of its own is not a legacy one.
    const fs::path numbered = libraryFolder("Numbered");
    writeInstrument(numbered / "a.zqi", 0x57, false);
    recognised = false;
    EXPECT_FALSE(addLegacyLibraryFromFolder(libraryFolderPath(numbered), recognised));
    EXPECT_FALSE(recognised);
    int32_t id = 0;
    uint32_t identifier = 0;
    char letter = 0;
    // The same folder that is no legacy library still yields an id when probed: without the flag,
    // the word 0x57 in the instrument's header is the library's own id.
    EXPECT_TRUE(probeLibraryFolder(libraryFolderPath(numbered), id, identifier, letter));
    EXPECT_EQ(id, 0x57);
}

// --- Start-up and exit ---------------------------------------------------------------

TEST_F(ContentLibraryMap, PreferencesScanAtLoadAndWriteBackAtSave)
{
    // Both values must be stored before LoadPreferences, which runs the scan. The first makes the
    // library known and the second gives it the folder that the relative path needs below.
    putText(reg::Hive::localMachine, kContentKeyPath, "z2lib0321", "Kept");
    putText(reg::Hive::localMachine, keyFor("Kept"), "ContentDir", libraryFolderText(libraryFolderPath(libraryFolder("Kept"))));
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    LoadPreferences(1);
    ContentLibrary* library = findContentLibrary(0x321, 0);
    ASSERT_NE(library, nullptr);
    library->setUserListIndex(4);

    // A library-relative path resolves against the registered folder.
    BPath stored;
    // The root element carries the id and no name. Resolving replaces it with the folder
    // registered for 0x321 and keeps the rest, so the stored path still works after the library
    // has moved.
    stored.addElement({"", BPathElement::kLibrary, 0x321});
    stored.addElement({"a.zqi", BPathElement::kFile, 0});
    BPath resolved;
    stored.resolveLibraryRoot(resolved, 0x321, 0);
    BPath expected = libraryFolderPath(libraryFolder("Kept"));
    expected.addElement({"a.zqi", BPathElement::kFile, 0});
    EXPECT_EQ(describe(resolved), describe(expected));

    // Writes the changed records back and then empties the map, so library must not be used from
    // here on. The checks that follow read the registry instead.
    SavePreferences(1);
    EXPECT_EQ(findContentLibrary(0x321, 0), nullptr);
    EXPECT_EQ(storedInt(reg::Hive::currentUser, keyFor("Kept"), "UserListIndex"), 4u);
    EXPECT_EQ(storedInt(reg::Hive::currentUser, keyFor("Kept"), "UserRemoved"), 0u);
}

TEST_F(ContentLibraryMap, TheFactoryLibrarysNewMarkCountsDownOncePerExit)
{
    scanContentLibraries(1);
    ContentLibrary library(0, "Zantrel 5", ContentLibrary::kInfoFileDescriptor, 0);
    // Two steps are needed to use up a mark of 2: after the first, 1 is left and the library still
    // counts as new.
    library.markNew(2);
    library.stepNewMark();
    EXPECT_TRUE(library.isNew());
    library.stepNewMark();
    EXPECT_FALSE(library.isNew());

    ContentLibrary high(kLegacyContentLibraryId, "L", ContentLibrary::kInfoFileDescriptor, 1);
    // A mark of 1 would be gone after one step for a low id. It survives here, which shows that
    // the step skips this library altogether.
    high.markNew(1);
    high.stepNewMark();
    EXPECT_TRUE(high.isNew()); // only ids up to 0x5100 count down
}

} // namespace
