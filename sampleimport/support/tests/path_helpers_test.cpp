/*
 * Pins how paths are taken apart when the text alone must tell whether it is a Windows, POSIX or
 * colon-separated path, or a path into an image written in braces. The first test fixes how the
 * separator is found, and the others cover names, folders, extensions, roots and components of
 * such paths. The last test checks the program's own folder, which an override can replace for the
 * whole process until an empty text takes it away.
 */
#include "sampleimport/support/path_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace morvex {
namespace {

// Cuts each unit to one char, which is right for ASCII only; it is used just for failure messages.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(PathHelpers, SeparatorOfEachWorld)
{
    struct Case {
        const char16_t* path;
        const char16_t* separator;
        int32_t guessed;
    };
    // A backslash, or a slash or colon found twice, settles the separator. One slash or one colon
    // is too little, so a backslash is guessed: "Vol:a/b" is a guess, "Vol:a/b/c" is not. After a
    // braced image path a single colon is enough.
    for (const Case& c : {
             Case { u"/a", u"\\", 1 },
             Case { u"/Vol/x", u"/", 0 },
             Case { u"Vol:a:b", u":", 0 },
             Case { u"Vol:a/b", u"\\", 1 },
             Case { u"Vol:a/b/c", u"/", 0 },
             Case { u"Vol:a/b:c:d", u":", 0 },
             Case { u"C:\\x", u"\\", 0 },
             Case { u"C:x", u"\\", 1 },
             Case { u"{C:\\i.iso}Vol:x", u":", 0 },
             Case { u"{C:\\i.iso}\\Folder", u"\\", 0 },
             Case { u"", u"\\", 1 },
         }) {
        // Neither 0 nor 1, so a call that left the flag unset would fail.
        int32_t guessed = -1;
        EXPECT_EQ(GetPathSeparator(c.path, guessed), c.separator) << narrow(c.path);
        EXPECT_EQ(guessed, c.guessed) << narrow(c.path);
    }
}

TEST(PathHelpers, PartsOfAPath)
{
    EXPECT_EQ(GetFileNamePart(u"Volume:Samples:Piano"), u"Piano");
    EXPECT_EQ(GetFileNamePart(u"/Volumes/S/kick.wav"), u"kick.wav");
    EXPECT_EQ(GetFileNamePart(u"/home/me/take 1: loud.wav"), u"take 1: loud.wav") << "a POSIX name may hold \":\"";
    EXPECT_EQ(GetFileNamePart(u"C:\\a\\b.wav"), u"b.wav");
    EXPECT_EQ(GetFileNamePart(u"{C:\\i.iso}Vol"), u"{C:\\i.iso}Vol") << "the image path is not split";
    EXPECT_EQ(GetFolderPart(u"C:\\a\\b.wav"), u"C:\\a\\");
    // Without a separator the whole text comes back, not an empty folder.
    EXPECT_EQ(GetFolderPart(u"b.wav"), u"b.wav");
    // The dot belongs to the folder, so the file has no extension.
    EXPECT_EQ(GetExtension(u"C:\\a.b\\file", false), u"");
    EXPECT_EQ(GetExtension(u"C:\\A\\F.WAV", true), u".wav");
    EXPECT_EQ(GetExtension(u"C:\\A\\F.WAV", false), u".WAV");
    EXPECT_EQ(StripExtension(u"C:\\a\\take.1.wav"), u"C:\\a\\take.1");
    EXPECT_EQ(StripExtension(u"C:\\a.b\\file"), u"C:\\a.b\\file");
    // A name that starts with its only dot has nothing in front to keep, so it stays whole.
    EXPECT_EQ(StripExtension(u".wav"), u".wav");
    // The root keeps its backslash, because "C:" alone means the current folder of that drive on
    // Windows.
    EXPECT_EQ(RemovePathSeparator(u"C:\\"), u"C:\\");
    EXPECT_EQ(RemovePathSeparator(u"C:\\x\\"), u"C:\\x");
    EXPECT_EQ(AddPathSeparator(u"C:\\x"), u"C:\\x\\");
    EXPECT_EQ(AddPathSeparator(u"C:\\x\\"), u"C:\\x\\");
    EXPECT_EQ(AddPathSeparator(u"/home/me"), u"/home/me/");
    EXPECT_EQ(AddPathSeparator(u"Vol:Samples"), u"Vol:Samples:");
    EXPECT_EQ(AddPathSeparator(u""), u"\\");
}

TEST(PathHelpers, VirtualPathsAndComponents)
{
    EXPECT_EQ(GetRootPart(u"{C:\\i.iso}\\Vol\\x"), u"{C:\\i.iso}");
    // Here the root ends at a backslash outside the braces; with none, the whole text is the root.
    // GetDevicePart below cuts at the closing brace instead.
    EXPECT_EQ(GetRootPart(u"{C:\\i.iso}Vol:x"), u"{C:\\i.iso}Vol:x");
    EXPECT_EQ(GetRootPart(u"3\\Vol\\x"), u"3");
    EXPECT_EQ(GetRootPart(u"Vol"), u"Vol");
    EXPECT_EQ(GetDevicePart(u"{C:\\i.iso}Vol:x"), u"{C:\\i.iso}");
    EXPECT_EQ(GetDevicePrefix(u"D:\\x"), u"D:");
    EXPECT_EQ(BraceContent(u"{C:\\i.iso}Vol"), u"C:\\i.iso");
    EXPECT_EQ(BraceContent(u"Vol"), u"Vol");
    EXPECT_EQ(StripBraces(u"{a}b{c"), u"abc");
    EXPECT_TRUE(IsVirtualPath(u"{x}"));
    // A leading digit is enough to make a path virtual, as with the root "3" above.
    EXPECT_TRUE(IsVirtualPath(u"3\\x"));
    EXPECT_FALSE(IsVirtualPath(u"C:\\x"));
    EXPECT_TRUE(StartsWithDigit(u"0"));
    EXPECT_FALSE(StartsWithDigit(u""));

    struct Case {
        const char16_t* path;
        std::vector<std::u16string> components;
    };
    // Empty components are kept: a trailing separator gives an empty last one, a leading slash an
    // empty first one. The braced path stays joined to the text after it.
    for (const Case& c : {
             Case { u"C:\\a\\b", { u"C:", u"a", u"b" } },
             Case { u"C:\\a\\", { u"C:", u"a", u"" } },
             Case { u"{C:\\i.iso}Vol:Sub:Pi", { u"{C:\\i.iso}Vol", u"Sub", u"Pi" } },
             Case { u"/Vol/x", { u"", u"Vol", u"x" } },
             Case { u"single", { u"single" } },
         }) {
        // The entry already there shows that SplitPath appends and does not clear the list.
        std::vector<std::u16string> components { u"kept" };
        SplitPath(c.path, components);
        std::vector<std::u16string> expected { u"kept" };
        expected.insert(expected.end(), c.components.begin(), c.components.end());
        EXPECT_EQ(components, expected) << narrow(c.path);
    }
    EXPECT_EQ(GetFirstPathPart(u"C:\\x\\y"), u"C:");
    EXPECT_EQ(GetPathRoot(u"{C:\\i.iso}Vol:x"), u"{C:\\i.iso}Vol");
    EXPECT_EQ(FirstPathElement(u"name"), u"name");
}

TEST(PathHelpers, ApplicationFolder)
{
    // On Linux this link names the running program; the expected folder keeps its final slash.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::u16string expected = [&] {
        const std::string folder = exe.substr(0, exe.rfind('/') + 1);
        return std::u16string(folder.begin(), folder.end());
    }();
    // The expected text was widened byte by byte, which is right for ASCII only, so other paths
    // skip the comparison.
    if (exe.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") == std::string::npos) {
        EXPECT_EQ(GetAppPath(), expected);
    }

    // Longer than any fixed buffer would hold.
    const std::u16string longPath = u"/opt/" + std::u16string(300, u'x') + u"/host/program";
    SetAppPathOverride(longPath);
    EXPECT_EQ(GetAppPath(), u"/opt/" + std::u16string(300, u'x') + u"/host/");
    // The override would otherwise outlive this test and reach others in the same process.
    SetAppPathOverride(u"");
    EXPECT_EQ(GetAppPath().back(), u'/');
}

} // namespace
} // namespace morvex
