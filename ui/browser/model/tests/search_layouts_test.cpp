// The stored search layouts' blob: the built-in layouts, a blob python3
// writes byte by byte in the stored layout (format versions 1 and 2), the
// round trip through the writer, and the damaged values that must give the
// defaults without anything being allocated for their counts.
#include "ui/browser/model/search_layouts.h"

#include "testsupport/test_support.h"

#include "varave/gp/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace search_layouts_test {

using namespace BRWS;

// The parts in which the default layouts differ from one another. What is the same in every
// default is checked field by field in expectDefaults.
struct Column {
    std::string name;
    int32_t kind;
    uint32_t shownLevels;
};

// Copies the fields out of the settings, which a layout holds by pointer, so that layouts compare
// by value and not by address. Order counts: the same columns in another order are not equal.
std::vector<Column> columnsOf(const SearchLayout& layout)
{
    std::vector<Column> out;
    for (const auto& setting : layout)
        out.push_back({setting->identity.name, setting->identity.kind, setting->shownLevels});
    return out;
}

bool operator==(const Column& a, const Column& b)
{
    return a.name == b.name && a.kind == b.kind && a.shownLevels == b.shownLevels;
}

// GoogleTest finds this by argument-dependent lookup and prints a Column with it when a comparison
// fails. std::hex applies to both numbers, so a kind reads like the constants in the Python
// script: Category/74726565/2.
void PrintTo(const Column& c, std::ostream* out) { *out << c.name << "/" << std::hex << c.kind << "/" << c.shownLevels; }

// Index 2 has two columns, the other layouts three. The tests call it after a load that returned
// false, so it also proves that such a load fills the layouts and does not leave them empty.
void expectDefaults(const SearchLayouts& layouts)
{
    const std::vector<Column> threeColumns = {
        {"Type", kTreeContainerKind, 2}, {"Bank", kPropertyContainerKind, 1}, {"Timbre", kSetContainerKind, 1}};
    const std::vector<Column> presets = {{"Category", kTreeContainerKind, 2}, {"Bank", kPropertyContainerKind, 1}};
    for (int32_t index = 0; index < kSearchLayoutCount; ++index) {
        EXPECT_EQ(columnsOf(layouts[std::size_t(index)]), index == 2 ? presets : threeColumns) << index;
        for (const auto& setting : layouts[std::size_t(index)]) {
            EXPECT_EQ(setting->identity.user, 0);
            EXPECT_EQ(setting->identity.info, 0);
            EXPECT_EQ(setting->combineOperator, 0);
            // A version 1 record reads as -1 too, since it has no select mode to read.
            EXPECT_EQ(setting->selectMode, -1);
            EXPECT_EQ(setting->cascade, 1);
        }
    }
}

// python3 writes a blob as the stored layout has it: the format version,
// then per layout the record count and the records, each with the given
// record version (select mode only from version 2).
std::vector<uint8_t> pythonBlob(int formatVersion, int recordVersion)
{
    zt::TempDir dir;
    const std::string script = R"(import struct, sys
fmt, rec, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def wide(text):
    units = text.encode('utf-16-le')
    return struct.pack('<I', len(units) // 2) + units
def record(name, kind, user, levels, op, cascade, select):
    b = struct.pack('<I', rec) + wide(name) + struct.pack('<iBIii', kind, user, levels, op, cascade)
    if rec >= 2:
        b += struct.pack('<i', select)
    return b
kinds = {'tree': 0x74726565, 'prpv': 0x70727076, ' set': 0x20736574}
blob = struct.pack('<I', fmt)
layouts = [
    [('Type', 'tree', 0, 2, 1, 1, 2), ('SoundPack', ' set', 0, 1, 2, 0, 1)],
    [],
    [('Gr\u00fcn', ' set', 1, 1, 2, 1, 2)],
    [('SoundPack', 'prpv', 0, 1, 0, 1, 1)],
]
for layout in layouts:
    blob += struct.pack('<I', len(layout))
    for (name, kind, user, levels, op, cascade, select) in layout:
        blob += record(name, kinds[kind], user, levels, op, cascade, select)
open(out, 'wb').write(blob)
)";
    zt::writeFile(dir / "blob.py", script);
    const zt::CommandResult run = zt::runCommand("python3 '" + (dir / "blob.py").string() + "' "
                                                 + std::to_string(formatVersion) + " " + std::to_string(recordVersion)
                                                 + " '" + (dir / "blob.bin").string() + "'");
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(run.exitCode, 0) << run.transcript();
    return zt::readFile(dir / "blob.bin");
}

// The form in which loadSearchLayouts takes the blob. The size passed beside it counts the decoded
// bytes, not these characters.
std::string stored(const std::vector<uint8_t>& blob) { return QV::GP::base64Encode(blob); }

