// Clipboard formats, their blocks, the data object and the headless
// clipboard.
#include "window_test_support.h"

#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"

#include "platform/window/clipboard.h"
#include "python_oracle.h"
#include "test_support.h"

#include <filesystem>

namespace uia_test {
namespace {

using QV::UIA::FileListClipBoardFormat;
using QV::UIA::TextClipBoardFormat;
using QV::UIA::DETAIL::DirectDataObject;

// Copies the block by its size and not up to a NUL, so the terminators take part in the
// comparisons.
std::string blockBytes(pw::HGlobal block)
{
    return std::string(reinterpret_cast<const char*>(pw::globalLock(block)), pw::globalSize(block));
}

// Makes a block with exactly these bytes, adding no terminator, which lets the tests build cut and
// unterminated data. The caller frees it.
pw::HGlobal blockOf(const std::string& bytes)
{
    pw::HGlobal block = pw::globalAlloc(bytes.size(), false);
    std::copy(bytes.begin(), bytes.end(), pw::globalLock(block));
    return block;
}

// An object that only counts the references it is given back.
class CountingUnknown final : public pw::Unknown {
public:
    pw::HRESULT queryInterface(pw::InterfaceId, void** out) override
    {
        addRef();
        *out = this;
        return pw::S_OK;
    }
    uint32_t addRef() override { return ++references; }
    uint32_t release() override { return --references; }
    uint32_t references = 1;
};

TEST(ClipboardFormatTest, TextBlocks)
{
    TextClipBoardFormat text;
    text.setText("abc");
    pw::HGlobal block = text.write();
    // Three little-endian 16-bit units and a NUL unit, 8 bytes in all.
    EXPECT_EQ(zt::toHex(blockBytes(block)), "6100620063000000");
    pw::globalFree(block);

    // Against python's UTF-16: a character outside the BMP and one with a
    // diacritic.
    text.setText("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E");
    block = text.write();
    // The last character lies outside the BMP and takes two units, so the nine characters make
    // ten; with the NUL the block has 22 bytes.
    EXPECT_EQ(blockBytes(block), zt::pythonBytes("'h\\u00e9llo \\u20ac \\U0001d11e\\0'.encode('utf-16-le')"));
    TextClipBoardFormat back;
    ASSERT_TRUE(back.read(block));
    EXPECT_EQ(back.getText(), "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E");
    pw::globalFree(block);

    // Without a NUL the units of the block are taken; an odd byte is left.
    const std::pair<std::string, std::u16string> cases[] = {
        {std::string("a\0b\0", 4), u"ab"},
        {std::string("a\0b\0c", 5), u"ab"},
        {std::string("a\0\0\0b\0", 6), u"a"},
        {std::string(), u""},
    };
    // The five-byte block holds two units and a left-over byte. The six-byte one ends at its NUL
    // unit although a "b" follows. The empty block is a successful read of an empty text, unlike
    // the null handle below.
    for (const auto& [bytes, expected] : cases) {
        block = blockOf(bytes);
        ASSERT_TRUE(back.read(block));
        EXPECT_EQ(back.text(), expected);
        pw::globalFree(block);
    }
    EXPECT_FALSE(back.read(nullptr));
}

TEST(ClipboardFormatTest, FileListBlocks)
{
    zt::TempDir folder;
    // The folder and the file have to exist: the block names the folder without a trailing
    // separator, so only the disk can tell which of the two is a folder.
    std::filesystem::create_directory(folder / "Kit");
    const std::string kit = (folder / "Kit").string();
    const std::string wav = (folder / "b.wav").string();
    zt::writeFile(folder / "b.wav", std::string("x"));

    // Every expected block from one python run.
    const auto blocks = zt::pythonBytes(std::vector<std::string>{
        "struct.pack('<IiiII', 20, 0, 0, 0, 1) + '" + wav + "\\0/x/\\u00e4.wav\\0\\0'.encode('utf-16-le')",
        "struct.pack('<IiiII', 20, 0, 0, 0, 1) + '" + kit + "\\0" + wav + "\\0\\0'.encode('utf-16-le')",
        "struct.pack('<IiiII', 20, 0, 0, 0, 1) + '/a.wav\\0/b.wav'.encode('utf-16-le')",
        "struct.pack('<IiiII', 20, 0, 0, 0, 1) + '/a.wav'.encode('utf-16-le') + b'/'",
        "struct.pack('<IiiII', 20, 0, 0, 0, 0) + b'/\\xe4.wav\\0\\0'",
        "struct.pack('<IiiII', 200, 0, 0, 0, 1)",
        "struct.pack('<IiiII', 20, 0, 0, 0, 1)",
    });
    ASSERT_EQ(blocks.size(), 7u);

    FileListClipBoardFormat files;
    files.files() = {QV::GP::FileName(wav), QV::GP::FileName("/x/\xC3\xA4.wav")};
    pw::HGlobal block = files.write();
    // Compared as hex, so that a mismatch prints readably.
    EXPECT_EQ(zt::toHex(blockBytes(block)), zt::toHex(blocks[0]));
    pw::globalFree(block);

    // A folder without its separator gets one; the type of a file is found.
    block = blockOf(blocks[1]);
    ASSERT_TRUE(files.read(block));
    pw::globalFree(block);
    ASSERT_EQ(files.files().size(), 2u);
    EXPECT_EQ(files.files()[0].fullPath(), kit + "/");
    EXPECT_EQ(files.files()[0].kind(), QV::GP::FileName::kFolder);
    EXPECT_EQ(files.files()[1].fullPath(), wav);
    EXPECT_EQ(files.files()[1].kind(), QV::GP::FileName::kFile);

    struct Case {
        const char* name;
        std::string bytes;
        bool result;
        std::vector<std::string> paths;
    };
    // The block of the fourth test names offset 200 while it has only 20 bytes, so the read fails.
    // An offset of 20 is just the end: a valid list without names. Cut to 12 bytes, the header
    // itself is incomplete and the read fails again. In the cut unit the single byte after
    // "/a.wav" is dropped, and the 8-bit byte E4 becomes the two UTF-8 bytes C3 A4.
    const Case cases[] = {
        {"no final NUL: stops at the block's end", blocks[2], true, {"/a.wav", "/b.wav"}},
        {"cut inside a unit", blocks[3], true, {"/a.wav"}},
        {"8-bit names", blocks[4], true, {"/\xC3\xA4.wav"}},
        {"names start beyond the block", blocks[5], false, {}},
        {"names start at the end", blocks[6], true, {}},
        {"header cut", blocks[6].substr(0, 12), false, {}},
    };
    for (const Case& c : cases) {
        // A left-over entry from before the read; the failing cases expect an empty list, so a
        // failed read has to clear it too.
        files.files() = {QV::GP::FileName("/stale.wav")};
        block = blockOf(c.bytes);
        EXPECT_EQ(files.read(block), c.result) << c.name;
        pw::globalFree(block);
        std::vector<std::string> paths;
        for (const auto& file : files.files())
            paths.push_back(file.fullPath());
        EXPECT_EQ(paths, c.paths) << c.name;
    }
}

TEST(ClipboardFormatTest, RegistriesAndTheInternalFormat)
{
    // These two names map to the predefined ids for Unicode text and file lists. Other names get
    // ids from 0xC000 up, and the same name gives the same id again.
    EXPECT_EQ(QV::UIA::registerClipboardFormat("quorvane.unicodetext"), 13);
    EXPECT_EQ(QV::UIA::registerClipboardFormat("quorvane.filelist"), 15);
    const uint16_t groups = QV::UIA::registerClipboardFormat("zantrel.groups");
    EXPECT_GE(groups, 0xC000);
    EXPECT_EQ(QV::UIA::registerClipboardFormat("zantrel.groups"), groups);
    EXPECT_NE(QV::UIA::registerClipboardFormat("zantrel.zones"), groups);
    EXPECT_EQ(pw::clipboardFormatName(groups), "zantrel.groups");

    const std::string name = QV::UIA::internalFormatName();
    const std::string prefix = "quorvane.application.internalclipboardformat.";
    // Only the form of the suffix is checked, 16 upper-case hexadecimal digits, and that a second
    // call returns the same name.
    ASSERT_EQ(name.size(), prefix.size() + 16) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", prefix.size()), std::string::npos) << name;
    EXPECT_EQ(QV::UIA::internalFormatName(), name);
    EXPECT_EQ(*QV::UIA::internalFormatId(), QV::UIA::registerClipboardFormat(name));
    // Only the internal format counts as private; an ordinary registered format such as the groups
    // one does not.
    EXPECT_TRUE(pw::isClipboardFormatPrivate(*QV::UIA::internalFormatId()));
    EXPECT_FALSE(pw::isClipboardFormatPrivate(groups));

    const int32_t file = QV::UIA::registerInternalType("BrowserDropFormatFile");
    EXPECT_GE(file, QV::UIA::kFirstInternalType);
    EXPECT_EQ(QV::UIA::registerInternalType("BrowserDropFormatFile"), file);
    // Ids are given out in order of registration, and registering a known name again uses none up,
    // so the next new name gets the following id.
    EXPECT_EQ(QV::UIA::registerInternalType("dropFormatSlice"), file + 1);

    // The internal format's block: two little-endian 64-bit addresses; a
    // payload's type id is its third 32-bit word.
    QV::UIA::InternalPayload payload(file);
    int32_t third = 0;
    // Reads the object's raw memory at byte 8, after two 32-bit words. A member added before the
    // type id would move it and break this layout.
    std::memcpy(&third, reinterpret_cast<const char*>(&payload) + 8, 4);
    EXPECT_EQ(third, file);
    QV::UIA::InternalClipBoardFormat internal(&payload, nullptr);
    // The block carries the addresses and not the contents, so the payload has to live as long as
    // anyone may read the block. The second address is 0 because the format was made with a null
    // second argument.
    pw::HGlobal block = internal.write();
    ASSERT_EQ(pw::globalSize(block), 16u);
    uint64_t words[2];
    std::memcpy(words, pw::globalLock(block), 16);
    EXPECT_EQ(words[0], reinterpret_cast<uintptr_t>(&payload));
    EXPECT_EQ(words[1], 0u);
    QV::UIA::InternalClipBoardFormat back;
    ASSERT_TRUE(back.read(block));
    EXPECT_EQ(back.payload(), &payload);
    pw::globalFree(block);
}

TEST(DirectDataObjectTest, Answers)
{
    TextClipBoardFormat text;
    text.setText("abc");
    // A new object has no reference; the ComPtr takes the first one, and with it the lifetime. The
    // raw pointer serves only to ask for counts.
    auto* object = new DirectDataObject(text);
    EXPECT_EQ(object->referenceCount(), 0u);
    const pw::ComPtr<pw::DataObject> data(object);
    const pw::FormatEtc request{13, nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL};

    EXPECT_EQ(data->queryGetData(request), pw::S_OK);
    // Copies the good request and changes one field, so that each refusal below has a single
    // cause.
    auto with = [&](auto change) {
        pw::FormatEtc f = request;
        change(f);
        return f;
    };
    // The address of an unrelated object: a non-null value is all that the refusals need.
    pw::TargetDevice* device = reinterpret_cast<pw::TargetDevice*>(&text);
    EXPECT_EQ(data->queryGetData(with([](auto& f) { f.tymed = pw::TYMED_ISTREAM; })), pw::DV_E_TYMED);
    EXPECT_EQ(data->queryGetData(with([](auto& f) { f.lindex = 0; })), pw::DV_E_FORMATETC);
    EXPECT_EQ(data->queryGetData(with([](auto& f) { f.format = 15; })), pw::DV_E_FORMATETC);
    EXPECT_EQ(data->queryGetData(with([&](auto& f) { f.targetDevice = device; })), pw::DV_E_DVTARGETDEVICE);

    pw::StgMedium medium;
    // Where queryGetData tells the reasons apart, getData answers the same format error for all
    // three.
    EXPECT_EQ(data->getData(with([](auto& f) { f.lindex = 0; }), medium), pw::DV_E_FORMATETC);
    EXPECT_EQ(data->getData(with([](auto& f) { f.tymed = pw::TYMED_ISTREAM; }), medium), pw::DV_E_FORMATETC);
    EXPECT_EQ(data->getData(with([&](auto& f) { f.targetDevice = device; }), medium), pw::DV_E_FORMATETC);
    EXPECT_EQ(data->getDataHere(request, medium), pw::DV_E_FORMATETC);

    // The caller's medium shares the block and holds a reference instead.
    ASSERT_EQ(data->getData(request, medium), pw::S_OK);
    // One reference is held by the ComPtr and one by the medium, which names the object as its
    // release object.
    EXPECT_EQ(object->referenceCount(), 2u);
    EXPECT_EQ(medium.releaseObject, static_cast<pw::Unknown*>(object));
    const pw::HGlobal shared = medium.global();
    pw::releaseStgMedium(medium);
    EXPECT_EQ(object->referenceCount(), 1u);
    ASSERT_EQ(data->getData(request, medium), pw::S_OK);
    // Releasing the first medium gave back a reference but did not free the block: the second
    // request gets the same handle with its bytes unchanged.
    EXPECT_EQ(medium.global(), shared);
    EXPECT_EQ(zt::toHex(blockBytes(medium.global())), "6100620063000000");
    pw::releaseStgMedium(medium);

    pw::FormatEtc canonical;
    // Set beforehand, so that the check below can see the call clear it.
    canonical.targetDevice = device;
    EXPECT_EQ(data->getCanonicalFormatEtc(&request, &canonical), pw::DATA_S_SAMEFORMATETC);
    EXPECT_EQ(canonical.targetDevice, nullptr);
    const pw::FormatEtc secondItem = with([](auto& f) { f.lindex = 2; });
    // Item 2 is refused with the index error, while the request with -1 is taken as canonical.
    EXPECT_EQ(data->getCanonicalFormatEtc(&secondItem, &canonical), pw::DV_E_LINDEX);
    EXPECT_EQ(data->getCanonicalFormatEtc(nullptr, &canonical), pw::DV_E_FORMATETC);

    std::vector<pw::FormatEtc> formats;
    ASSERT_EQ(data->enumFormatEtc(pw::DATADIR_GET, formats), pw::S_OK);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].format, 13);
    EXPECT_EQ(data->enumFormatEtc(pw::DATADIR_SET, formats), pw::E_NOTIMPL);
    EXPECT_EQ(data->dAdvise(), pw::OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data->dUnadvise(), pw::OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data->enumDAdvise(), pw::OLE_E_ADVISENOTSUPPORTED);
    // Non-null beforehand, to show that a refused interface also resets the output pointer.
    void* out = &text;
    EXPECT_EQ(data->queryInterface(pw::InterfaceId::DropTarget, &out), pw::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(DirectDataObjectTest, SetDataReplacesAndReleases)
{
    TextClipBoardFormat empty;
    auto* object = new DirectDataObject(empty);
    const pw::ComPtr<pw::DataObject> data(object);
    // The constructor already makes an entry for its format, even with an empty text, so the one
    // added below is the second.
    EXPECT_EQ(object->entryCount(), 1u);
    std::vector<pw::FormatEtc> formats;

    const pw::FormatEtc request{0xC123, nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL};
    CountingUnknown first;
    // A medium without a block: only its release object matters here, as its count shows who holds
    // the medium.
    pw::StgMedium medium{pw::TYMED_HGLOBAL, nullptr, &first};
    // False would leave the medium with the caller; the object takes data only when it also takes
    // over the medium.
    EXPECT_EQ(data->setData(request, medium, false), pw::E_NOTIMPL);
    pw::FormatEtc withDevice = request;
    withDevice.targetDevice = reinterpret_cast<pw::TargetDevice*>(&first);
    EXPECT_EQ(data->setData(withDevice, medium, true), pw::DV_E_DVTARGETDEVICE);
    ASSERT_EQ(data->setData(request, medium, true), pw::S_OK);
    EXPECT_EQ(object->entryCount(), 2u);
    // Still 1: the two refused calls released nothing, and the accepted one took over the existing
    // reference without adding its own.
    EXPECT_EQ(first.references, 1u);

    // A second medium for the same id replaces the first, which is released.
    pw::StgMedium second{pw::TYMED_HGLOBAL, blockOf("xy"), nullptr};
    ASSERT_EQ(data->setData(request, second, true), pw::S_OK);
    EXPECT_EQ(first.references, 0u);
    // Replaced in place: the entry of the constructor and the one for 0xC123 are still the only
    // two.
    EXPECT_EQ(object->entryCount(), 2u);
    pw::StgMedium read;
    ASSERT_EQ(data->getData(request, read), pw::S_OK);
    EXPECT_EQ(blockBytes(read.global()), "xy");
    pw::releaseStgMedium(read);

    // A medium whose release object is the data object itself holds no
    // reference to it.
    object->addRef();
    const uint32_t before = object->referenceCount();
    pw::StgMedium self{pw::TYMED_HGLOBAL, blockOf("z"), object};
    ASSERT_EQ(data->setData(request, self, true), pw::S_OK);
    EXPECT_EQ(object->referenceCount(), before - 1);
}

// These tests need the whole layer, since the clipboard is reached through the back end; the
// formats and the data object above work without it.
class HeadlessClipboardTest : public WindowLayerTest {};

TEST_F(HeadlessClipboardTest, SetAndGet)
{
    TextClipBoardFormat text;
    // Nothing has been set yet, so the read has to fail instead of returning an empty text.
    EXPECT_FALSE(QV::UIA::ClipBoard::getData(text));
    text.setText("h\xC3\xA9llo \xE2\x82\xAC");
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(text));
    EXPECT_TRUE(QV::UIA::ClipBoard::hasFormat(13));
    EXPECT_FALSE(QV::UIA::ClipBoard::hasFormat(15));
    TextClipBoardFormat back;
    // Read into a separate format object, so the text can come only from the clipboard.
    ASSERT_TRUE(QV::UIA::ClipBoard::getData(back));
    EXPECT_EQ(back.getText(), "h\xC3\xA9llo \xE2\x82\xAC");
    FileListClipBoardFormat files;
    // The clipboard offers text only, so asking for a file list fails although it is not empty.
    EXPECT_FALSE(QV::UIA::ClipBoard::getData(files));
    EXPECT_TRUE(QV::UIA::ClipBoard::flush());
    // The clipboard holds the one reference left.
    auto* held = static_cast<DirectDataObject*>(backend.headlessClipboard().content());
    EXPECT_EQ(held->referenceCount(), 1u);
}

} // namespace
} // namespace uia_test
