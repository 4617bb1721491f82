#include "varave/gp/file_url.h"

#include "varave/gp/stream.h"

#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV::GP;

class Buffer : public MemoryStream {
public:
    Buffer() { memoryStorage().open(kModeReadWrite, 16, 2.0f); }
    std::string bytes()
    {
        return std::string(reinterpret_cast<const char*>(memory_.data()), size_t(memory_.position()));
    }
};

class Reader : public MemoryStream {
public:
    explicit Reader(std::string bytes)
        : data_(std::move(bytes))
    {
        memoryStorage().openExternal(kModeRead, data_.data(), data_.size());
    }
    int64_t position() { return storage()->position(); }

private:
    std::string data_;
};

std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

std::string str(const std::string& text)
{
    return u32(uint32_t(text.size())) + text;
}

std::string record(uint32_t version, uint8_t style, uint8_t kind, const std::string& body)
{
    return u32(version) + char(style) + char(kind) + body;
}

TEST(FileUrl, PathsBecomeFileUrlsAsPathlibWritesThem)
{
    struct Case {
        const char* path;
        const char* url;
        const char* python; // the same URL from python's pathlib, or null
    };
    const Case cases[] = {
        { "D:\\a b.wav", "file:///D:/a%20b.wav", "pathlib').PureWindowsPath('D:/a b.wav').as_uri()" },
        { "/x/a.wav", "file:///x/a.wav", "pathlib').PurePosixPath('/x/a.wav').as_uri()" },
        { "\\\\srv\\shr\\a b.wav", "file://srv/shr/a%20b.wav",
            "pathlib').PureWindowsPath(r'\\\\srv\\shr\\a b.wav').as_uri()" },
        { "C:\\Mélodie #1 100%.wav", "file:///C:/M%C3%A9lodie%20%231%20100%25.wav",
            "pathlib').PureWindowsPath('C:/Mélodie #1 100%.wav').as_uri()" },
        { "/snd/kick?<1>.wav", "file:///snd/kick%3F%3C1%3E.wav",
            "pathlib').PurePosixPath('/snd/kick?<1>.wav').as_uri()" },
        { "D:\\lib\\", "file:///D:/lib/", nullptr },
        { "D:", "file:///D:", nullptr },
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases) {
        if (c.python)
            expressions.push_back(std::string("__import__('") + c.python + ".encode()");
    }
    const std::vector<std::string> oracle = zt::pythonBytes(expressions);
    size_t next = 0;
    for (const Case& c : cases) {
        std::string url;
        EXPECT_EQ(urlFromPath(c.path, url), UrlResult::kOk) << c.path;
        EXPECT_EQ(url, c.url);
        if (c.python) {
            EXPECT_EQ(url, oracle[next++]) << c.path;
        }
        std::string back;
        EXPECT_TRUE(pathFromUrl(url, back)) << url;
        EXPECT_EQ(back, c.path);
    }
    std::string url;
    EXPECT_EQ(urlFromPath("lib\\kick.wav", url), UrlResult::kUnchanged);
    EXPECT_EQ(url, "lib\\kick.wav");
    EXPECT_EQ(urlFromPath("http://host/a", url), UrlResult::kUnchanged);
    EXPECT_EQ(urlFromPath("", url), UrlResult::kFailed);
    EXPECT_EQ(urlFromPath("/" + std::string(3000, 'a'), url), UrlResult::kFailed);
    EXPECT_TRUE(url.empty());
}

TEST(FileUrl, UrlsBecomePaths)
{
    struct Case {
        const char* url;
        bool ok;
        const char* path;
    };
    const Case cases[] = {
        { "file://localhost/C:/a.wav", true, "C:\\a.wav" },
        { "FILE:///C|/a.wav", true, "C:\\a.wav" },
        { "file:D:/x/y.wav", true, "D:\\x\\y.wav" },
        { "file:/x/a.wav", true, "/x/a.wav" },
        { "file:///x/a%5Cb.wav", true, "/x/a\\b.wav" },
        { "file:///C:/a%2541.wav", true, "C:\\a%41.wav" }, // unescaped exactly once
        { "file:///C:/M%E9lodie.wav", true, "C:\\Mélodie.wav" }, // escaped Windows-1252
        { "file:///C:/M%C3%A9lodie.wav", true, "C:\\Mélodie.wav" },
        { "file://srv/shr/a.wav", true, "\\\\srv\\shr\\a.wav" },
        { "file:///C:/a%00.wav", false, "" },
        { "file:relative/a.wav", false, "" },
        { "http://host/a.wav", false, "" },
        { "C:\\a.wav", false, "" },
    };
    for (const Case& c : cases) {
        std::string path = "stale";
        EXPECT_EQ(pathFromUrl(c.url, path), c.ok) << c.url;
        EXPECT_EQ(path, c.ok ? c.path : "") << c.url;
    }
}