TEST(SearchLayouts, NothingStoredGivesTheBuiltInLayouts)
{
    SearchLayouts layouts;
    EXPECT_FALSE(loadSearchLayouts(nullptr, nullptr, layouts));
    expectDefaults(layouts);
    EXPECT_EQ(searchSettingsSizeName(), "BrowserSearchSettingsSize");
    EXPECT_EQ(searchSettingsDataName(), "BrowserSearchSettingsData");
}

TEST(SearchLayouts, APythonBlobReadsByItsFormatVersion)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 writes the blob";
    struct Case {
        int format;
        int record;
        const char* soundPack; // what the record "SoundPack" reads as
        int32_t firstSelectMode;
    };
    // The two versions act independently, hence all four pairs: the format version decides how the
    // name SoundPack reads, the record version whether a select mode follows. So {1, 2} gives
    // Soundpack with select mode 2, and {2, 1} gives SoundPack with -1.
    for (const Case& c : {Case{1, 1, "Soundpack", -1}, Case{1, 2, "Soundpack", 2}, Case{2, 1, "SoundPack", -1},
                          Case{2, 2, "SoundPack", 2}}) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", records " + std::to_string(c.record));
        const std::vector<uint8_t> blob = pythonBlob(c.format, c.record);
        const int32_t size = int32_t(blob.size());
        const std::string text = stored(blob);
        SearchLayouts layouts;
        ASSERT_TRUE(loadSearchLayouts(&size, &text, layouts));
        // ASSERT on the sizes, because the lines below index into these layouts and would read
        // past the end of a shorter one.
        ASSERT_EQ(layouts[0].size(), 2u);
        EXPECT_TRUE(layouts[1].empty());
        ASSERT_EQ(layouts[2].size(), 1u);
        ASSERT_EQ(layouts[3].size(), 1u);
        const ColumnSetting& type = *layouts[0][0];
        EXPECT_EQ(type.identity, AttributesContainerIdentifier("Type", kTreeContainerKind, 0, 0));
        EXPECT_EQ(type.shownLevels, 2u);
        EXPECT_EQ(type.combineOperator, 1);
        EXPECT_EQ(type.cascade, 1);
        EXPECT_EQ(type.selectMode, c.firstSelectMode);
        EXPECT_EQ(layouts[0][1]->identity, AttributesContainerIdentifier(c.soundPack, kSetContainerKind, 0, 0))
            << "kind and flags stay";
        EXPECT_EQ(layouts[0][1]->cascade, 0);
        // The script wrote this letter as one UTF-16 unit and the name holds it as two UTF-8
        // bytes, so the reader converts. The n can follow \xbc directly: it is no hex digit and
        // ends the escape.
        EXPECT_EQ(layouts[2][0]->identity, AttributesContainerIdentifier("Gr\xc3\xbcn", kSetContainerKind, 1, 0));
        EXPECT_EQ(layouts[3][0]->identity.name, c.soundPack) << "a property container of that name too";
        for (const SearchLayout& layout : layouts)
            for (const auto& setting : layout) {
                EXPECT_EQ(setting->containerId, 0);
                EXPECT_EQ(setting->used, 0);
            }
    }
}

TEST(SearchLayouts, WrittenLayoutsReadBackEqual)
{
    SearchLayouts layouts;
    setDefaultLayouts(layouts);
    // Operator, cascade and select mode get values other than the defaults' 0, 1 and -1, so a
    // field lost on the way shows. The info flag, container id and used flag are set so that the
    // read can be seen to drop them.
    auto user = std::make_unique<ColumnSetting>(AttributesContainerIdentifier("Mood", kSetContainerKind, 1, 1));
    user->shownLevels = 1;
    user->combineOperator = 1;
    user->cascade = 0;
    user->selectMode = 2;
    user->containerId = 57;
    user->used = 1;
    layouts[1].push_back(std::move(user));
    // Leaves a layout without records, so that a count of 0 makes the round trip too.
    layouts[3].clear();
    const std::vector<uint8_t> blob = writeSearchLayouts(layouts);
    EXPECT_EQ(zt::le32(blob, 0), 2u) << "the format version written";
    EXPECT_EQ(zt::le32(blob, 4), 3u) << "layout 0's record count";
    EXPECT_EQ(zt::le32(blob, 8), 2u) << "its first record's version";

    SearchLayouts back;
    ASSERT_TRUE(readSearchLayouts(blob.data(), blob.size(), back));
    for (int32_t index = 0; index < kSearchLayoutCount; ++index) {
        const SearchLayout& a = layouts[std::size_t(index)];
        const SearchLayout& b = back[std::size_t(index)];
        ASSERT_EQ(a.size(), b.size()) << index;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i]->identity.name, a[i]->identity.name);
            EXPECT_EQ(b[i]->identity.kind, a[i]->identity.kind);
            EXPECT_EQ(b[i]->identity.user, a[i]->identity.user);
            EXPECT_EQ(b[i]->identity.info, 0) << "the info flag is not stored";
            EXPECT_EQ(b[i]->shownLevels, a[i]->shownLevels);
            EXPECT_EQ(b[i]->combineOperator, a[i]->combineOperator);
            EXPECT_EQ(b[i]->cascade, a[i]->cascade);
            EXPECT_EQ(b[i]->selectMode, a[i]->selectMode);
            EXPECT_EQ(b[i]->containerId, 0) << "nor the container id";
            EXPECT_EQ(b[i]->used, 0) << "nor the used flag";
        }
    }
}

