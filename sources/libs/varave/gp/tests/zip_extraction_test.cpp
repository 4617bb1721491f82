/*
 * Runs zip extraction on real files in temporary folders. The archives are written by generated
 * Python scripts, some are then damaged by changing bytes, and zipExtract takes them through
 * opening, extracting and closing. The outcome is compared as a whole, either as a map of the
 * folder tree or as the type and text of the exception. The last test needs no archive and checks
 * how entry names become path components.
 */
#include "varave/gp/zip_extraction.h"

#include "varave/gp/text_encoding.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace QV::GP;

std::u16string zipWide(const fs::path& p) { return toWideString(p.string()); }

// Writes an archive with python3's zipfile. Each entry is (name, content,
// kind): kind "d" deflated, "s" stored, "l" a Unix symbolic link whose target
// is the content.
struct ZipEntry {
    std::string name;
    std::string content;
    char kind = 'd';
};

// Hex digits spare the script any escaping of backslashes, quotes or line ends in names and
// contents.
std::string zipPythonText(const std::string& text) { return "bytes.fromhex('" + zt::toHex(text) + "')"; }

// The script stays beside the archive with ".py" added to its name. A failed run is reported by
// the ASSERT, which returns from this function only, so the calling test goes on.
void writeTestZip(const fs::path& archive, const std::vector<ZipEntry>& entries)
{
    std::string script = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const ZipEntry& e : entries) {
        // Latin-1 maps each byte to one character, so the ASCII names used here arrive unchanged.
        // On Unix, ZipInfo also leaves backslashes in a name alone, which the backslash entries
        // depend on.
        script += "i = zipfile.ZipInfo(" + zipPythonText(e.name) + ".decode('latin-1'))\n";
        if (e.kind == 'l') {
            // System 3 means Unix, where the upper 16 bits of external_attr hold the file mode;
            // 0o120777 is a symbolic link with all permissions. With no compress_type set, the
            // target is stored uncompressed.
            script += "i.create_system = 3\ni.external_attr = 0o120777 << 16\n";
        } else {
            script += "i.compress_type = " + std::string(e.kind == 's' ? "zipfile.ZIP_STORED" : "zipfile.ZIP_DEFLATED") + "\n";
        }
        script += "z.writestr(i, " + zipPythonText(e.content) + ")\n";
    }
    // Closing writes the central directory, without which the file cannot be read as an archive.
    script += "z.close()\n";
    const fs::path scriptFile = archive.string() + ".py";
    zt::writeFile(scriptFile, script);
    ASSERT_EQ(zt::runCommand("python3 '" + scriptFile.string() + "' '" + archive.string() + "'").exitCode, 0);
}

// The archive is closed on both ways out. After a failure it is closed before the rethrow, so the
// test can examine the error of extractAll without leaving a handle open.
void zipExtract(const fs::path& archive, const fs::path& destination)
{
    ZipArchiveHandle handle = openArchive(zipWide(archive));
    try {
        extractAll(handle, zipWide(destination));
    } catch (...) {
        closeArchive(handle);
        throw;
    }
    closeArchive(handle);
}

// Every file and folder below the root, by relative path: its content, or
// "<dir>" for a folder.
std::map<std::string, std::string> zipTree(const fs::path& root)
{
    std::map<std::string, std::string> out;
    // The iterator does not descend into linked folders, but is_directory follows links. A link to
    // a folder is therefore listed as "<dir>" and its content does not appear below it.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).string();
        out[rel] = e.is_directory() ? "<dir>" : zt::readTextFile(e.path());
    }
    return out;
}

// Lists names and sizes for a failure message, because printing the contents would include a file
// of 200003 bytes.
std::string zipNames(const std::map<std::string, std::string>& files)
{
    std::string names;
    for (const auto& [name, content] : files)
        names += name + " (" + std::to_string(content.size()) + ") ";
    return names;
}

// The prefix makes the exception type part of the comparison. The two caught types are not derived
// from each other, so the order of the handlers does not matter, and other types escape to the
// test.
std::string zipThrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime: ") + e.what();
    }
    return "no exception";
}

