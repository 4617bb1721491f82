// Copies gathered into one folder keep different sources of one name apart.

#include "engine/patchio/copy_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Parsing as POSIX on every platform keeps the expected strings the same. A trailing slash, as in
// "/out/", makes the path a folder; without it the last part is a file name.
BPath posixCopyNames(const char* text)
{
    BPath p;
    p.setText(text, BPath::kPosix);
    return p;
}

TEST(CopyNames, NumbersTheNameWhileTheCandidateIsTaken)
{
    struct Case {
        const char* source;
        std::set<std::string> taken;
        const char* want;
    };
    // The number goes before the last dot, and a leading dot does not start an extension. Counting
    // takes the first gap: with the plain name, 1 and 3 taken, the result is 2.
    const Case cases[] = {
        { "/lib/Drums/kick.wav", {}, "/out/kick.wav" },
        { "/other/Drums/kick.wav", { "/out/kick.wav" }, "/out/kick 1.wav" },
        { "/x/kick.wav", { "/out/kick.wav", "/out/kick 1.wav", "/out/kick 3.wav" }, "/out/kick 2.wav" },
        { "/x/loop.take.aif", { "/out/loop.take.aif" }, "/out/loop.take 1.aif" },
        { "/x/noext", { "/out/noext" }, "/out/noext 1" },
        { "/x/.hidden", { "/out/.hidden" }, "/out/.hidden 1" },
        // The taken test sees whole paths: a name used in another folder
        // does not count.
        { "/x/kick.wav", { "/elsewhere/kick.wav" }, "/out/kick.wav" },
    };
    for (const Case& c : cases) {
        // The callback gets a whole candidate path and answers true while that path is in use.
        const BPath got = distinctCopyPath(posixCopyNames("/out/"), posixCopyNames(c.source), [&](const BPath& candidate) {
            return c.taken.count(candidate.toText(false, BPath::kPosix)) != 0;
        });
        EXPECT_EQ(got.toText(false, BPath::kPosix), c.want) << c.source;
        EXPECT_TRUE(got.isFile()) << c.source;
    }
}

TEST(CopyNames, SourceWithoutFileNameGivesEmptyPath)
{
    // The taken test may be null; the source has no file name here, so there is no candidate to
    // ask about.
    EXPECT_TRUE(distinctCopyPath(posixCopyNames("/out/"), posixCopyNames("/lib/folder/"), nullptr).isEmpty());
    EXPECT_TRUE(distinctCopyPath(posixCopyNames("/out/"), BPath(), nullptr).isEmpty());
    // No folder: the bare name.
    EXPECT_EQ(distinctCopyPath(BPath(), posixCopyNames("/lib/x.wav"), nullptr).toText(false, BPath::kPosix), "x.wav");
}

} // namespace