TEST(SearchLayouts, DamagedValuesGiveTheDefaults)
{
    SearchLayouts layouts;
    setDefaultLayouts(layouts);
    // A fourth column sets the stored layout apart from the defaults, so the good load near the
    // end, with 4 columns, cannot be mistaken for a fallback to 3.
    layouts[0].push_back(std::make_unique<ColumnSetting>(AttributesContainerIdentifier("Mood", kSetContainerKind, 1, 0)));
    const std::vector<uint8_t> blob = writeSearchLayouts(layouts);
    const int32_t size = int32_t(blob.size());
    const std::string text = stored(blob);

    std::vector<uint8_t> version3 = blob;
    // Numbers are little-endian, so changing the lowest byte alone turns version 2 into 3. Byte 8
    // does the same for the first record, after 4 bytes of format version and 4 of record count.
    version3[0] = 3;
    std::vector<uint8_t> recordVersion3 = blob;
    recordVersion3[8] = 3;
    // Layout 0's record count made as large as a count can be: no record
    // list that size may be made for it.
    std::vector<uint8_t> hugeCount = blob;
    hugeCount[4] = hugeCount[5] = hugeCount[6] = hugeCount[7] = 0xff;
    // Takes 3 of the 4 bytes of the last record's select mode. Its case passes the shortened
    // length as the size, so size and bytes agree and it is the record that fails to read.
    const std::vector<uint8_t> cut(blob.begin(), blob.end() - 3);
    const std::vector<uint8_t> tooLarge((1 << 20) + 3, 0);

    struct Case {
        const char* what;
        int32_t size;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a blob cut short", int32_t(cut.size()), stored(cut)},
        {"a size above the decoded bytes", size + 1, text},
        {"a size below them", size - 1, text},
        {"a negative size", -1, text},
        {"a size above 1 MiB", int32_t(tooLarge.size()), stored(tooLarge)},
        {"format version 3", size, stored(version3)},
        {"record version 3", size, stored(recordVersion3)},
        {"a record count the bytes cannot hold", size, stored(hugeCount)},
        {"a text that is no Base64", 8, "AAAA*AAA"},
        {"an empty blob", 0, ""},
    };
    for (const Case& c : cases) {
        SearchLayouts read;
        EXPECT_FALSE(loadSearchLayouts(&c.size, &c.text, read)) << c.what;
        expectDefaults(read);
    }
    SearchLayouts missingData;
    EXPECT_FALSE(loadSearchLayouts(&size, nullptr, missingData));
    expectDefaults(missingData);

    SearchLayouts whole;
    EXPECT_TRUE(loadSearchLayouts(&size, &text, whole)) << "the undamaged values";
    EXPECT_EQ(whole[0].size(), 4u);

    // A record that does not read empties what was read before it.
    SearchLayouts partial;
    // The reader and the loader differ on failure: readSearchLayouts leaves every layout empty,
    // while loadSearchLayouts turned the same cut blob into the defaults above. Only the last
    // record, in layout 3, is damaged, so the layouts before it had already been read.
    EXPECT_FALSE(readSearchLayouts(cut.data(), cut.size(), partial));
    for (const SearchLayout& layout : partial)
        EXPECT_TRUE(layout.empty());
}

TEST(SearchLayouts, AResetSettingForgetsItsContainerAndTicks)
{
    ColumnSetting setting(AttributesContainerIdentifier("Timbre", kSetContainerKind, 1, 1));
    // Two numbers take the stream to position 8, so position 0 after the reset is a real change.
    setting.ticks().writeUInt32(1);
    setting.ticks().writeUInt32(1);
    setting.reset();
    EXPECT_EQ(setting.identity, AttributesContainerIdentifier("", kSetContainerKind, 0, 0));
    EXPECT_EQ(setting.ticks().memoryStorage().position(), 0);
    // A stream that was only rewound would give the 1 written first.
    EXPECT_EQ(setting.ticks().readUInt32(), 0u) << "the old ticks are gone";

    ColumnSetting empty;
    empty.ticks().writeUInt32(7);
    empty.reset();
    EXPECT_EQ(empty.ticks().memoryStorage().position(), 4) << "a setting without container is left alone";
}

} // namespace search_layouts_test