TEST(FileUrl, ProgramHelpers)
{
    std::string text = "C:\\M\xE9lodie\\a.wav";
    percentEncodeHighBytes(text);
    EXPECT_EQ(text, "C:/M%E9lodie/a.wav");
    text = "file:///C:/a.wav";
    EXPECT_TRUE(fixUpFileUrl(text));
    EXPECT_EQ(text, "file://localhost/C:/a.wav");
    text = "http://x/\xE9";
    fixUpFileUrl(text);
    EXPECT_EQ(text, "http://x/%E9");
    EXPECT_FALSE(assignPercentEncoded(text, "a\0b", 3));
    EXPECT_TRUE(assignPercentEncoded(text, "a\\\xFF", 3));
    EXPECT_EQ(text, "a/%FF");

    FileName empty;
    std::string out = "x";
    EXPECT_FALSE(fileUrlFromPathAnsi(out, empty));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(fileUrlFromPathAnsi(out, FileName("D:\\a b.wav")));
    EXPECT_EQ(out, "file://localhost/D:/a%20b.wav");
    EXPECT_EQ(fileUrlFromPath(FileName("/x/é.wav")), "file:///x/%C3%A9.wav");

    EXPECT_TRUE(escapeUrl(out, "file:///D:/a b%20c 100%.wav", false));
    EXPECT_EQ(out, "file://localhost/D:/a%20b%20c%20100%25.wav");
    // Unescaping first makes a text with escapes and without them alike.
    EXPECT_TRUE(escapeUrl(out, "file:///D:/a%20b c.wav", true));
    EXPECT_EQ(out, "file://localhost/D:/a%20b%20c.wav");
    EXPECT_FALSE(escapeUrl(out, "", false));

    EXPECT_EQ(fileNameFromFileUrl("C:\\a.wav").kind(), FileName::kNone);
    EXPECT_EQ(fileNameFromFileUrl("file://localhost/D:/lib/a%20b.wav").fullPath(), "D:\\lib\\a b.wav");
    FileName name("/keep.wav");
    EXPECT_FALSE(setPathFromFileUrl("nope", name));
    EXPECT_EQ(name.fullPath(), "/keep.wav");
    EXPECT_TRUE(setPathFromFileUrl("file:///D:/x.wav", name));
    EXPECT_EQ(name.fullPath(), "D:\\x.wav");
    const FileName folder = folderNameFromText("Samples/Drums");
    EXPECT_EQ(folder.kind(), FileName::kFolder);
    EXPECT_EQ(folder.fullPath(), "Samples\\Drums\\");

    FileUrl url;
    EXPECT_FALSE(url.setText("no url", false));
    EXPECT_TRUE(url.setText("file:///D:/a b.wav", false));
    EXPECT_EQ(url.fileName().fullPath(), "D:\\a b.wav");
    EXPECT_FALSE(url.setFileName(FileName("rel.wav")));
    EXPECT_TRUE(url.setFileName(FileName("/snd/a b.wav")));
    EXPECT_EQ(url.text(), "file:///snd/a%20b.wav");
    EXPECT_EQ(url.fileName().fullPath(), "/snd/a b.wav");
}

