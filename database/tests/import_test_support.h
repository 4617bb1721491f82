#pragma once
// Sound-info documents for the import tests: dumps as XML text, sound packs
// written by python3 with struct and zlib from the compressed document
// layout, and a resolver that knows the root "lib" (the test's library
// folder) beside complete file URLs.

#include "definitions_test_support.h"

#include "database/sound_info_import.h"
#include "varave/gp/file_url.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace dbtest {

inline std::string soundInfo(const std::string& name, const std::string& more = {})
{
    return "<soundinfo version=\"400\"><properties><name>" + name + "</name></properties>" + more + "</soundinfo>";
}

inline std::string attributes(const std::vector<std::string>& values)
{
    std::string text = "<attributes>";
    for (const std::string& value : values)
        text += "<attribute><value>" + value + "</value></attribute>";
    return text + "</attributes>";
}

inline std::string dump(const std::string& body, const std::string& version = "110",
                        const std::string& root = "soundinfos")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " version=\"" + version + "\">" + body + "</"
        + root + ">\n";
}

// Writes a sound pack: the root chunk "vsp " with its 32-bit value, then an
// "info" chunk per text, each one zlib stream behind a 24-byte chunk header,
// after the 60-byte document header.
inline void writeSoundPack(const std::filesystem::path& path, const std::vector<std::string>& infoTexts,
                           uint32_t value = 7, const std::string& documentType = "#QV#Vesk#SoundPack#")
{
    zt::TempDir work;
    std::string list;
    for (const std::string& text : infoTexts)
        list += zt::toHex(text) + "\n";
    zt::writeFile(work / "chunks.txt", list);
    const zt::CommandResult result = zt::runCommand(
        "python3 - '" + path.string() + "' '" + (work / "chunks.txt").string() + "' " + std::to_string(value) + " '"
        + documentType + "' <<'EOF'\n"
        "import sys, struct, zlib\n"
        "cc = lambda s: struct.unpack('>I', s.encode('latin1'))[0]\n"
        "def chunk(kind, data):\n"
        "    z = zlib.compress(data)\n"
        "    return struct.pack('<6I', cc('data'), 2, cc(kind), cc('zlib'), len(z), len(data)) + z\n"
        "out = struct.pack('<II', cc('-qv-'), 2) + b'#QV#CS#Document#'\n"
        "out += sys.argv[4].encode().ljust(32, b'\\0') + struct.pack('<I', 325)\n"
        "out += chunk('vsp ', struct.pack('<I', int(sys.argv[3])))\n"
        "for line in open(sys.argv[2]).read().split():\n"
        "    out += chunk('info', bytes.fromhex(line))\n"
        "open(sys.argv[1], 'wb').write(out)\n"
        "EOF");
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

class ImportTest : public DefinitionsTest {
public:
    void SetUp() override
    {
        DefinitionsTest::SetUp();
        std::filesystem::create_directories(library());
        start();
        QV::DB::installLocationHooks({}, resolver());
        url = db().keyForPath("URL");
    }
    void TearDown() override
    {
        QV::DB::installLocationHooks({}, {});
        DefinitionsTest::TearDown();
    }

    std::filesystem::path library() const { return dir / "lib"; }
    // Knows complete file URLs and the roots "lib" and "factory".
    QV::DB::LocationResolver resolver() const
    {
        const std::string lib = QV::GP::fileUrlFromPath(QV::GP::FileName(library().string() + "/"));
        const std::string fac = QV::GP::fileUrlFromPath(QV::GP::FileName(factory().string() + "/"));
        return [lib, fac](const std::string& root, const std::string& text, QV::GP::FileName& out) {
            if (root.empty())
                out = QV::GP::fileNameFromFileUrl(text);
            else if (root == "lib" || root == "factory")
                out = QV::GP::fileNameFromFileUrl((root == "lib" ? lib : fac) + text);
            else
                return false;
            return !out.isNone();
        };
    }
    // The item of a sound in the library folder; -1 when the store has none.
    int32_t item(const std::string& leaf)
    {
        const int32_t entry = db().findValueEntry(url, QV::DB::PropertyValue((library() / leaf).string()));
        return entry < 0 ? -1 : db().itemForEntry(entry);
    }
    QV::DB::PropertyValue value(int32_t item, const std::string& key)
    {
        const int32_t entry = db().itemEntryForKey(item, db().keyForPath(key));
        return entry < 0 ? QV::DB::PropertyValue() : db().entryValue(entry);
    }
    std::string text(int32_t item, const std::string& key) { return value(item, key).text(); }
    bool importText(const std::string& leaf, const std::string& text)
    {
        const std::filesystem::path file = dir / leaf;
        zt::writeFile(file, text);
        return QV::DB::importSoundInfoFile(QV::GP::FileName(file.string()));
    }

    int32_t url = -1;
};

} // namespace dbtest