TEST(ZipExtraction, FailuresCarryTheirTexts)
{
    zt::TempDir dir;
    // An archive without entries still opens; its error comes from extractAll, which is why the
    // missing destination can be reported first below.
    writeTestZip(dir / "empty.zip", {});
    writeTestZip(dir / "one.zip", {{"a.txt", "a"}});
    zt::writeFile(dir / "not.zip", std::string("this is no archive at all, only text"));
    fs::create_directory(dir / "out");

    const fs::path missing = dir / "missing.zip";
    EXPECT_EQ(zipThrownText([&] { openArchive(zipWide(missing)); }),
              "invalid: Archive \"" + missing.string() + "\" could not be found.");
    EXPECT_EQ(zipThrownText([&] { openArchive(zipWide(dir / "not.zip")); }), "runtime: Archive could not be opened.");
    EXPECT_EQ(zipThrownText([&] { zipExtract(dir / "empty.zip", dir / "out"); }), "runtime: No files found in archive.");
    // The destination is checked before the archive is read: an archive
    // without entries still reports the missing folder.
    EXPECT_EQ(zipThrownText([&] { zipExtract(dir / "empty.zip", dir / "nowhere"); }),
              "invalid: Destination folder does not exist.");
    EXPECT_EQ(zipThrownText([&] { zipExtract(dir / "one.zip", dir / "nowhere"); }),
              "invalid: Destination folder does not exist.");
    // A missing destination is refused, not created.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(zipThrownText([] { closeArchive(nullptr); }), "runtime: Archive could not be closed.");
}

TEST(ZipExtraction, TreeEqualsUnzipAndFoldersAreMadeOnTheWay)
{
    if (!zt::haveProgram("unzip"))
        GTEST_SKIP() << "unzip is not installed";
    zt::TempDir dir;
    const std::string big(200000, 'x');
    // The entries cover parent folders without an entry of their own, a stored file, an empty
    // file, folder names ending in a slash, a "./" step inside a name and a large file.
    writeTestZip(dir / "a.zip", {{"a/b/c.txt", "deep"},
                             {"top.txt", "top", 's'},
                             {"empty.bin", ""},
                             {"folder/", ""},
                             {"folder/inner/", ""},
                             {"big.txt", big + "end"},
                             {"dot/./x.txt", "dot"}});
    fs::create_directory(dir / "ours");
    fs::create_directory(dir / "theirs");
    zipExtract(dir / "a.zip", dir / "ours");
    ASSERT_EQ(zt::runCommand("unzip -qq '" + (dir / "a.zip").string() + "' -d '" + (dir / "theirs").string() + "'")
                  .exitCode,
              0);
    const auto ours = zipTree(dir / "ours");
    EXPECT_EQ(ours.at("a/b/c.txt"), "deep");
    EXPECT_EQ(ours.at("a/b"), "<dir>");
    EXPECT_EQ(ours.at("folder/inner"), "<dir>");
    EXPECT_EQ(ours.at("big.txt"), big + "end");
    const auto theirs = zipTree(dir / "theirs");
    EXPECT_TRUE(ours == theirs) << zipNames(ours) << " against unzip's " << zipNames(theirs);
}

TEST(ZipExtraction, SecondExtractionOverwritesAndLeavesNoTemporaryFiles)
{
    zt::TempDir dir;
    // The old content is longer than the new, so a file overwritten without being cut would show
    // leftover text. The comparison covers the whole tree, so a leftover temporary file would
    // appear as an extra key, and keep.txt must survive although the second archive lacks it.
    writeTestZip(dir / "first.zip", {{"x/file.txt", "first version, longer than the second"}, {"keep.txt", "kept"}});
    writeTestZip(dir / "second.zip", {{"x/file.txt", "second"}});
    fs::create_directory(dir / "out");
    zipExtract(dir / "first.zip", dir / "out");
    zipExtract(dir / "second.zip", dir / "out");
    EXPECT_EQ(zipTree(dir / "out"), (std::map<std::string, std::string>{
                                     {"x", "<dir>"}, {"x/file.txt", "second"}, {"keep.txt", "kept"}}));
}

