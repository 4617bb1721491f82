#include "varave/gp/localisation.h"

#include "varave/gp/message_box.h"
#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using QV::GP::Catalogue;

const std::string kPo = (zt::testDataDir() / "catalogue.po").string();

std::vector<uint8_t> compile(const zt::TempDir& dir, const std::string& po, const std::string& options) {
    const auto mo = dir / "out.mo";
    const auto r = zt::runCommand("msgfmt " + options + " -o '" + mo.string() + "' '" + po + "'");
    EXPECT_EQ(r.exitCode, 0);
    return zt::readFile(mo);
}

std::span<const std::byte> byteSpanOf(const std::vector<uint8_t>& v) { return std::as_bytes(std::span(v)); }

// Parses the bytes as the catalogue loader does: a stream over a resource view.
bool parseInto(Catalogue& c, const std::vector<uint8_t>& mo) {
    QV::GP::ResourceStorage storage;
    EXPECT_TRUE(storage.openMemory(mo.empty() ? "" : static_cast<const void*>(mo.data()), mo.size()));
    QV::GP::Stream stream(&storage);
    return QV::GP::parseCatalogue(c, stream);
}

Catalogue parse(const std::vector<uint8_t>& mo, bool* ok = nullptr) {
    Catalogue c;
    const bool result = parseInto(c, mo);
    if (ok != nullptr)
        *ok = result;
    return c;
}

// A process-private module of resources that tests point the catalogue source at.
struct ModuleFixture {
    platform::ResourceModule module{"fixture"};
    std::vector<std::vector<uint8_t>> keep;
    void add(const char* name, std::vector<uint8_t> bytes) {
        keep.push_back(std::move(bytes));
        module.add("LOCA", name, byteSpanOf(keep.back()));
    }
};

TEST(Catalogue, BothByteOrdersParseToWhatPythonGettextReads) {
    ASSERT_TRUE(zt::haveProgram("msgfmt") && zt::haveProgram("python3"));
    zt::TempDir dir;
    const auto little = compile(dir, kPo, "--endianness=little");
    ASSERT_GE(little.size(), 4u);
    EXPECT_EQ(little[0], 0xDE); // stored 0x950412DE, little-endian
    const auto mo = dir / "out.mo";
    const std::string script =
        "import gettext,sys\n"
        "t=gettext.GNUTranslations(open(sys.argv[1],'rb'))\n"
        "out=[]\n"
        "for k,v in t._catalog.items():\n"
        "  if isinstance(k,tuple):\n"
        "    if k[1]!=0: continue\n"
        "    k=k[0]\n"
        "  if k=='': continue\n"
        "  out.append(k.encode().hex()+' '+v.encode().hex())\n"
        "print('\\n'.join(sorted(out)))\n";
    zt::writeFile(dir / "read.py", script);
    const auto python = zt::runCommand("python3 '" + (dir / "read.py").string() + "' '" + mo.string() + "'");
    ASSERT_EQ(python.exitCode, 0);

    bool ok = false;
    const Catalogue fromLittle = parse(little, &ok);
    EXPECT_TRUE(ok);
    std::vector<std::string> ours;
    for (const auto& [k, v] : fromLittle)
        ours.push_back(zt::toHex(k) + " " + zt::toHex(v));
    std::sort(ours.begin(), ours.end());
    std::string joined;
    for (const auto& line : ours)
        joined += (joined.empty() ? "" : "\n") + line;
    EXPECT_EQ(joined + "\n", python.output);

    // The header is skipped and plural entries keep their singular and first form.
    EXPECT_EQ(fromLittle.count(""), 0u);
    EXPECT_EQ(fromLittle.at("%1% file"), "%1% Datei");
    EXPECT_EQ(fromLittle.at("Open"), "Öffnen");

    const auto big = compile(dir, kPo, "--endianness=big");
    ASSERT_EQ(big[0], 0x95); // 95 04 12 DE: every field byte-swapped
    EXPECT_EQ(parse(big), fromLittle);

    // A catalogue that starts inside a storage: offsets count from its start,
    // and the caller's byte order survives.
    std::vector<uint8_t> embedded = {'a', 'b', 'c'};
    embedded.insert(embedded.end(), big.begin(), big.end());
    QV::GP::ResourceStorage storage;
    ASSERT_TRUE(storage.openMemory(embedded.data(), embedded.size()));
    storage.seek(int64_t{3}, QV::GP::kSeekStart);
    QV::GP::Stream stream(&storage);
    Catalogue fromEmbedded;
    EXPECT_TRUE(QV::GP::parseCatalogue(fromEmbedded, stream));
    EXPECT_EQ(fromEmbedded, fromLittle);
    EXPECT_EQ(stream.byteOrder(), QV::GP::Stream::kLittleEndian);
}