TEST(StoredFileName, VersionThreeRecordWithSubPath)
{
    Reader in(record(3, 1, 1, std::string("file:///D:/lib/set.zqx<inst/kick.wav") + '\0' + "rest"));
    FileName name;
    readFileName(name, in);
    EXPECT_EQ(name.fullPath(), "D:\\lib\\set.zqx");
    EXPECT_EQ(name.subPath(), "<inst/kick.wav");
    EXPECT_EQ(in.position(), int64_t(6 + 36 + 1));

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case empties[] = {
        { "plain path", record(3, 1, 1, std::string("D:\\lib\\a.wav") + '\0') },
        { "kind 0", record(3, 1, 0, std::string("file:///D:/a.wav") + '\0') },
        { "cut before the terminator", record(3, 1, 1, "file:///D:/a.wav") },
        { "old record of kind 0", record(1, 1, 0, "") },
    };
    for (const Case& c : empties) {
        Reader r(c.bytes);
        FileName n("/stale.wav");
        readFileName(n, r);
        EXPECT_EQ(n.kind(), FileName::kNone) << c.what;
        EXPECT_TRUE(n.subPath().empty()) << c.what;
    }

    // 4,095 bytes without terminator are taken (a URL too long for a path
    // here) and the rest stays.
    const std::string longUrl = "file:///x/" + std::string(4095 - 10, 'a');
    Reader r(record(3, 1, 1, longUrl + "bc" + '\0'));
    FileName n("/stale.wav");
    readFileName(n, r);
    EXPECT_EQ(n.kind(), FileName::kNone);
    EXPECT_EQ(r.position(), int64_t(6 + 4095));
}

TEST(StoredFileName, WrittenNamesStartWithTheirHeadAndReadBack)
{
    const char* paths[] = { "D:\\lib\\set.zqx<inst/kick.wav", "/home/u/Sounds/Mélodie #2.wav",
        "/snd/set.zqx<a/b c.wav", "D:\\lib\\", "\\\\srv\\shr\\a.wav", "E:" };
    for (const char* path : paths) {
        const FileName name(path);
        Buffer out;
        writeFileName(name, out);
        const std::string bytes = out.bytes();
        ASSERT_GE(bytes.size(), 7u);
        EXPECT_EQ(zt::toHex(bytes.substr(0, 6)), "0300000001" + zt::toHex(std::string(1, char(name.kind()))));
        EXPECT_EQ(bytes.back(), '\0');
        Reader in(bytes);
        FileName back;
        readFileName(back, in);
        EXPECT_EQ(back.fullPath(), name.fullPath()) << path;
        EXPECT_EQ(back.subPath(), name.subPath()) << path;
        EXPECT_EQ(back.kind(), name.kind()) << path;
        EXPECT_EQ(in.position(), int64_t(bytes.size()));
    }
    // A name with no URL form keeps its head and the terminator only.
    Buffer out;
    writeFileName(FileName("relative.wav"), out);
    EXPECT_EQ(zt::toHex(out.bytes()), "03000000010100");
    Buffer none;
    writeFileName(FileName(), none);
    EXPECT_EQ(zt::toHex(none.bytes()), "03000000010000");
}

TEST(StoredFileName, OldRecords)
{
    // Style 3 in version 1 is a Mac name: colons separate, rooted on the
    // system drive, a name without extension ends with a dot.
    Reader mac(record(1, 3, 1, str("Mac HD") + str("Samples:Drums:") + str("Kick") + str("")));
    FileName name;
    readFileName(name, mac);
    EXPECT_EQ(name.fullPath(), "C:\\Samples\\Drums\\Kick.");
    EXPECT_EQ(name.getBaseName(), "Kick");

    // Windows style, ANSI code page.
    Reader windows(record(2, 1, 1, str("E:") + str("\\M\xFCll\\") + str("take") + str(".wav")));
    readFileName(name, windows);
    EXPECT_EQ(name.fullPath(), "E:\\Müll\\take.wav");

    // POSIX style in version 2: slashes become separators.
    Reader posix(record(2, 3, 2, str("/") + str("a/b/")));
    readFileName(name, posix);
    EXPECT_EQ(name.fullPath(), "C:\\a\\b\\");
    EXPECT_EQ(name.kind(), FileName::kFolder);

    Reader root(record(0, 1, 3, str("F:")));
    readFileName(name, root);
    EXPECT_EQ(name.kind(), FileName::kVolumeRoot);
    EXPECT_EQ(name.fullPath(), "F:");
}

} // namespace