TEST(ZipExtraction, NothingIsWrittenOutsideTheDestination)
{
    zt::TempDir dir;
    // The destination lies one level down, so "../x.txt" would land in box, where the tree
    // comparison would show it.
    fs::create_directories(dir / "box/out");
    fs::create_directory(dir / "outside");
    // A link inside the destination that leads out of it, and one that stays.
    fs::create_directory_symlink(dir / "outside", dir / "box/out/exit");
    fs::create_directory(dir / "box/out/real");
    fs::create_directory_symlink(dir / "box/out/real", dir / "box/out/alias");
    // Refused entries are passed over without an exception: ok.txt comes last and must still
    // arrive. The link entry is not created either. A link already on disk is judged by where it
    // leads, so alias/fine.txt lands in real while exit/through.txt is dropped.
    writeTestZip(dir / "evil.zip", {{"../x.txt", "climbs"},
                                {"/abs.txt", "absolute"},
                                {"a\\..\\..\\x.txt", "climbs with backslashes"},
                                {"C:\\drive.txt", "drive"},
                                {"link", "/etc", 'l'},
                                {"exit/through.txt", "through a link"},
                                {"alias/fine.txt", "through a link that stays"},
                                {"win\\sub\\ok.txt", "backslash folders"},
                                {"ok.txt", "fine"}});
    zipExtract(dir / "evil.zip", dir / "box/out");
    EXPECT_EQ(zipTree(dir / "box"), (std::map<std::string, std::string>{
                                     {"out", "<dir>"},
                                     {"out/exit", "<dir>"}, // the link, listed as what it leads to
                                     {"out/real", "<dir>"},
                                     {"out/real/fine.txt", "through a link that stays"},
                                     {"out/alias", "<dir>"},
                                     {"out/win", "<dir>"},
                                     {"out/win/sub", "<dir>"},
                                     {"out/win/sub/ok.txt", "backslash folders"},
                                     {"out/ok.txt", "fine"}}));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

// Replaces the first occurrence of `from` in the file (same length).
void zipPatchFile(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string bytes = zt::readTextFile(file);
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    // Equal length keeps the offsets and sizes recorded in the archive valid, so only the intended
    // bytes differ.
    bytes.replace(at, from.size(), to);
    zt::writeFile(file, bytes);
}

TEST(ZipExtraction, DamagedEntriesFailWithoutLeavingAFile)
{
    zt::TempDir dir;
    fs::create_directory(dir / "out");
    // A file of the same name as the damaged entry is already there, so the test also shows that a
    // failed extraction keeps the old content.
    zt::writeFile(dir / "out/kept.txt", std::string("the old content"));

    // Stored data changed after the checksum was taken.
    writeTestZip(dir / "crc.zip", {{"kept.txt", "PAYLOAD-PAYLOAD", 's'}});
    // Stored content stands in the archive as plain bytes, which is what lets the search find it.
    zipPatchFile(dir / "crc.zip", "PAYLOAD-PAYLOAD", "PAYLOAD-DAMAGED");
    EXPECT_EQ(zipThrownText([&] { zipExtract(dir / "crc.zip", dir / "out"); }), "runtime: Extracting file failed.");

    // A stated size beyond the limit is refused before anything is read: the
    // central directory's uncompressed size (after the crc and the
    // compressed size) set to 0xFFFFFFF0.
    writeTestZip(dir / "huge.zip", {{"huge.txt", "small", 's'}});
    {
        std::string bytes = zt::readTextFile(dir / "huge.zip");
        const auto central = bytes.find("PK\x01\x02");
        ASSERT_NE(central, std::string::npos);
        // In a central directory header the crc is at offset 16, the compressed size at 20 and the
        // uncompressed size at 24. The bytes are little-endian, so F0 FF FF FF reads as
        // 0xFFFFFFF0, while the local header still states the true 5 bytes.
        bytes.replace(central + 24, 4, "\xF0\xFF\xFF\xFF");
        zt::writeFile(dir / "huge.zip", bytes);
    }
    EXPECT_EQ(zipThrownText([&] { zipExtract(dir / "huge.zip", dir / "out"); }), "runtime: Extracting file failed.");

    EXPECT_EQ(zipTree(dir / "out"), (std::map<std::string, std::string>{{"kept.txt", "the old content"}}));
}

TEST(ZipExtraction, EntryNamesBecomeComponentsBelowTheDestination)
{
    // Both slashes separate components, "." and empty pieces drop out, and ".." removes the
    // component before it. So "a/../b" leaves b, while "a/../../x" is refused at the second "..",
    // when nothing is left to remove. A leading slash, a drive letter and an empty name are
    // refused too.
    const struct {
        std::string name;
        bool accepted;
        std::vector<std::string> components;
    } cases[] = {
        {"a/b/c.txt", true, {"a", "b", "c.txt"}},
        {"a\\b\\c.txt", true, {"a", "b", "c.txt"}},
        {"a/./b//c", true, {"a", "b", "c"}},
        {"a/../b", true, {"b"}},
        {"dir/", true, {"dir"}},
        {"../x.txt", false, {}},
        {"a/../../x", false, {}},
        {"a\\..\\..\\x", false, {}},
        {"/abs.txt", false, {}},
        {"\\abs.txt", false, {}},
        {"C:\\x.txt", false, {}},
        {"c:x", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> components;
        EXPECT_EQ(zipEntryComponents(c.name, components), c.accepted) << c.name;
        // For a refused name only the return value is fixed; what components then holds is left
        // open, so callers should not use it.
        if (c.accepted) {
            EXPECT_EQ(components, c.components) << c.name;
        }
    }
}

} // namespace