TEST(Catalogue, DamagedFilesKeepWhatWasReadAndNeverReadOutside) {
    zt::TempDir dir;
    const auto good = compile(dir, kPo, "");
    const Catalogue full = parse(good);
    ASSERT_EQ(full.size(), 4u);

    // Every truncation stops cleanly with a subset of the full catalogue (the
    // last byte is the zero after the last string, which no entry counts).
    for (std::size_t n = 0; n + 1 < good.size(); ++n) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        bool ok = true;
        const Catalogue c = parse(cut, &ok);
        EXPECT_FALSE(ok) << n;
        for (const auto& [k, v] : c)
            EXPECT_EQ(full.at(k), v) << n;
    }

    auto patched = [&](std::size_t at, uint32_t value) {
        auto copy = good;
        std::memcpy(copy.data() + at, &value, 4);
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"wrong magic", patched(0, 0x12345678)},
        {"revision 1", patched(4, 1)},
        {"huge count", patched(8, 0xFFFFFFFF)},
        {"source table outside", patched(12, 0xFFFFFFF0)},
        {"translation table outside", patched(16, 0x7FFFFFF0)},
    };
    for (const Case& c : cases) {
        Catalogue cat{{"kept", "as is"}};
        EXPECT_FALSE(parseInto(cat, c.bytes)) << c.what;
        EXPECT_EQ(cat.at("kept"), "as is") << c.what;
    }
    EXPECT_EQ(parse(cases[0].bytes).size(), 0u);
    EXPECT_EQ(parse(cases[1].bytes).size(), 0u);
    // Entries before the damage are kept.
    const Catalogue counted = parse(cases[2].bytes);
    for (const auto& [k, v] : full)
        EXPECT_EQ(counted.at(k), v);
}

TEST(TranslationTable, TranslatesFallsBackAndKeepsValidUtf8) {
    QV::GP::TranslationTable table("application",
                                   Catalogue{{"Save", "Save As..."}, {"Broken", std::string("ab\xC3(c\xE2\x82", 7)}});
    static const char save[] = "Save";
    static const char other[] = "Nothing here";
    const std::string& first = table.translate(save);
    EXPECT_EQ(first, "Save As...");
    EXPECT_EQ(&table.translate(save), &first); // cached: the same string every time
    EXPECT_EQ(table.translate(other), "Nothing here");
    EXPECT_EQ(table.translate(std::string("Save")), "Save As...");
    EXPECT_EQ(table.translate(std::string("Broken")), "ab(c");
    EXPECT_EQ(table.translate(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(QV::GP::lookupText(table.catalogue(), "Nothing"), "Nothing");
}

TEST(Catalogue, LanguageNamesListOnlyLanguagesWithCatalogues) {
    ModuleFixture fx;
    zt::TempDir dir;
    fx.add("LanguageNames", compile(dir, (zt::sourceDir() / "sources/libs/varave/gp/catalogues/LanguageNames.po").string(), ""));
    fx.add("APPLICATION_DEU", compile(dir, kPo, ""));
    fx.add("HELP_TAGS_DEU", compile(dir, kPo, ""));
    fx.add("APPLICATION_FRA", compile(dir, kPo, ""));
    fx.add("Application_XYZ", compile(dir, kPo, ""));
    QV::GP::setCatalogueSource({[&] { return &fx.module; }, nullptr});
    std::map<std::string, std::string> names;
    QV::GP::getLanguageNames(names);
    QV::GP::setCatalogueSource({});
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"DEU", "Deutsch"}, {"FRA", "Français"}, {"XYZ", "XYZ"}}));

    // The catalogues compiled into this binary: English and the names themselves.
    names.clear();
    QV::GP::getLanguageNames(names);
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"ENG", "English"}}));
}

// The global tables are built once per process, so each language runs in a child.
TEST(TranslationTables, BuiltOnceFromTheLanguageAtFirstUse) {
    struct Case {
        const char* language;
        const char* save;
        bool empty;
    };
    for (const Case c : {Case{"ENG", "Save As...", false}, Case{"ITA", "Save", true}, Case{nullptr, "Save", true},
                         Case{"\1", "Save", true}}) {
        EXPECT_EXIT(
            {
                static const char* language = c.language;
                QV::GP::setCatalogueSource({nullptr, [] { return language; }});
                static const char save[] = "Save";
                const bool right = QV::GP::getLocalizationTable().translate(save) == c.save &&
                                   QV::GP::getLocalizationTable().catalogue().empty() == c.empty &&
                                   QV::GP::getLibraryTexts().catalogue().empty() &&
                                   QV::GP::getResourceTexts().translate(std::string("Save")) == "Save";
                std::exit(right ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.language ? c.language : "no language");
    }
}

TEST(TranslatedFormat, FormatsTheTranslationAndFallsBackOnceOnBadArguments) {
    EXPECT_EXIT(
        {
            QV::GP::setCatalogueSource({nullptr, [] { return "ENG"; }});
            static const char text[] = "%1% of %2%";
            const std::string formatted = (QV::GP::translatedFormat(text) % 3 % 7).str();
            int boxes = 0;
            QV::GP::setMessageBoxReplacement([&](std::string_view t, int, int, int, const char*) {
                boxes += t.find("Internationalization exception:\n") == 0 && t.find("( '%1% of %2%' )") != t.npos;
                return 0;
            });
            std::string fallback;
            for (int i = 0; i < 2; ++i) {
                try {
                    (void)(QV::GP::translatedFormat(text) % 1 % 2 % 3).str();
                } catch (const std::exception& e) {
                    fallback = QV::GP::formatErrorFallback(e, text);
                }
            }
            std::exit(formatted == "3 of 7" && boxes == 1 && fallback == text ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
