// Writes the seed corpus of every fuzz target with the project's own writers:
// small valid files, a few bytes each where the format allows, that show the
// fuzzer each format's main paths. Run by `tools/fuzz --seeds`; the output is
// kept under fuzz/corpus/<target>/.
//
//   fuzz_seed_corpus <corpus folder>

#include "chunk_core_tree.h"
#include "engine_paths.h"
#include "fuzz_support.h"
#include "import_extensions.h"
#include "import_front_door.h"
#include "name_tables.h"
#include "patch_services.h"
#include "small_monolith.h"
#include "bank_sample_seeds.h"
#include "small_sampler_seeds.h"
#include "motif_module_input.h"
#include "translation_seeds.h"
#include "toolkit_controls.h"

#include "engine/files/file_compressed.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/files/monolith_writer.h"
#include "engine/files/patch_header.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_saving.h"
#include "engine/model/group.h"
#include "engine/patchio/preset_files.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "engine/samples/zone_sample_loader.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/serializable.h"
#include "engine/modulation/target_program_text.h"
#include "engine/patchio/textpatch/tests/z2_test_support.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/serialisation/blocks/par_arp.h"
#include "engine/serialisation/blocks/par_env.h"
#include "engine/serialisation/blocks/par_env_follower.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_glide.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/blocks/par_lfo.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/blocks/quick_browse_data.h"
#include "engine/script/script_array_files.h"
#include "fastlz/fastlz.h"
#include "platform/resources/resources.h"
#include "platform/shelllink/shell_link.h"
#include "ui/browser/model/search_layouts.h"
#include "ui/browser/model/tick_block.h"
#include "ui/toolkit/list_custom_columns.h"
#include "services/databases/engine_db.h"
#include "services/databases/sqlite_database.h"
#include "services/resources/category_db.h"
#include "services/registry/product_hints.h"
#include "services/registry/product_info.h"
#include "services/support/service_log.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/sound_info_document.h"
#include "sampleimport/formats/ensoniq/tests/ensoniq_builder.h"
#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_folders.h"
#include "sampleimport/formats/hfs/tests/hfs_images.h"
#include "sampleimport/formats/kurzweil/tests/fat_images.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/formats/mpc/tests/mpc_builder.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/formats/samplecell_convert/tests/sc_convert_builder.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/code_page.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/tree_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/toolkit/toolkit.h"
#include "ui/window/picture.h"
#include "varave/abcore/audio_block.h"
#include "varave/gp/base64.h"
#include "varave/gp/compressed_storage.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_type.h"
#include "varave/gp/file_url.h"
#include "varave/gp/text_encoding.h"
#include "varave/gp/uuid.h"
#include "varave/qvxml/init_xml.h"
#include "varave/qvxml/qvxml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Root of the output tree, set by main from the command line before the first writer runs. save()
// puts its files into a folder per target below it, and the functions that start Python builders
// climb two parents from its absolute path to find the checkout: /w/fuzz/corpus leads to /w. The
// path is expected without a closing slash, because parent_path() of "/w/fuzz/corpus/" just drops
// the slash and the climb would end at /w/fuzz.
fs::path gCorpus;

// Byte form of the writer, which the text form below ends in. An existing file of that name is
// replaced, so two seeds of one target need different names or the later one wins. Files of seeds
// that are no longer made stay behind, since nothing is deleted here.
void save(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const fs::path folder = gCorpus / target;
    // Makes the target's folder with its first seed and accepts one that is already there. A
    // folder that cannot be made throws, which main reports like the other failures.
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Covers a failed open as well: such a stream keeps its fail bit through write(). The
    // exception is caught in main and ends the run, so the seeds after this one are not written.
    if (!out)
        throw std::runtime_error("cannot write " + (folder / name).string());
}

// Copies the string by its length, so zero bytes inside it reach the file. A plain literal is
// first converted to std::string and would stop at its first zero; seeds that need a zero byte
// therefore build the string with an explicit length or add std::string(1, '\0').
void save(const std::string& target, const std::string& name, const std::string& text)
{
    save(target, name, Bytes(text.begin(), text.end()));
}

// Whole file as bytes. A file that cannot be opened yields an empty vector and no error, so
// callers that depend on the content test the size themselves, as patchFiles and modulePresetFiles
// do.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a body writes into a growing memory stream of the byte order.
Bytes written(const std::function<void(QV::GP::Stream&)>& body, int32_t order = QV::GP::Stream::kLittleEndian)
{
    // The body writes into a stream that lives in memory for this call, and the bytes are copied
    // out at the end. An exception from the body passes straight through, and since callers use
    // the result as an argument of save(), no file has been touched by then.
    QV::GP::MemoryStream stream;
    stream.memoryStorage().open(QV::GP::kModeReadWrite, 256, 2.0f);
    // Set before the body runs, because the words it writes are laid out in the order in force at
    // that moment.
    stream.setByteOrder(order);
    body(stream);
    // The end of the output is taken from the current position and not from the storage's size. A
    // body must therefore leave the stream behind its last byte; one that seeks back to patch an
    // earlier word has to return to the end, or the tail is lost.
    const int64_t size = stream.storage()->position();
    // The read below starts at the current position, which is still the end of the output, so the
    // storage is rewound first.
    stream.storage()->seek(int64_t(0), QV::GP::kSeekStart);
    // A body that writes nothing gives size 0 and an empty vector; a negative position is treated
    // the same way, so that it cannot turn into a huge unsigned size.
    Bytes bytes(size_t(size > 0 ? size : 0));
    stream.storage()->read(bytes.data(), bytes.size());
    return bytes;
}

// Path of a working file in the fuzz scratch folder. The names are shared by the whole program:
// fileContainers reads its "one.zqx" back for the nested seed, and monoliths builds side files for
// the "tree.zqx" it wrote earlier, so a leaf reused elsewhere would overwrite such a file.
std::string scratch(const std::string& leaf)
{
    return fuzz::scratchFolder() + "/" + leaf;
}

// --- gp ----------------------------------------------------------------------

void fileContainers()
{
    using namespace QV::GP;
    registerPredefinedFileTypes();
    // Contents for the entries below, kept in named strings because the entries refer to their
    // bytes by pointer. The empty one gives an entry of size 0.
    const std::string ten = "0123456789", abc = "abc", none;
    auto content = [](const std::string& name, const std::string& bytes, uint32_t version) {
        ContentInfo info;
        info.name = name;
        info.version = version;
        info.size = bytes.size();
        // Stores a pointer into the caller's string and no copy. The string has to live until
        // appendContentList returns: a named local does, and so does a temporary written inside
        // that same call.
        info.sourceBytes = bytes.data();
        return info;
    };
    // Recipe for one container file. idTable goes to the first append, twoAppends asks for a
    // second append to the finished file, and a text that is not empty is added as metadata by
    // opening the file once more.
    struct Case {
        const char* name;
        bool idTable;
        bool twoAppends;
        const char* text;
    };
    // The cases vary one feature at a time: plain, with the id table, with a second append, and id
    // table plus metadata. In "two" the first append has no id table and the second one has, so
    // the file mixes both.
    for (const Case c : { Case { "one", false, false, "" }, Case { "ids", true, false, "" },
             Case { "two", false, true, "" }, Case { "described", true, false, "a library" } }) {
        const std::string path = scratch(std::string(c.name) + ".zqx");
        // The open below is read-write, so a container left in the scratch folder by an earlier
        // run would be added to and the seed would differ from run to run.
        fs::remove(path);
        {
            // The storage lives in a block of its own, so it is destroyed before the file is
            // opened again for the next step or read back for the seed.
            FileContainerStorage storage;
            storage.open(FileName(path), kModeReadWrite, 0, FileContainerStorage::kWholeFile);
            storage.appendContentList({ content("ten", ten, 1), content("empty", none, 0) }, c.idTable, true);
        }
        if (c.twoAppends) {
            FileContainerStorage storage;
            storage.open(FileName(path), kModeReadWrite, 0, FileContainerStorage::kWholeFile);
            // Names "ten" a second time, now with the three bytes "abc" and version 2 instead of
            // ten bytes and version 1, next to the new name "abc". The seed thus shows an update
            // of an existing entry and an addition in one append.
            storage.appendContentList({ content("ten", abc, 2), content("abc", abc, 0) }, true, true);
        }
        if (*c.text) {
            FileContainerStorage storage;
            storage.open(FileName(path), kModeReadWrite, 0, FileContainerStorage::kWholeFile);
            storage.writeMetadata(7, c.text);
        }
        save("file_container", c.name, readFile(path));
    }
    // A container inside a container's content, for the nested sub-paths.
    const Bytes inner = readFile(scratch("one.zqx"));
    // Relies on the loop above having written "one.zqx". The bytes are moved into a string because
    // content() takes one, and that string has to stay alive through the append below.
    const std::string innerBytes(inner.begin(), inner.end());
    const std::string path = scratch("nested.zqx");
    fs::remove(path);
    FileContainerStorage storage;
    storage.open(FileName(path), kModeReadWrite, 0, FileContainerStorage::kWholeFile);
    storage.appendContentList({ content("ten", innerBytes, 0) }, false, true);
    save("file_container", "nested", readFile(path));
}

void compressedDocuments()
{
    using namespace QV::GP;
    const std::string type = "#QV#Vesk#SoundPack#";
    // level is the compression level handed to the storage: 0 for the "stored" seed and 9 for the
    // other three.
    struct Case {
        const char* name;
        std::string data;
        int32_t level;
    };
    // Besides a short text these cover a document without data and one of 604 bytes, 600 equal
    // letters and then "tail", where a long repeat is followed by bytes that do not continue it.
    for (const Case& c : { Case { "small", "hello hello hello", 9 }, Case { "stored", "plain bytes", 0 },
             Case { "empty", "", 9 }, Case { "pattern", std::string(600, 'z') + "tail", 9 } }) {
        const std::string path = scratch(std::string(c.name) + ".qvd");
        {
            // The stream is destroyed at the end of this block. What it still buffers is written
            // then, so the file must not be read any earlier.
            CompressedFileStream stream;
            FileName name(path);
            name.setFileType(getFileType(kFileTypeUnknown));
            stream.open(name, kModeWrite, type, 325);
            // The level is chosen between open and the first write, so the whole document is
            // compressed with it.
            stream.compressedStorage().setLevel(c.level);
            stream.compressedStorage().write(c.data.data(), c.data.size());
        }
        save("compressed_document", c.name, readFile(path));
    }
}

void catalogues()
{
    // The lookup gives a view of a resource inside this program. The bytes are copied into a
    // vector, since they are changed below for the second seed.
    const auto bytes = platform::thisModule().find("LOCA", "LanguageNames");
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
    Bytes little(first, first + bytes.size());
    save("catalogue", "language-names", little);
    // The same catalogue in big-endian order: every header word and every
    // (length, offset) pair of both tables swapped.
    Bytes big = little;
    // Reverses the four bytes at an offset of the big-endian copy: 01 02 03 04 becomes 04 03 02
    // 01. An offset whose word would pass the end is ignored, so table positions taken from the
    // file cannot lead outside the buffer.
    auto swapWord = [&](size_t at) {
        if (at + 4 <= big.size())
            std::swap(big[at], big[at + 3]), std::swap(big[at + 1], big[at + 2]);
    };
    // Reads from the untouched little-endian copy, so the result does not depend on which words
    // were already swapped in the other one. It checks no bounds; the caller makes sure that the
    // header is there.
    auto word = [&](size_t at) {
        return uint32_t(little[at]) | uint32_t(little[at + 1]) << 8 | uint32_t(little[at + 2]) << 16
            | uint32_t(little[at + 3]) << 24;
    };
    // The header is seven words, 28 bytes. Something shorter has no tables to follow, and is then
    // saved unswapped under the big-endian name.
    if (little.size() >= 28) {
        // Standard layout of a compiled gettext catalogue: the number of strings at byte 8, then
        // the offsets of the table of originals and the table of translations at 12 and 16.
        const uint32_t count = word(8);
        const uint32_t sources = word(12);
        const uint32_t translations = word(16);
        for (size_t at = 0; at < 28; at += 4)
            swapWord(at);
        // An entry is two words, length and offset, so a table of three strings has six words and
        // i runs from 0 to 5. The strings themselves are bytes and stay as they are. A word
        // swapped twice would be back in its first order, so the header and the two tables are
        // each walked once.
        for (uint32_t i = 0; i < 2 * count; ++i) {
            swapWord(sources + 4 * size_t(i));
            swapWord(translations + 4 * size_t(i));
        }
    }
    save("catalogue", "language-names-big-endian", big);
}

void texts()
{
    // Version texts, file paths of several systems, paths that lead into a container, a bare drive
    // and names with several dots. The seeds are numbered by position (text0 to text9), so a
    // sample inserted in the middle renames those after it; add new ones at the end.
    const char* samples[] = {
        "5.6.8 (R24)",
        "1_7-14",
        "  5.6",
        "C:\\Samples\\Kick.wav",
        "\\\\server\\share\\a\\b.zqi",
        "/home/user/lib.zqx<inst/kick.wav",
        "/x/set.zqx<<7>",
        "D:",
        "relative\\folder\\",
        "a.b.c",
    };
    int i = 0;
    for (const char* text : samples)
        save("text_parsers", "text" + std::to_string(i++), std::string(text));

    // URLs, UUIDs and base64 as the program writes them.
    QV::GP::FileName sample("C:\\Samples\\Kick \xc3\xa9.wav");
    // The name holds a letter outside ASCII and a space, two things a URL cannot carry as they are
    // and for which the converter has to use escapes.
    save("text_parsers", "file-url", QV::GP::fileUrlFromPath(sample));
    QV::GP::UUID uuid;
    // Fills the bytes with values that differ from one another: 3, 20, 37 and so on. The last of
    // the sixteen is 15 * 17 + 3 = 258, which wraps to 2.
    for (size_t b = 0; b < uuid.size(); ++b)
        uuid[b] = uint8_t(b * 17 + 3);
    save("text_parsers", "uuid", "{" + QV::GP::uuidToString(uuid) + "}");
    // Holds a control byte and a byte above 127 beside plain text. The space after \xff matters,
    // as a hex escape in C++ runs on for as long as hex digits follow.
    const std::string binary = "base64 \x01\xff text";
    save("text_parsers", "base64", QV::GP::base64Encode(binary.data(), binary.size()));
}

// --- engine base -------------------------------------------------------------

MonolithWriter::FileNode fileNode(const std::string& name, uint16_t kind, const std::string& data)
{
    // Describes one member for the monolith writer. The node carries a path and not the bytes, so
    // the content is first put into a scratch file that has to exist until write() has run.
    MonolithWriter::FileNode node;
    node.name = name;
    node.kind = kind;
    node.extraWord = kind == BMonolith::kKindFile ? 0 : 7;
    // The prefix keeps member sources apart from the containers in the same folder. The name is
    // otherwise the member's own, so two members of equal name would share one source file and the
    // later data would end up in both; the trees here use distinct names.
    const std::string source = scratch("src-" + name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the writer opens it.
    std::ofstream(source, std::ios::binary) << data;
    node.source = fuzz::posixPath(source);
    return node;
}

void monoliths()
{
    MonolithWriter writer;
    MonolithWriter::FolderNode samples;
    samples.name = "Samples";
    MonolithWriter::FolderNode deep;
    deep.name = "Deep";
    deep.files.push_back(fileNode("hat.wav", BMonolith::kKindSample, "HATHAT"));
    // push_back copies the folder, which is why the tree is built from the inside out: a file
    // added to "deep" after this line would not appear in the result. The same holds for "samples"
    // when it is added to the root.
    samples.folders.push_back(deep);
    samples.files.push_back(fileNode("Kick.wav", BMonolith::kKindSample, "KICKDATA"));
    writer.root.folders.push_back(samples);
    // A folder without files or sub-folders, so the written directory has one level with nothing
    // in it.
    MonolithWriter::FolderNode empty;
    empty.name = "Empty";
    writer.root.folders.push_back(empty);
    writer.root.files.push_back(fileNode("inst.zqi", BMonolith::kKindPatch, "PATCH"));
    writer.root.files.push_back(fileNode("readme.txt", BMonolith::kKindFile, "hello\nmonolith\n"));
    writer.firstWord = 0x4210;
    writer.write(fuzz::posixPath(scratch("tree.zqx")));
    // The finished tree is used three times: as a seed of its own, as the body behind a patch
    // header, and through its scratch file as the monolith that a side file is made for.
    const Bytes tree = readFile(scratch("tree.zqx"));
    save("monolith", "tree", tree);

    MonolithWriter small;
    small.root.files.push_back(fileNode("a.png", BMonolith::kKindFile, "png"));
    small.write(fuzz::posixPath(scratch("small.zqr")));
    save("monolith", "small", readFile(scratch("small.zqr")));

    // The tree behind a patch header, as patch files carry one.
    BPatchHeader header;
    header.init();
    header.finish(tree.data(), uint32_t(tree.size()), uint32_t(tree.size()));
    // A patch file is the header's bytes followed directly by the body. finish() was given the
    // body first, so the header already describes what is appended here.
    Bytes patch(header.bytes.begin(), header.bytes.end());
    patch.insert(patch.end(), tree.begin(), tree.end());
    save("monolith", "behind-header", patch);

    // Side files: the cache's own, for the tree the side-file target uses
    // (the target patches the size word), and for the tree above.
    installMonolithServices();
    BMonolith::useDirectoryCache(true);
    // Makes the "set.zqx" that the loop below refers to by name; "tree.zqx" is still in the
    // scratch folder from the beginning of this function.
    fuzz::writeSmallMonolith(scratch("set.zqx"));
    for (const char* name : { "tree", "set" }) {
        // Rebuilds the side file next to the monolith, under the same stem with the extension
        // ".zqc". If none results, that seed is passed over without an error, so its absence shows
        // in the corpus folder alone.
        rebuildDirectorySideFile(fuzz::posixPath(scratch(std::string(name) + ".zqx")));
        const std::string side = scratch(std::string(name) + ".zqc");
        if (fs::exists(side))
            save("monolith_side_file", name, readFile(side));
    }
}

// Library info files: the members the program reads, in the three text forms
// (UTF-16 with either mark, plain bytes).
void libraryInfoFiles()
{
    MonolithWriter writer;
    MonolithWriter::FolderNode info;
    info.name = "Info";
    // Eight bytes: the mark FF FE and the letters L, i, b as little-endian 16-bit units. The
    // explicit length is needed because the string would otherwise end at the first zero byte,
    // after the L.
    info.files.push_back(fileNode("LibName.txt", BMonolith::kKindFile, std::string("\xFF\xFEL\0i\0b\0", 8)));
    info.files.push_back(fileNode("LibID.txt", BMonolith::kKindFile, "57"));
    // The big-endian counterpart, FE FF and then "1.2" with the zero byte first in each unit,
    // again eight bytes. The literal is cut into pieces because \0 followed by a digit would be
    // read as one octal escape: "\0" and "1" written together give the single byte 1.
    info.files.push_back(fileNode("contentversion.txt", BMonolith::kKindFile, std::string("\xFE\xFF\0" "1\0.\0" "2", 8)));
    info.files.push_back(fileNode("db.cache", BMonolith::kKindFile, "<soundinfos version=\"110\"/>"));
    writer.root.folders.push_back(info);
    writer.write(fuzz::posixPath(scratch("Lib_info.zqx")));
    save("library_info", "members", readFile(scratch("Lib_info.zqx")));
    // Not a monolith at all, just a name in plain bytes, so the target also gets an input that has
    // no directory to read.
    save("library_info", "plain", std::string("OtherLib"));
}

// Derives four seeds from one filled header: the current form with a body, the same header
// byte-swapped, and two older generations. The variants are copies, so the original stays
// unchanged for the next one.
void patchHeaders()
{
    const std::string body = "body of a patch";
    BPatchHeader header;
    header.init();
    header.setAuthor("someone");
    header.setInfoText("a small patch");
    // Comes after the author and the info text have been set, so that finish() works on the
    // header's final fields and on the body that is appended behind it.
    header.finish(body.data(), uint32_t(body.size()), uint32_t(body.size()));
    Bytes current(header.bytes.begin(), header.bytes.end());
    current.insert(current.end(), body.begin(), body.end());
    save("patch_header", "generation3", current);

    BPatchHeader swapped = header;
    // Swaps the copy's fields in place. Only the header is saved here, without a body.
    swapGen3(swapped.bytes.data());
    save("patch_header", "generation3-big-endian", Bytes(swapped.bytes.begin(), swapped.bytes.end()));

    // The older generations: the version word selects them.
    BPatchHeader second = header;
    second.setU16(PatchHeaderField::kVersion, 0x100);
    second.setU32(PatchHeaderField::kMarker, kPatchMarkerGeneration2);
    // The checksum is taken last, once the version and the marker of the older generation are in
    // place. Computed earlier, it would describe bytes that have changed since.
    second.setU32(PatchHeaderField::kChecksum, second.checksumGen2());
    save(
        "patch_header", "generation2", Bytes(second.bytes.begin(), second.bytes.begin() + kPatchHeader2Size));
    BPatchHeader first = header;
    first.setU16(PatchHeaderField::kVersion, 0x20);
    // The version is set to 0x20 and the header is cut to the size of the first generation. The
    // remaining bytes keep what the current generation put there.
    save("patch_header", "generation1", Bytes(first.bytes.begin(), first.bytes.begin() + kPatchHeader1Size));
}

void paths()
{
    // The order matters: samples[1], the ".zqx" path, is used below as the container. The seeds
    // are also numbered by position, from 0 for the first text to 5 for the library path.
    std::vector<BPath> samples;
    for (const char* text :
        { "C:\\Samples\\Kick.wav", "D:\\lib\\set.zqx", "relative\\a\\", "\\\\server\\share\\x" }) {
        BPath path;
        path.setText(text, BPath::kWindows);
        samples.push_back(path);
    }
    BPath inner;
    inner.setText("inst\\kick.wav", BPath::kWindows);
    BPath container;
    // Joins two complete paths into one that leads into a container file: the outer one names the
    // file and the inner one a member in it.
    container.setContainerPath(samples[1], inner);
    samples.push_back(container);
    // A path that starts from a library number instead of a drive or folder. It is put together
    // from elements, root first, because this form does not come from one of the texts above; the
    // leaf's name has a letter of two UTF-8 bytes.
    BPath library;
    BPathElement root;
    root.kind = BPathElement::kLibrary;
    root.libraryId = 0x4210;
    library.addElement(root);
    BPathElement leaf;
    leaf.kind = BPathElement::kFile;
    leaf.text = "M\xC3\xBCller.wav";
    library.addElement(leaf);
    samples.push_back(library);
    int i = 0;
    for (const BPath& path : samples) {
        const std::string n = std::to_string(i++);
        const BString stored = path.toStoredString();
        // A path may have no stored text form. Its binary seed is written either way, so a number
        // can appear among the binary seeds without a partner among the stored ones.
        if (stored.text())
            save("path_stored_forms", "stored" + n, std::string(stored.text()));
        save("path_stored_forms", "binary" + n, written([&](QV::GP::Stream& s) { path.write(s); }));
    }
    save("path_stored_forms", "triple-colon", std::string(":::d/Samples/Kick.wav"));
    save("path_stored_forms", "foreign", std::string("#P/x/y.zqi#N/y.zqi"));
}

// --- serialisation -----------------------------------------------------------

void chunkStreams()
{
    // Writes the same objects once in each byte order; the suffix keeps the two sets of files
    // apart.
    for (const int32_t order : { QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian }) {
        const std::string suffix = order == QV::GP::Stream::kLittleEndian ? "" : "-big-endian";
        BPath file = fuzz::posixPath(scratch("input.zqi"));
        // Collects the file names that the objects refer to while they are being written. The file
        // table can therefore be written only after the objects, although the loader wants to find
        // it in front of them.
        SER::WriteContext context(nullptr, file, 0x5612, 0, 0);
        fuzz::Program program;
        program.levels[0] = 0.5f;
        program.keys[1] = 60;
        program.bytes = { 1, 2, 3 };
        program.texts = { BString("one"), BString("two") };
        program.parameter = 1;
        program.target = 21;
        program.name = "Program";
        program.folder = fuzz::posixPath(scratch("samples/"));
        // The samples lie below the folder of the patch file named above, and one further file
        // lies in a sibling folder, so the file table gets several folders to deal with.
        program.sample = fuzz::posixPath(scratch("samples/kick.wav"));
        program.extra = fuzz::posixPath(scratch("ir/hall.wav"));
        program.zoneSample = fuzz::posixPath(scratch("samples/hat.wav"));
        program.list.resize(2);
        program.list[1].start = 5;
        program.fixed[0].start = 3;
        program.slots[3].start = 9;
        program.child.start = 11;
        const Bytes body = written(
            [&](QV::GP::Stream& s) {
                SER::writeObjectChunk(s, program, context);
                SER::writeFileTableChunk(context, s);
            },
            order);
        // The loader's order: the file table first, then the objects.
        const Bytes tree
            = written([&](QV::GP::Stream& s) { SER::writeObjectChunk(s, program, context); }, order);
        // Finds where the table starts. The program is written a second time on its own, and its
        // length marks the end of the objects in the first stream: with 300 bytes of objects in a
        // body of 340, the last 40 are the table. This holds as long as both writings with the
        // same context take the same number of bytes.
        const Bytes table = Bytes(body.begin() + long(tree.size()), body.end());
        // Puts the table in front of the objects, the order in which the loader takes them.
        Bytes file1 = table;
        file1.insert(file1.end(), tree.begin(), tree.end());
        save("chunk_core", "table-and-program" + suffix, file1);
        fuzz::Loop loop;
        save("chunk_core", "loop" + suffix,
            written([&](QV::GP::Stream& s) { SER::writeObjectChunk(s, loop, context); }, order));
    }
}

// Writes one block as an object chunk with a context that has no engine and an empty path. The
// block is taken by plain reference because writing works on the caller's object; no copy is made.
template <class Block> void saveBlock(const std::string& name, Block& block)
{
    SER::WriteContext context(nullptr, BPath(), 0x5612, 0, 0);
    // A block that its writer refuses is reported and left out, and the run goes on. The bytes are
    // produced before save() is entered, so no partial file is left. Errors of other kinds are not
    // caught here and reach main.
    try {
        save("parameter_blocks", name,
            written([&](QV::GP::Stream& s) { SER::writeObjectChunk(s, block, context); }));
    } catch (const SER::BSerError& e) {
        std::cerr << "fuzz_seed_corpus: " << name << " not written: " << e.what() << "\n";
    }
}

void parameterBlocks()
{
    // Static, so that the tables stay valid for as long as the pointer handed over on the next
    // line is set.
    static const fuzz::NameTables names;
    SER::setNameTables(&names);
    // Memory for the slot arrays at the end of this function. It is declared ahead of them, so it
    // is destroyed after them and their blocks still have a pool to go back to.
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(1024 * 1024);

    for (const int32_t type : { 0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 16, 21, 25, 31, 33 }) {
        BParFX block;
        // The defaults are filled in before the type is chosen, so the call cannot overwrite it.
        // The modulator loop below resets and then sets the type in the same order.
        block.setDefaults();
        block.type = type;
        saveBlock("fx" + std::to_string(type), block);
    }
    for (const int32_t type : { 1, 2, 3, 4, 5 }) {
        BParInternalMod block;
        block.reset();
        block.type = type;
        // The count and the first entry of the target list are set together; the list then has
        // exactly one target with a destination.
        block.targetCount = 1;
        block.targets[0].destination = 21;
        saveBlock("internal" + std::to_string(type), block);
    }
    BParExternalMod external;
    external.reset();
    external.sourceType = BParExternalMod::kExternalSource;
    external.source = BParExternalMod::kMidiController;
    external.targetCount = 1;
    external.targets[0].destination = 18;
    saveBlock("external", external);
    BParEnv envelope;
    envelope.reset();
    saveBlock("envelope", envelope);
    BParLFO lfo;
    lfo.reset();
    saveBlock("lfo", lfo);
    BParArp arp;
    arp.reset();
    saveBlock("arp", arp);
    BParGlide glide;
    glide.reset();
    saveBlock("glide", glide);
    BParEnvF follower;
    follower.reset();
    saveBlock("follower", follower);
    BDyxMorphGroup group;
    group.name = "layer";
    saveBlock("morph-group", group);
    BDyxMorphMap map;
    map.type = BDyxMorphMap::kVelocity;
    map.name = "map";
    saveBlock("morph-map", map);
    QuickBrowseData quick;
    saveBlock("quick-browse", quick);

    // From here on whole arrays of slots are written, not single blocks. One slot is filled in
    // each array: number 1 of the effects, number 0 of the internal and number 2 of the external
    // modulators. The filled slot thus lies at different places, with untouched neighbours.
    BEffectSlotArray effects(&pool);
    effects.resetSlot(1)->type = BParFX::kCompressor;
    saveBlock("effect-slots", effects);
    BInternalModSlotArray internal(&pool);
    // resetSlot() gives a block inside the array, which stays owned by it. The pointer is used
    // directly, so the pool reserved above has to be large enough for these blocks.
    BParInternalMod* lfoSlot = internal.resetSlot(0);
    lfoSlot->type = BParInternalMod::kLFO;
    lfoSlot->targetCount = 1;
    lfoSlot->targets[0].destination = 21;
    saveBlock("internal-slots", internal);
    BExternalModSlotArray externals(&pool);
    BParExternalMod* source = externals.resetSlot(2);
    source->sourceType = BParExternalMod::kZoneEnvelope;
    source->targetCount = 1;
    source->targets[0].destination = 23;
    saveBlock("external-slots", externals);
    // Takes the tables away again, so that the writers called later in this program run without
    // them.
    SER::setNameTables(nullptr);
}

// --- the sources/libs layers -------------------------------------------------

void soundContainers()
{
    using namespace QV::SOUND;
    // Has to come first: children are created below from a type number and a tag, and the factory
    // decides which class that gives.
    setItemFactory(defaultItemFactory());
    {
        Repository repository;
        save("sound_repository", "empty-root", written([&](QV::GP::Stream& s) { repository.write(s); }));
    }
    Repository repository;
    Item& root = *repository.root();
    // addChild() returns the base class, and static_cast checks nothing at run time. The cast is
    // right as long as the factory makes this class for this type number, so type and class have
    // to be changed together.
    auto* banks = static_cast<BankContainer*>(root.addChild(kTypeBankContainer, kTagQVSD));
    banks->setWord(17);
    banks->createBank()->setName("One");
    banks->createBank()->setName("Two");
    auto* reference = static_cast<InternalResourceReferenceItem*>(
        root.addChild(kTypeInternalResourceReferenceItem, kTagQVSD));
    reference->resourceType = -3;
    reference->refId = 99;
    // An application-specific item with a bank below it, so the tree has a second level in a place
    // other than the bank container.
    root.addChild(kTypeAppSpecific, kTagQVSD)->addChild(kTypeBank, kTagQVSD);
    save("sound_repository", "tree", written([&](QV::GP::Stream& s) { repository.write(s); }));

    // A preset: its sound-info record (categories, modes, properties, bank
    // path), controller assignments and content subtree.
    Repository presets;
    auto* preset = static_cast<Preset*>(presets.root()->addChild(kTypePreset, kTagQVSD));
    // The new preset already has its sound-info record as child 0. The reference points into that
    // child, so the fields set below go straight into the tree that is written.
    SoundInfoData& info = static_cast<SoundInfoItem*>(preset->childWithKey(0))->record;
    info.name = "Warm Pad";
    info.author = "Zantrel";
    info.setBankPath({ "Factory", "Pads" });
    // The maps create their entries on first use: this one line makes the category, the
    // sub-category below it and the first mode in its set.
    info.categories["Synth Pad"]["Warm"].insert("Analog");
    info.modes.insert("Slow Attack");
    info.properties["key"] = "C";
    info.setDeviceTypeFlags(kDeviceInstrument);
    save("sound_repository", "preset", written([&](QV::GP::Stream& s) { presets.write(s); }));
}

void fastlzBlocks()
{
    const std::string text
        = "FastLZ blocks: literal runs and back references, back references, back references.";
    // 70,000 bytes, more than 64 KiB, in a pattern that repeats after 23 letters because 7 and 23
    // have no common factor. The text starts a, h, o, v, f and stays between a and w.
    std::string long_(70000, '\0');
    for (size_t i = 0; i < long_.size(); ++i)
        long_[i] = char('a' + (i * 7 % 23));
    // The entries hold pointers to the texts, as the elements of an initializer list are copied
    // and the long text need not be.
    for (const auto& [name, level, input] :
        { std::tuple<const char*, int, const std::string*> { "level1", 1, &text }, { "level2", 2, &text },
            { "level2-long", 2, &long_ } }) {
        Bytes block(QV::FastLZ::maxCompressedSize(input->size()));
        // The buffer is first made as large as the worst case for this input, then shrunk to the
        // number of bytes that compress() returns.
        block.resize(QV::FastLZ::compress(level, input->data(), input->size(), block.data(), block.size()));
        save("fastlz", name, block);
    }
}

void audioBlocks()
{
    for (const int32_t order : { QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian }) {
        QV::AB::AudioBlock block;
        block.allocate(2, 4);
        // Fills two channels of four frames: 0, 0.125, 0.25, 0.375 in the first and the same
        // values less 0.5 in the second. These fractions are exact in binary, so both byte orders
        // hold the very same numbers.
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t f = 0; f < 4; ++f)
                block.channels[c][f] = 0.125f * float(f) - 0.5f * float(c);
        save("audio_block", order == QV::GP::Stream::kLittleEndian ? "stereo" : "stereo-big-endian",
            written([&](QV::GP::Stream& s) { block.write(s); }, order));
    }
    QV::AB::AudioBlock silent;
    // One channel with no frames: a block whose header is followed by no samples.
    silent.allocate(1, 0);
    save("audio_block", "empty", written([&](QV::GP::Stream& s) { silent.write(s); }));
}

// --- chunked source files -----------------------------------------------------

// A chunk: the id, its size in the byte order, the payload, and with `pad` a
// zero byte after an odd payload.
Bytes chunk(const char* id, const Bytes& payload, bool bigEndian, bool pad = true)
{
    // Copies four characters without looking at the length, so the id must have at least four.
    Bytes bytes(id, id + 4);
    // The size counts the payload alone, without the id, the size word itself or the pad byte.
    const auto size = static_cast<uint32_t>(payload.size());
    // Writes the size byte by byte in the chosen order. For 300, which is 0x12C, big-endian gives
    // 00 00 01 2C and little-endian 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(size >> (bigEndian ? 24 - 8 * i : 8 * i)));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Keeps the next chunk at an even offset, as RIFF and IFF files want it. The three bytes "abc"
    // give a chunk of 4 + 4 + 3 + 1 = 12 bytes whose size word still says 3.
    if (pad && payload.size() % 2 != 0)
        bytes.push_back(0);
    return bytes;
}

// Takes a std::string, so a literal arrives without its closing zero and a tag is exactly as long
// as it reads. Some functions below have a local of the same name, which hides this one there.
Bytes text(const std::string& t)
{
    return Bytes(t.begin(), t.end());
}

// Puts the parts one behind another with nothing between them; padding is the business of chunk().
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A RIFF (little-endian) or FORM (big-endian) file of the form type and chunks.
Bytes form(const char* type, const Bytes& chunks, bool bigEndian)
{
    // The form type is the first part of the outer chunk's payload, so the outer size counts it.
    // The flag here concerns the outer id and size alone: the inner chunks come ready made and
    // have to be built with the same byte order by the caller.
    return chunk(bigEndian ? "FORM" : "RIFF", join({ text(type), chunks }), bigEndian);
}

// Small WAVE and AIFF files with the chunks the loop checks look for, after an
// odd chunk (padded, and once without its pad) and a list.
struct SourceFiles {
    // Two detours lie ahead of the chunk that the loop check looks for: an odd chunk with its pad
    // byte, and a list whose own sub-chunk must not be taken for one of the file's chunks.
    Bytes sliceWav = form("WAVE",
        join({ chunk("fmt ", Bytes(16, 1), false), chunk("junk", text("abc"), false),
            chunk("LIST", join({ text("INFO"), chunk("INAM", text("ab"), false) }), false),
            chunk("strc", Bytes(4, 2), false), chunk("data", Bytes(4, 0), false) }),
        false);
    // Without the pad byte "strc" starts at the odd offset 12 + 8 + 3 = 23, where a reader that
    // rounds up to even offsets does not find it. The outer form has an odd payload of 27 bytes
    // and does get its pad, so the file has 36 bytes.
    Bytes unpaddedWav = form(
        "WAVE", join({ chunk("junk", text("abc"), false, false), chunk("strc", Bytes(4, 2), false) }), false);
    Bytes transientAiff = form("AIFF",
        join({ chunk("COMM", Bytes(18, 0), true), chunk("trns", text("abc"), true),
            chunk("SSND", Bytes(8, 0), true), chunk("MARK", {}, true) }),
        true);
    // Damaged files, zero-filled after their first bytes: a bare "RIFF", and
    // a form whose stated size runs far past the file's end.
    Bytes zeroFilledWav = join({ text("RIFF"), Bytes(252, 0) });
    // 256 bytes in all, while the size word, read as little-endian, says 0x7FFFFFF0. Code that
    // trusts the word and adds to it comes close to the limit of a signed 32-bit number.
    Bytes zeroFilledForm = join({ text("RIFF"), Bytes{ 0xF0, 0xFF, 0xFF, 0x7F }, text("WAVE"), Bytes(244, 0) });
};

void sourceFiles()
{
    const SourceFiles files;
    // The two targets read plain files of the same kinds, so they share these seeds under the same
    // names.
    for (const char* target : { "file_type_detection", "import_chunk_search" }) {
        save(target, "slice-wav", files.sliceWav);
        save(target, "unpadded-wav", files.unpaddedWav);
        save(target, "transient-aiff", files.transientAiff);
    }
    save("file_type_detection", "old-sample", "vst samples, 1\n");
    save("file_type_detection", "zero-filled-wav", files.zeroFilledWav);
    save("file_type_detection", "zero-filled-form", files.zeroFilledForm);

    // A Kurzweil program object: layer parameters, a function, an envelope
    // and two 8-byte segments, then the end of the list.
    Bytes program;
    // The pairs are the type byte of a segment and its whole length. A segment is its type byte
    // and then length - 1 filler bytes of the same value, so the five take 32 + 16 + 16 + 8 + 4 =
    // 76 bytes before the closing zero.
    for (const auto& [type, length] :
        { std::pair { 64, 32 }, { 80, 16 }, { 33, 16 }, { 20, 8 }, { 24, 4 } }) {
        program.push_back(uint8_t(type));
        program.insert(program.end(), size_t(length - 1), uint8_t(type));
    }
    program.push_back(0);
    save("import_chunk_search", "kurzweil-segments", program);

    // One file per content rule of the type check, behind the selector byte of
    // the extension it is listed under.
    auto pad = [](Bytes bytes, size_t size) {
        // Lengthens with zeros up to a given size and leaves longer contents as they are. An empty
        // "SCsi" form has 12 bytes and becomes 24, for instance.
        bytes.resize(std::max(bytes.size(), size), 0);
        return bytes;
    };
    Bytes kurzweil(32, 0);
    kurzweil[7] = 16; // an object length below the file's
    // Name of the seed, extension to pretend, and content. The first four have an empty extension,
    // so that the content alone has to tell the type; the others carry the mark that belongs to
    // their extension.
    const std::tuple<const char*, const char*, Bytes> typed[] = {
        { "riff-without-extension", "", files.sliceWav },
        { "form-without-extension", "", pad(form("SCsi", {}, true), 24) },
        { "fsfs-without-extension", "", pad(text("FSFSDEV3SPLXPROG"), 24) },
        { "map-without-extension", "", pad(text("01234567QVMapFile"), 24) },
        { "ins-form", ".ins", form("SCin", {}, true) },
        { "m5p", ".m5p", text("mult1234") },
        { "bnk", ".bnk", pad(join({ Bytes(24, 0), text("O1Fine") }), 40) },
        { "pcg", ".pcg", pad(text("KORGP"), 24) },
        { "ksc", ".ksc", text("#KSC\r\nsample.kmp\r\n") },
        { "fxp", ".fxp", pad(join({ text("CcnK"), Bytes(12, 0), text("VsSr") }), 32) },
        { "txt", ".txt", text("a list of vst samples, two\r\n") },
        { "dat", ".dat", pad(text("PluG"), 24) },
        { "krz", ".krz", kurzweil },
        { "out", ".out", pad(text("0000S5"), 24) },
        { "wav", ".wav", files.sliceWav },
        { "aif", ".aif", files.transientAiff },
        { "efe", ".efe", pad(Bytes(51, 3), 600) },
    };
    for (const auto& [name, extension, content] : typed) {
        // The selector is looked up by extension and not written as a number, so the seeds keep
        // their meaning when the target's list of extensions changes order.
        Bytes input { fuzz::importExtensionSelector(extension) };
        input.insert(input.end(), content.begin(), content.end());
        save("import_file_types", name, input);
    }
}

// Disk images of three blocks, each with one family's mark where the
// recognition looks for it; one whose first word sends it to block 128.
void mediaImages()
{
    // Name, byte offset of the mark in the image, and the mark. With blocks of 512 bytes, 512 and
    // 1024 are the starts of the second and third block. The marks with zero bytes inside are
    // given with their length. The last one reads as the little-endian number 128, and that block
    // would start at byte 65536, far behind the end of these small images.
    const std::tuple<const char*, size_t, std::string> marks[] = {
        { "emu", 0, "EMU3" },
        { "akai", 128, ";4@AENJ" },
        { "roland-s770", 4, "S770" },
        { "hfs", 1024, "BD" },
        { "yamaha", 512, "YAMAHA_dev3" },
        { "mpc", 0, std::string("\xEB\0\0MPC2000", 10) },
        { "kurzweil", 3, "KCDM" },
        { "block-128", 0, std::string("\x80\x00", 2) },
    };
    for (const auto& [name, offset, mark] : marks) {
        Bytes image(3 * 512, 0);
        // Copies without a bounds check, so offset plus length has to stay within the 1,536 bytes;
        // the furthest mark here ends at 1026.
        std::copy(mark.begin(), mark.end(), image.begin() + std::ptrdiff_t(offset));
        save("import_media", name, image);
    }
}

// The import library's settings file as a user writes it.
void settingsFiles()
{
    // Has both comment styles, a quoted value with spaces around its equals sign, and a value that
    // contains an equals sign itself, so the line has to be split at the first one.
    save("import_settings_file", "morvex.ini",
        "; tuning of the conversions\r\nCopySamples = \"1\"\r\n// old\r\nSamplePath=C:\\Samples=x\r\n");
}

// Zlib streams written by the engine's compressed file stream: empty, a short
// text of lines, and a text longer than one raw piece.
void compressedFiles()
{
    std::string longText;
    // Adds lines until the text is longer than one raw piece by at least 1,000 bytes, so the
    // stream needs a second piece. The numbers jump about (0, 7919, 5831, ...) and, 10007 being
    // prime, repeat only after 10,007 lines.
    for (int line = 0; longText.size() < BFileCompressed::kPieceSize + 1000; ++line)
        longText += "line " + std::to_string(line * 7919 % 10007) + "\n";
    for (const auto& [name, content] : { std::pair<const char*, std::string> { "empty", "" },
             { "lines", "first line\nsecond line\nlast" }, { "long", longText } }) {
        // Writes to memory: setBuffer() gets no buffer of the caller's, and the file's own bytes
        // are fetched after closing.
        BFileCompressedMem file;
        if (file.setBuffer(nullptr, 0, true) != BFile::kOk)
            throw std::runtime_error("cannot set up a compressed memory file");
        // For the empty text write() is not called at all, so that seed is what opening and
        // closing alone produce.
        if (!content.empty() && file.write(content.data(), uint32_t(content.size())) != content.size())
            throw std::runtime_error("cannot compress the seed text");
        // Has to come before data() and length(): a deflate stream gets its last bytes when it is
        // finished, and without them the seed would be cut short.
        file.close();
        save("compressed_file", name, Bytes(file.data(), file.data() + file.length()));
    }
}


// --- services ----------------------------------------------------------------

void serviceSupport()
{
    using namespace QV::GP;
    registerPredefinedFileTypes();
    // JSON as the service reads it: a product description, an update list
    // with per-platform values, and the grammar's rarer forms.
    const char* documents[] = {
        R"({"Item":"Product","Timestamp":"2016-Mar-04 10:20:30","Version":3,"UPID":"01234567-89ab-cdef-0123-456789abcdef",)"
        R"("Name":"Library","Flavours":[{"Name":"Full","Value":1}],"PluginIDs":[{"fx":true,"id":1234}]})",
        "{\"updates\":[{\"update_id\":7,\"title\":[{\"platform\":\"PC\",\"Value\":\"Win\"},{\"platform\":\"Mac\",\"Value\":\"Mac\"}],"
        "\"files\":[{\"url\":\"http://127.0.0.1/a\",\"filesize\":12.5e3}]}]}",
        "\r\n[1 2 3, +1, .5, 5., NaN, -Infinity, nan(x), true, false, null, \"a\\\\b\\\"c\td\xc3\xa9\"]\t",
        "{\"a\":1,\"a\":2,\"k\":[{\"x\":{}}],\"m\":[[],[[]]]}",
    };
    int i = 0;
    // Numbered by position, document0 to document3. The third one is deliberately loose: values
    // without commas between them, a leading plus, numbers without a digit before or after the
    // point, and names for values that are not numbers.
    for (const char* document : documents)
        save("service_json", "document" + std::to_string(i++), std::string(document));

    // The catalogues as the program carries them and as XML catalogue files.
    const auto mo = platform::thisModule().find("LOCA", "APPLICATION_ENG");
    const auto* first = reinterpret_cast<const uint8_t*>(mo.data());
    save("translation_catalogues", "application-eng", Bytes(first, first + mo.size()));
    // The XML layer must be started before the first document is made. productRecords runs later
    // and therefore asks first whether it has been started already.
    QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    QV::XML::XmlDocument document;
    QV::XML::createXmlDocument(document, "catalogue");
    QV::XML::XmlNode root;
    QV::XML::xmlDocumentElement(document, root);
    QV::XML::setXmlAttribute(root, "language", "DEU");
    for (const char* domainName : { "default", "help_tags" }) {
        QV::XML::XmlNode domain = root;
        QV::XML::addXmlTextElement(domain, "domain");
        QV::XML::setXmlAttribute(domain, "name", domainName);
        QV::XML::XmlNode entry;
        // In the file this is a backslash and the letter n, two characters and no line break. The
        // original text in the attribute below is written the same way, so both sides go through
        // the same unescaping.
        const std::string text = "Zeile\\nzwei";
        QV::XML::addXmlTextElement(domain, "s", &text, &entry);
        QV::XML::setXmlAttribute(entry, "o", "Line\\ntwo");
    }
    Bytes xml;
    // Turns the finished tree into bytes in memory; no scratch file is involved.
    QV::XML::serialiseXmlDocumentToBuffer(document, xml);
    save("translation_catalogues", "xml-catalogue", xml);

    // A service log with lines of every kind, written by the log itself.
    struct Writer : QV::Pelvar::SupportsLogging {
    } writer;
    const std::string path = scratch("pelvar.log");
    // One log object serves the whole process. It is opened on a scratch file here and closed
    // again below, so that it does not stay attached to that file for the functions that follow.
    QV::Pelvar::ServiceLog& log = QV::Pelvar::ServiceLog::instance();
    log.open(FileName(path), 8,
             QV::Pelvar::makeEngineBanner("Service Engine", qv::commons::VersionNumber(1100016), 10, 0) + "\n\n");
    writer.log("Engine::init", 4);
    writer.log("could not open info json file!", 1);
    writer.log("Generating random UPID", 2);
    // Contains a letter of two UTF-8 bytes; the other messages are plain ASCII.
    writer.log("Processing step 1: caf\xc3\xa9", 7);
    // The file is read back right after this, so the log has to be closed for its lines to be
    // complete on disk.
    log.close();
    save("service_log_lines", "pelvar-log", readFile(path));
}

// --- toolkit ------------------------------------------------------------------

// Forms written by the form writer, with both control classes the target
// registers; picture and font maps in their compiled layout.
void formResources()
{
    // Starts the toolkit for the whole function; exitToolkit() at its end is the counterpart. The
    // controls and forms in between depend on it.
    if (!QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord))
        throw std::runtime_error("cannot start the toolkit");
    // Makes the class known under its name. createControl("Text") in the loop finds it by that
    // name, so the registration has to come first.
    fuzz::TextControl::registerClasses();
    // Three forms that grow: the number is used as the background mode, and the form gets one text
    // control more than the number, so 1, 2 and 3 of them, plus one plain control at the end.
    for (int variant = 0; variant < 3; ++variant) {
        QV::QGL::Form form;
        form.setSize(200, 100);
        form.setBackgroundMode(variant);
        form.setBackgroundColour(0xFF203040);
        for (int i = 0; i < variant + 1; ++i) {
            auto text = QV::QGL::createControl("Text");
            // Gives access to the subclass's own members while the pointer still owns the control.
            // The cast is unchecked and relies on the name "Text" being registered for this class.
            auto& control = static_cast<fuzz::TextControl&>(*text);
            control.setId(10 + i);
            // Places the controls in a row, 18 wide with a gap of 2: the third one, i = 2, reaches
            // from 40 to 58.
            control.setRect({i * 20, 5, i * 20 + 18, 25});
            control.setHintKey(i == 0 ? "HINT" : "");
            control.setAnchor(uint32_t(i) * 0x11);
            control.setLayer(i * 4);
            control.text = "label " + std::to_string(i);
            // Hands the control over to the form. The local pointer is empty afterwards, so
            // everything that is to be stored must have been set before.
            form.addControl(std::move(text));
        }
        auto plain = QV::QGL::createControl("Control");
        plain->setId(99);
        plain->setRect({0, 50, 50, 60});
        form.addControl(std::move(plain));
        save("form_resource", "form" + std::to_string(variant), written([&](QV::GP::Stream& s) {
                 // A refused form becomes an exception inside the body of written(), which leaves
                 // through save()'s argument before a file is opened. The other forms in this
                 // function are checked in the same way.
                 if (!form.writeResource(s))
                     throw std::runtime_error("cannot write the form");
             }));
    }
    {
        // The toolkit's own control classes, each with its part.
        QV::QGL::Form form;
        form.setSize(160, 120);
        auto label = std::make_unique<QV::QGL::LabelControl>();
        label->setId(1);
        label->setRect({0, 0, 80, 20});
        label->setText("Label\nline two");
        label->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
        label->setBackgroundColour(0xFF335577);
        // These controls are made directly and not by createControl() with a class name, so the
        // type name is given by hand. The remaining toolkit controls in this function are treated
        // the same way.
        label->setTypeName("Label");
        form.addControl(std::move(label));
        auto button = std::make_unique<QV::QGL::SwitchControl>();
        button->setId(2);
        button->setRect({0, 0, 40, 40});
        button->setText("OK");
        button->setToggles(true);
        button->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundColour);
        button->setTypeName("Switch");
        form.addControl(std::move(button));
        auto sub = std::make_unique<QV::QGL::SubFormControl>();
        sub->setId(3);
        sub->setRect({80, 0, 160, 120});
        // The control names the form it shows by class; the form itself is not part of this
        // resource.
        sub->setFormClassName("Plain");
        sub->setTypeName("SubForm");
        form.addControl(std::move(sub));
        auto menu = std::make_unique<QV::QGL::PopupMenu>();
        menu->setId(4);
        menu->addItem("First", nullptr, 1);
        menu->addSeparator();
        menu->addItem("Second", nullptr, 2);
        menu->setTypeName("PopupMenu");
        form.addControl(std::move(menu));
        save("form_resource", "toolkit_controls", written([&](QV::GP::Stream& s) {
                 if (!form.writeResource(s))
                     throw std::runtime_error("cannot write the form");
             }));
    }
    {
        // The edits, selectors, lists, trees and menu trees, each with its
        // part.
        QV::QGL::Form form;
        form.setSize(200, 160);
        auto edit = std::make_unique<QV::QGL::TextEditControl>();
        edit->setRect({0, 0, 80, 18});
        edit->setText("Name");
        edit->setTypeName("TextEdit");
        form.addControl(std::move(edit));
        auto value = std::make_unique<QV::QGL::ValueEditControl>();
        value->setRect({0, 20, 60, 38});
        // The type is chosen before the value is set, so that -6 is taken as a 32-bit integer,
        // which also fits the %d of the format.
        value->setValueType(QV::QGL::EditValue::kInt32);
        value->setFormat("%d dB");
        value->setValue(-6);
        value->setTypeName("ValueEdit");
        form.addControl(std::move(value));
        auto knob = std::make_unique<QV::QGL::SelectorControl>();
        knob->setRect({0, 40, 32, 72});
        knob->setSteps(5);
        knob->setNormalisedValue(0.5);
        knob->setTypeName("Selector");
        form.addControl(std::move(knob));
        auto list = std::make_unique<QV::QGL::ListControl2>();
        list->setRect({80, 0, 200, 80});
        // The columns must exist before they get their headers, because setHeaderText() addresses
        // them by index, here 0 and 1.
        list->setColumnCount(2);
        list->setHeaderText(0, "Name", 60);
        list->setHeaderText(1, "Size", 40);
        list->setTypeName("List2");
        form.addControl(std::move(list));
        auto tree = std::make_unique<QV::QGL::TreeControl>();
        tree->setRect({80, 80, 200, 160});
        tree->setTypeName("Tree");
        form.addControl(std::move(tree));
        auto menu = std::make_unique<QV::QGL::PopupMenuControl>();
        menu->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>("Open", 1));
        menu->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SubMenuMenuEntry>("Recent", 2));
        // The first argument is the place in the menu tree: {} adds at the top level, {1} below
        // the top-level entry with index 1. That is the sub-menu "Recent", which for this reason
        // has to be added before its child.
        menu->addMenuEntry({1}, std::make_unique<QV::QGL::DETAIL::CheckboxMenuEntry>("One", 3, true));
        menu->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
        menu->setTypeName("PopupMenuControl");
        form.addControl(std::move(menu));
        save("form_resource", "toolkit_controls_more", written([&](QV::GP::Stream& s) {
                 if (!form.writeResource(s))
                     throw std::runtime_error("cannot write the form");
             }));
    }
    // Found by fuzzing: a list whose edges lie further apart than 32 bits
    // hold (refused when read), and one at the end of the range.
    const std::pair<const char*, QV::QGL::Rect> farLists[] = {
        {"list_edges_apart", {INT32_MAX, 0, INT32_MIN, 80}},
        {"list_at_range_end", {INT32_MAX - 1, 0, INT32_MAX, 80}},
    };
    // One list to a form, so a reader that refuses the first rectangle does not hide the second.
    // In the first the edges are 2^32 - 1 apart, which no signed 32-bit width can hold; in the
    // second the width is 1, but a step beyond the right edge would overflow.
    for (const auto& [name, rect] : farLists) {
        QV::QGL::Form form;
        form.setSize(64, 64);
        auto list = std::make_unique<QV::QGL::ListControl2>();
        list->setRect(rect);
        list->setColumnCount(1);
        list->setHeaderText(0, "Name", 60);
        list->setTypeName("List2");
        form.addControl(std::move(list));
        save("form_resource", name, written([&](QV::GP::Stream& s) {
                 if (!form.writeResource(s))
                     throw std::runtime_error("cannot write the form");
             }));
    }
    save("form_resource", "picture_map", written([](QV::GP::Stream& s) {
             s.writeUInt32(1);
             // Agrees with the two ids in the loop below. A further picture needs this number
             // raised along with the list.
             s.writeUInt32(2);
             for (uint32_t id : {353u, 448u}) {
                 s.writeUInt32(id);
                 s.writeString("PANEL.PNG");
                 QV::UIA::PictureProperties properties;
                 properties.setFrameCount(2);
                 properties.write(s);
             }
         }));
    // Written word by word, as no writer for this map is used here. The counts stand ahead of what
    // they count: the 2 after the font name goes with the two numbers that follow it.
    save("form_resource", "font_map", written([](QV::GP::Stream& s) {
             s.writeUInt32(1);
             s.writeUInt32(1);
             s.writeUInt32(1);
             s.writeString("DEJAVUSANS.TTF");
             s.writeUInt32(2);
             s.writeInt32(12);
             s.writeInt32(14);
             for (int32_t v : {0, 0, 0})
                 s.writeInt32(v);
             s.writeInt8(1);
             for (uint32_t c : {0xFFE6E6E6u, 0xFFFFFFFFu, 0xFF3874D8u, 0u})
                 s.writeUInt32(c);
         }));
    // The forms above live in blocks and loops that have ended by now, so no control is left when
    // the toolkit shuts down.
    QV::QGL::exitToolkit();
}

// Akai disk images, MESA, program and STS files: written by the Akai reader
// tests' own image builder (python3), which the corpus folder's checkout
// holds.
void akaiImages()
{
    // Finds the builder from the corpus folder and not from the program's own location, so the
    // command line decides which checkout is used. A corpus folder elsewhere ends in the exception
    // below, with the path that was tried.
    const fs::path builder =
        fs::absolute(gCorpus).lexically_normal().parent_path().parent_path() /
        "sampleimport/formats/akai/tests/data/akai_builder.py";
    if (!fs::exists(builder))
        throw std::runtime_error("no Akai image builder at " + builder.string());
    // The builder gets the word "seeds" and the target's folder and writes its files there itself,
    // so these seeds do not pass through save(). Both paths are in single quotes to keep spaces
    // together.
    const std::string command =
        "python3 '" + builder.string() + "' seeds '" + (gCorpus / "import_akai").string() + "'";
    // Not zero when the shell cannot start python3, and when the script ends with an error. The
    // message repeats the command, so that it can be run by hand.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the Akai image builder failed: " + command);
}

// ASR-X instruments: written by the ASR-X tests' own fixture writer
// (python3), which the corpus folder's checkout holds.
void asrxInstruments()
{
    // Follows the same steps as akaiImages: find the script two levels above the corpus folder,
    // check that it is there, and let it fill the target's folder.
    const fs::path writer = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path()
        / "sampleimport/formats/asrx/tests/data/make_sou.py";
    if (!fs::exists(writer))
        throw std::runtime_error("no ASR-X fixture writer at " + writer.string());
    // A relative corpus folder works here too, because the child process starts in this program's
    // current folder.
    const std::string command = "python3 '" + writer.string() + "' seeds '" + (gCorpus / "import_asrx").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the ASR-X fixture writer failed: " + command);
}

// EXS24 instruments for the chunk model and the converter: written by the
// EXS24 converter tests' own file builder (python3), which the corpus
// folder's checkout holds.
void exsModelFiles()
{
    // The script is looked for before it is started, so a wrong corpus folder is told apart from a
    // builder that ran and failed.
    const fs::path builder = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path()
        / "sampleimport/formats/exs/tests/data/exs_builder.py";
    if (!fs::exists(builder))
        throw std::runtime_error("no EXS24 file builder at " + builder.string());
    const std::string command =
        "python3 '" + builder.string() + "' seeds '" + (gCorpus / "import_exs_model").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the EXS24 file builder failed: " + command);
}

// GigaStudio files libgig wrote (libgig_writer, beside the build's
// programs), in both versions, with samples of 400 frames into `folder`
// (the version-3 file stays below the targets' 64 KiB).
void libgigFiles(const fs::path& folder)
{
    // Takes the real path of the running program from /proc, which ties this step to Linux, and
    // goes two levels up: for /b/fuzz/fuzz_seed_corpus the writer is expected at /b/libgig_writer.
    // It is a compiled program of the build and so cannot be found from the checkout.
    const fs::path writer = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "libgig_writer";
    // The writer is given a file name and not a folder, so the folder has to exist before the
    // command runs.
    fs::create_directories(folder);
    for (const char* version : {"2", "3"}) {
        // The version goes into the file name and into the arguments, which gives libgig-v2.gig
        // and libgig-v3.gig; the last argument is the number of frames.
        const std::string command = "'" + writer.string() + "' '" + (folder / ("libgig-v" + std::string(version) + ".gig")).string()
            + "' " + version + " 400";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("libgig_writer failed: " + command);
    }
}

// GigaStudio files: written by the GigaStudio reader tests' own file writer
// (python3, sample data made by sox), which the corpus folder's checkout
// holds, and by libgig.
void gigaFiles()
{
    const fs::path writer = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path()
        / "sampleimport/formats/giga/tests/data/make_giga.py";
    if (!fs::exists(writer))
        throw std::runtime_error("no GigaStudio file writer at " + writer.string());
    const std::string command = "python3 '" + writer.string() + "' seeds '" + (gCorpus / "import_giga").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the GigaStudio file writer failed: " + command);
    // Adds the two library-written files to the same folder. Their names start with "libgig-",
    // which keeps them apart from the script's own.
    libgigFiles(gCorpus / "import_giga");
}

// HALion programs: the file header, a root header block from
// MakeHALionHeader, sample chunks with key switches, velocity ranges and a
// release trigger, and a "Harp" chunk; then the same program regrouped by
// SortIntoFolders in one level, two levels and given folders.
void halionPrograms()
{
    using morvex::ByteArray;
    // Builds a complete program for each of the three versions by hand, then lets the converter's
    // own code regroup copies of it. The file is one byte vector that grows to the end; sizes are
    // filled in once the bytes they count are there.
    for (int32_t version : { 0, 1, 2 }) {
        ByteArray root;
        morvex::MakeHALionHeader(root, u"Seed", version);
        Bytes program(60, 0);
        std::copy_n("CcnK", 4, program.begin());
        std::copy_n("FPCh", 4, program.begin() + 8);
        // The program kind the source listing checks.
        std::copy_n(version == 0 ? "VsSS" : version == 1 ? "VsSr" : "LM42", 4, program.begin() + 16);
        program.insert(program.end(), root.data(), root.data() + root.size());
        // Written over the first four bytes of the root header that was inserted just before, so
        // it must come after the insertion.
        std::copy_n("HALP", 4, program.begin() + 60);
        // Writes a big-endian word at a position. It goes through the vector by index and keeps no
        // pointer, so it stays usable while the vector grows and is reallocated.
        const auto put = [&](std::size_t at, uint32_t value) {
            for (int k = 0; k < 4; ++k)
                program[at + static_cast<std::size_t>(k)] = static_cast<uint8_t>(value >> (24 - 8 * k));
        };
        put(64, 2040);
        // Four sample chunks, and the bits of i pick their properties: the low bit the velocity
        // half, the high bit the key switch. Together they give the four combinations.
        for (int i = 0; i < 4; ++i) {
            // Start of this chunk. Offsets in the chunk are counted from here, and its size is
            // computed from it at the end of the loop.
            const std::size_t s = program.size();
            const std::string texts = "C:\\Samples\\s" + std::to_string(i) + ".wav";
            // 16 bytes of chunk header, filled with zeros and completed by the lines below; then
            // come the path, its closing zero, a one-letter second text with its zero (A to D) and
            // 1,800 zero bytes for the sections.
            program.resize(s + 16, 0);
            std::copy_n("HaSm", 4, program.begin() + static_cast<std::ptrdiff_t>(s));
            put(s + 8, version == 2 ? 4112 : version == 1 ? 4111 : 4109);
            program.insert(program.end(), texts.begin(), texts.end());
            program.push_back(0);
            program.push_back(static_cast<uint8_t>('A' + i));
            program.push_back(0);
            program.resize(program.size() + 1800, 0);
            // The lookup of sections works on the converter's array type, so the bytes so far are
            // copied into one. The offsets found there are valid in the vector too, because put()
            // changes bytes and no lengths.
            const ByteArray view = [&] {
                ByteArray a;
                a.Allocate(program.size());
                a.CopyMem(0, program.data(), program.size());
                return a;
            }();
            // The sections lie behind texts of varying length, so their offsets are asked for and
            // not computed here. The result is cast to an unsigned offset at once, which presumes
            // that the section is found.
            const std::size_t s6 = static_cast<std::size_t>(morvex::GetHALionSection(view, static_cast<int64_t>(s), version, 262));
            const std::size_t s7 = static_cast<std::size_t>(morvex::GetHALionSection(view, static_cast<int64_t>(s), version, 263));
            // Even chunks get the velocities 0 to 63 and odd ones 64 to 127.
            put(s6 + 236, i % 2 ? 64 : 0);
            put(s6 + 240, i % 2 ? 127 : 63);
            // Chunks 0 and 1 get 36 and chunks 2 and 3 get 38, stored as a fraction of 127. The
            // float's bits are copied into a word with memcpy and then written big-endian like the
            // other words.
            const float low = (i < 2 ? 36.0f : 38.0f) / 127;
            uint32_t word = 0;
            std::memcpy(&word, &low, 4);
            put(s7, word);
            put(s7 + 8, 122);
            // The fourth chunk alone differs here; this is the one that the release grouping below
            // can set apart.
            put(s7 + 36, i == 3 ? 2 : 5);
            // The chunk is complete now, so its size is known: the bytes since its start, less the
            // 8 of id and size.
            put(s + 4, static_cast<uint32_t>(program.size() - s - 8));
        }
        const std::string harp = "Harp";
        program.insert(program.end(), harp.begin(), harp.end());
        // The first four bytes are the size, 4, as a big-endian word, and the other four are the
        // payload it counts.
        for (uint8_t b : { 0, 0, 0, 4, 1, 2, 3, 4 })
            program.push_back(b);
        // The two sizes of the file are written last, after the final byte was appended: what
        // follows the first 8 bytes, and what follows the 60 bytes of the file header.
        put(4, static_cast<uint32_t>(program.size() - 8));
        put(56, static_cast<uint32_t>(program.size() - 60));
        const std::string stem = "v" + std::to_string(version);
        save("import_halion", stem + ".fxp", program);
        // The flag sets are 1, 3 | 8 = 11 and 5. Each round starts from a fresh copy, since the
        // regrouping rewrites the array it is given.
        for (const auto& [name, flags] : { std::pair { "-keys", 1 }, std::pair { "-nested", 3 | 8 }, std::pair { "-release", 5 } }) {
            ByteArray rewritten;
            rewritten.Allocate(program.size());
            rewritten.CopyMem(0, program.data(), program.size());
            // A program that the function declines to regroup gives no seed, and the run goes on.
            if (morvex::SortIntoFolders(rewritten, {}, {}, version, flags, false))
                save("import_halion", stem + name + ".fxp", Bytes(rewritten.data(), rewritten.data() + rewritten.size()));
        }
        ByteArray given;
        given.Allocate(program.size());
        given.CopyMem(0, program.data(), program.size());
        // Here the folders are given instead of found: the indices stand for the four sample
        // chunks in order, so the first and last go to "Strings" and the two in the middle to
        // "Pads".
        if (morvex::SortIntoFolders(given, { u"Strings", u"Pads" }, { 0, 1, 1, 0 }, version, 0, true))
            save("import_halion", stem + "-given.fxp", Bytes(given.data(), given.data() + given.size()));
    }
}

// The service library parses JSON but writes none: the records' JSON
// objects as compact text, keys in their order, the parser's two escapes.
std::string jsonSeedText(const QV::Pelvar::JSON::Object& object);

// Tries the kinds one after another and writes the first that fits; what is none of them comes out
// as null. Arrays and objects call back into this function and the one below, so nesting follows
// the tree to its depth.
std::string jsonSeedText(const QV::Pelvar::JSON::Value& value)
{
    namespace JSON = QV::Pelvar::JSON;
    if (const std::string* text = JSON::stringOf(value)) {
        std::string quoted = "\"";
        // Only the quote and the backslash are escaped. Other bytes, UTF-8 letters included, are
        // copied as they are.
        for (const char c : *text) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    if (const auto number = JSON::numberOf(value)) {
        char buffer[32];
        // Seventeen significant digits are enough to get the same double back when the text is
        // read. Whole numbers stay short, so 5 is written as "5", while 0.1 becomes
        // 0.10000000000000001. The longest result fits well into 32 bytes.
        std::snprintf(buffer, sizeof buffer, "%.17g", *number);
        return buffer;
    }
    if (const auto flag = JSON::boolOf(value))
        return *flag ? "true" : "false";
    if (const auto object = JSON::objectOf(value))
        return jsonSeedText(*object);
    if (const auto array = JSON::arrayOf(value)) {
        std::string text = "[";
        // The comma is put in front of each element except the first, so an empty array is "[]".
        for (std::size_t i = 0; i < array->size(); ++i)
            text += (i ? "," : "") + jsonSeedText(array->elements()[i]);
        return text + "]";
    }
    return "null";
}

std::string jsonSeedText(const QV::Pelvar::JSON::Object& object)
{
    std::string text = "{";
    // The keys are wrapped as values, so they get the same quoting as other texts. They come from
    // the object itself, so the lookup finds them and its result can be used without a check.
    for (std::size_t i = 0; i < object.keys().size(); ++i)
        text += (i ? "," : "") + jsonSeedText(QV::Pelvar::JSON::Value(object.keys()[i])) + ":"
            + jsonSeedText(*object.find(object.keys()[i]));
    return text + "}";
}

// E-mu disk images and bank files: written by the E-mu reader tests' own
// image builder (python3), which the corpus folder's checkout holds.
void emuImages()
{
    // Same search from the corpus folder as in akaiImages; the builder belongs to the reader's
    // tests, so the seeds and the tests use one description of the format.
    const fs::path builder =
        fs::absolute(gCorpus).lexically_normal().parent_path().parent_path() /
        "sampleimport/formats/emu/tests/data/emu_builder.py";
    if (!fs::exists(builder))
        throw std::runtime_error("no E-mu image builder at " + builder.string());
    const std::string command =
        "python3 '" + builder.string() + "' seeds '" + (gCorpus / "import_emu").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the E-mu image builder failed: " + command);
}

// Banks and bundles for the sample extractions, with the extraction's
// selector byte first: written by the extraction tests' fixture builders
// (python3), which the corpus folder's checkout holds.
void sampleExtractionSeeds()
{
    const fs::path checkout = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    // Both scripts write into the one folder given below, so the names they choose for their files
    // must not collide.
    for (const char* script : { "sampleimport/formats/emu/tests/data/emu_sample_banks.py",
             "sampleimport/formats/mpc/tests/data/mpc_samples.py" }) {
        const fs::path builder = checkout / script;
        if (!fs::exists(builder))
            throw std::runtime_error("no sample fixture builder at " + builder.string());
        const std::string command =
            "python3 '" + builder.string() + "' seeds '" + (gCorpus / "import_sample_extraction").string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the sample fixture builder failed: " + command);
    }
}

// Banks, volumes and programs for the zone translation, with their
// positions: written by the zone converters' reference script (python3),
// which the corpus folder's checkout holds.
void zoneSeeds()
{
    // Here the script is the reference that the converters are compared with, and its "seeds" mode
    // is used just to get its inputs.
    const fs::path script = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path() /
        "sampleimport/formats/emu/tests/data/zone_reference.py";
    if (!fs::exists(script))
        throw std::runtime_error("no zone reference script at " + script.string());
    const std::string command =
        "python3 '" + script.string() + "' seeds '" + (gCorpus / "import_zones").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the zone reference script failed: " + command);
}

// Product descriptions' members, written by the registry's own writers
// (XML); the JSON service layer has no text writer, so the JSON seeds are
// texts in the form the writers' trees take, and whole records
// are the JSON writer's trees as text.
void productRecords()
{
    using namespace QV::Pelvar;
    namespace XML = QV::XML;
    // serviceSupport starts the XML layer earlier in main's order. The test keeps this function
    // usable by itself and avoids a second start.
    if (!XML::isXmlSubsystemStarted())
        XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);

    // One record is filled step by step and used at two stages: first for the XML members written
    // one by one, then, with more fields, as a whole record in the hint document and the JSON
    // seeds.
    ProductInfo info;
    info.name = "Library";
    info.upid = QV::GP::parseUUID("6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60");
    // A condition that is reused below for names, visibility and the registry key. The target is a
    // set of bits, here two plug-in formats at once.
    PropertyCondition vst;
    vst.target = kTargetVST | kTargetAU;
    vst.setMinVersion("1.0");
    vst.setPlatform("win");
    vst.setOSMin("6.1");
    // The name without a condition comes first and the conditional one second, so the list has a
    // general entry and an exception to it.
    info.binNames.append(PropertyCondition(), "Library");
    info.binNames.append(vst, "Library VST");
    info.visibility.append(vst, 0x1f);
    // The four data bytes are the beginning of the PNG signature, which is enough for a picture
    // that is carried and not decoded. The icon below names a product family instead, which gives
    // the other kind.
    info.logo = ProductPicture { PictureKind::data, {}, { 0x89, 0x50, 0x4E, 0x47 }, {} };
    info.icon = ProductPicture { PictureKind::family, {}, {}, { "Family", 2 } };
    info.shopLink = "https://shop.example.invalid/";
    info.addProductNumbers("0010a100G");
    // Bounded on one side: it has a highest version and no lowest. A default VersionRange() is
    // open on both sides.
    VersionRange range;
    range.maxVersion = qv::commons::VersionNumber(2, 0, 0, 0);
    info.relevance[range] = { ApplicationRef { 5, {}, true }, ApplicationRef { 10, range, false } };
    info.addSupersession({ range, QV::GP::parseUUID("0e7f1d2c-3b4a-4958-8677-a1b2c3d4e5f6"), VersionRange() });
    FactoryLibraryEntry full;
    full.full = true;
    full.name = "Factory";
    full.directory = "Factory Dir";
    full.directoryMode = FactoryDirectoryMode::registry;
    // Taken from the product's own relevance, so the map has to be filled before this line.
    full.relevance = info.relevance;
    info.factoryLibraries()[range] = full;
    FactoryLibraryEntry shortForm;
    shortForm.name = "Short";
    // The map is keyed by version range, and the default range is a key of its own, so the short
    // entry stands beside the full one.
    info.factoryLibraries()[VersionRange()] = shortForm;
    info.bundleMembers["001"] = { "001", QV::PA::SNPID(1) };
    // The flavour is given the address of its product, so info has to stay where it is from here
    // on.
    info.flavours.push_back(ProductFlavour(&info));
    info.flavours.back().name = "Flavour";
    info.flavours.back().value = 2;

    XML::XmlDocument document;
    XML::createXmlDocument(document, "Product");
    XML::XmlNode product;
    XML::xmlDocumentElement(document, product);
    XML::addXmlTextElement(product, "Name", info.name);
    info.visibility.writeXml(product);
    writeRelevanceXml(product, info.relevance);
    writeZQSEnabledXml(product, info.zqsEnabled);
    addXmlPicture(product, "Icon", info.icon);
    // The class name in front of the function switches off virtual dispatch: this writes the base
    // class's members and not the whole product. The elements that the derived writer would add
    // are put in by hand around it.
    static_cast<const ProductInfoBase&>(info).ProductInfoBase::writeXml(product);
    XML::XmlNode flavour;
    // With no text given, the element starts empty, and the last argument receives it, so that the
    // flavour can be written inside.
    XML::addXmlTextElement(product, "Flavour", nullptr, &flavour);
    info.flavours.back().writeXml(flavour);
    XML::XmlNode members;
    XML::addXmlTextElement(product, "Members", nullptr, &members);
    XML::addXmlTextElement(members, "Member", std::string("001"));
    // The member list gets a plain number and a bundle, and the bundle has members of its own, so
    // the reader has to go down a second level.
    XML::XmlNode bundle;
    XML::addXmlTextElement(members, "Bundle", nullptr, &bundle);
    XML::addXmlTextElement(bundle, "SNPID", std::string("00a"));
    XML::XmlNode nested;
    XML::addXmlTextElement(bundle, "Members", nullptr, &nested);
    XML::addXmlTextElement(nested, "Serial", std::string("00b"));
    Bytes xml;
    XML::serialiseXmlDocumentToBuffer(document, xml);
    save("product_info_xml", "product", xml);

    const char* documents[] = {
        R"({"Name":[{"platform":"Mac","Value":"Mac"},{"platform":"All","Value":"Library"}],"SNPID":"0010a1",)"
        R"("BinName":[{"Value":"Library"},{"platform":"Win","os_min":"6.1","Value":"Library VST"}],)"
        R"("Visibility":{"platform":"mac_x64","Value":3},"RegKey":"Library",)"
        R"("Logo":{"Data":"iVBORw=="},"Icon":{"ProductFamily":{"Name":"Family","Version":2}},"Header":"header.png",)"
        R"("ZQSEnabled":{"minVersion":"1.0.0.0","value":false},)"
        R"("Relevance":[{"maxVersion":"2.0.0.0","Application":[{"nativeContent":true,"value":"zantrel"},)"
        R"({"minVersion":"1.0","nativeContent":false,"value":10}]}],)"
        R"("Supersession":[{"maxVersion":"2.0","UPID":[{"minVersion":"1.0","UPID":"0e7f1d2c-3b4a-4958-8677-a1b2c3d4e5f6"}]}],)"
        R"("Members":["001",{"SNPID":"00a","Members":["00b"]},7]})",
        R"({"ProductFamily":{"Name":"Family","Version":2},"Flavours":[{"Name":"Flavour","Value":2,"SNPID":"0a1"}],)"
        R"("PluginIDs":[{"fx":true,"id":1234},{"id":99}],"UPID":"{6b4c8f0e2f5a4d3a9a511c2b3d4e5f60}"})",
    };
    int i = 0;
    // Written as text because these variants are not what the writers give: values as lists by
    // platform, a number given as a name, and an identifier with braces and without hyphens.
    for (const char* text : documents)
        save("product_info_json", "product" + std::to_string(i++), std::string(text));

    // Whole records: a content library (the record above with its product
    // members) and an application with plug-in ids, host mode and a factory
    // library, in a hint document and as JSON objects.
    info.type = kProductContent;
    info.documentVersion = 3;
    // Computed at this point from the fields that are set so far, and stored in the record next to
    // them.
    info.hash = info.checksum();
    info.ps = "carried";
    info.internalName = "Library Internal";
    info.productFamily = { "Family", 2 };
    info.company = "Maker";
    info.vendor = "Vendor";
    info.website = "https://example.invalid/";
    info.regKey.append(PropertyCondition(), "Library Key");
    info.regKey.setResolved("Library Key");
    info.productSpecific = { { "colour", std::string("red") }, { "count", 7 } };
    readTimestampText("2016-Mar-04 10:20:30", info.timestamp);
    ProductInfo application;
    application.name = "Application";
    application.type = kProductApp;
    application.upid = QV::GP::parseUUID("0e7f1d2c-3b4a-4958-8677-a1b2c3d4e5f6");
    application.productFamily = { "Application Family", 1 };
    application.applicationId = 4711;
    application.pluginIds = { { 0, 11 }, { 1, 12 } };
    application.binNames.append(vst, "Application VST");
    application.hostMode = kHostBoth;
    application.fileExtension = "zqi";
    // Uses the same entry as the first product, which had been filled in completely above.
    application.factoryLibraries()[range] = full;
    application.regKey.append(vst, "Application Key");
    application.regKey.setResolved("Application Key");

    XML::XmlDocument hints;
    // Takes the records by address in the order in which their elements appear: the content
    // library first and the application second. The attributes below rely on that order.
    buildProductHintDocument(hints, { &info, &application });
    XML::XmlNode root;
    XML::xmlDocumentElement(hints, root);
    XML::setXmlAttribute(root, "version", "2");
    XML::XmlNode bounded;
    XML::xmlDocumentElement(hints, bounded);
    // Moves the node from the root to its first "Product" child. xmlNextSiblingElement below moves
    // it on in the same way, so the lower version bound lands on the first product and the upper
    // bound on the second.
    XML::xmlFirstChildElement(bounded, "Product");
    XML::setXmlAttribute(bounded, "minTorvVersion", "0.11.16.0");
    XML::xmlNextSiblingElement(bounded, "Product");
    XML::setXmlAttribute(bounded, "maxTorvVersion", "0.11.0.0");
    Bytes hintBytes;
    XML::serialiseXmlDocumentToBuffer(hints, hintBytes);
    save("product_info_xml", "hints", hintBytes);
    // The file readers' target: a kind byte, then the file (0 ".xml", 1
    // ".json", 5 the payload of a monolith header the target lays around it).
    auto withKind = [](uint8_t kind, const Bytes& bytes) {
        Bytes out { kind };
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };
    save("product_info_files", "hints", withKind(0, hintBytes));
    save("product_info_files", "monolith_payload", withKind(5, hintBytes));
    JSON::Object database;
    database.addString("Timestamp", "2016-Mar-04 10:20:30");
    auto list = std::make_shared<JSON::Array>();
    for (const auto& [name, record] : { std::pair { "content", &info }, std::pair { "application", &application } }) {
        JSON::Object object;
        // The record is written out twice: into a local object for a seed of its own, and below
        // into a shared one, because the array keeps its elements by shared pointer.
        record->writeToJson(object);
        save("product_info_json", name, jsonSeedText(object));
        auto element = std::make_shared<JSON::Object>();
        record->writeToJson(*element);
        list->append(element);
    }
    // A JSON product database of both records and the files it was built
    // from.
    database.addArray("ProductInfos", list);
    // Two source files, one path in Windows form and one in POSIX form. The time stamp here is all
    // digits, unlike the database's own with its month name.
    auto files = std::make_shared<JSON::Array>();
    for (const char* fileName : { "C:/Library/Library.xml", "/srv/library/Application.xml" }) {
        auto row = std::make_shared<JSON::Object>();
        row->addString("FileName", fileName);
        row->addString("Timestamp", "2016-03-04 10:20:30");
        row->addString("MD5", "0123456789abcdef0123456789abcdef");
        files->append(row);
    }
    database.addArray("FileInfos", files);
    save("product_info_json", "database", jsonSeedText(database));
    const std::string databaseText = jsonSeedText(database);
    save("product_info_files", "database", withKind(1, Bytes(databaseText.begin(), databaseText.end())));
}

// A "pal.db" written by the engine database: the schema, two installed
// versions and two resource rows.
void engineDatabases()
{
    using namespace QV::Pelvar;
    QV::GP::registerPredefinedFileTypes();
    // The file name comes from the database class, so the seed is made under the name that the
    // program uses.
    const std::string path = scratch(EngineDB::kFileName);
    // The constructor is to create the schema afresh; a file kept from an earlier run would bring
    // its old rows into the "empty" seed.
    fs::remove(path);
    {
        EngineDB db { QV::GP::FileName(path) };
        // Read while the database object is still open, directly after the constructor: the seed
        // is the bare schema. The seed with rows is read after the block has closed the database.
        save("engine_database", "empty", readFile(path));
        db.setInstalledVersion(QV::GP::parseUUID("6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60"),
                               qv::commons::VersionNumber(5, 6, 8, 0));
        db.setInstalledVersion(QV::GP::parseUUID("0e7f1d2c-3b4a-4958-8677-a1b2c3d4e5f6"),
                               qv::commons::VersionNumber(1, 0, 0, 0));
        db.setResourceVersion({ qv::commons::VersionNumber(2, 0, 0, 0), "Maker", "Library", "preset" });
        // The second resource row has no vendor, so an empty field occurs next to filled ones.
        db.setResourceVersion({ qv::commons::VersionNumber(1, 1, 0, 0), "", "Library", "snapshot" });
    }
    save("engine_database", "rows", readFile(path));
}

// The Kurzweil, MPC and Ensoniq readers' inputs, from the builders of their
// tests: Kurzweil files and Ensoniq disks and instruments from their byte
// layouts, FAT disks from mkfs.fat and mtools (cut after the blocks their
// files use, so that they fit the targets' inputs).
Bytes selected(uint8_t selector, const Bytes& bytes)
{
    // Puts the byte by which a target chooses its reader in front of the file's bytes.
    Bytes out = { selector };
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes fatSeed(const std::vector<morvex::test::FatStep>& steps, std::size_t keep)
{
    const fs::path image = fs::temp_directory_path() / "zantrel-seed-fat.img";
    // Runs the outside tools. The result is an error text and empty on success, so the test below
    // is for not empty.
    const std::string failed = morvex::test::makeFatImage(image, { 2100, 1, 0, "" }, steps);
    if (!failed.empty())
        throw std::runtime_error("mkfs.fat or mtools failed: " + failed);
    Bytes bytes = readFile(image);
    fs::remove(image);
    // Cuts to the wanted length but does not lengthen a smaller image, which a plain resize()
    // would fill with zeros. What is kept has to reach past the last block that the copied files
    // use.
    bytes.resize(std::min(bytes.size(), keep));
    return bytes;
}

Bytes kurzweilSeedFile()
{
    using namespace morvex::test;
    // Builds a file with two layers, three keymaps and four samples that refer to one another by
    // number: layers name keymaps, and keymaps name samples 200 to 203.
    KurzweilFileBuilder builder;
    KurzweilLayerSpec fixed;
    fixed.lowKey = 36;
    fixed.highKey = 60;
    fixed.firstKeymap = 1;
    // This layer has two keymaps, 1 and 2, while the second layer makes do with keymap 3.
    fixed.secondKeymap = true;
    fixed.secondKeymapId = 2;
    fixed.parameters = { { 4, 6 }, { 20, 6 }, { 19, 12 }, { 30, 2 } };
    KurzweilBytes functions(16, 0);
    functions[0] = 83;
    functions[3] = 0x30;
    functions[15] = 0x04;
    fixed.after = { functions };
    KurzweilLayerSpec keyed;
    keyed.explicitVelocity = true;
    keyed.lowVelocityMinus64 = -64;
    keyed.firstKeymap = 3;
    keyed.transposeA = 2;
    builder.program(1, { fixed, keyed });
    builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
    builder.keymap(2, 201, 3, 2, kurzweilEntries(2, 0, 0));
    KurzweilBytes entries = kurzweilEntries(4, 1, 202);
    // Keymap 3 starts with sample 202 in all of its entries. The upper half is changed to 203
    // here: an entry has 4 bytes with the sample number in the two from byte 1 on, so entry 64 is
    // changed at bytes 257 and 258.
    for (std::size_t e = 64; e < 128; ++e)
        kurzweilPut(entries, e * 4 + 1, 203, 2);
    std::array<int, 8> zones {};
    // The offsets fall by 2 while the position of the offset itself rises by 2, so added up they
    // give 16 each time: the zones share one table right behind the eight words. The last one is
    // then set 512 bytes, one table of 128 entries, lower.
    for (int k = 0; k < 8; ++k)
        zones[static_cast<std::size_t>(k)] = 16 - 2 * k;
    zones[7] = 2 - 512; // the last zone's table before the first
    builder.keymap(3, 0, 7, 4, entries, zones);
    builder.sample(200, { { 60, 10, 0, 100, 22675 } });
    builder.sample(201, { { 48, -5, 100, 200, 20833 }, { 48, -5, 200, 300, 20833 } });
    builder.sample(202, { { 72, 0, 300, 400, 0 } });
    builder.sample(203, { { 84, 0, 400, 500, 31250 } });
    return builder.build();
}

void kurzweilMpcEnsoniqSeeds()
{
    using namespace morvex::test;
    const Bytes kurzweil = kurzweilSeedFile();
    // The selector tells the target what follows: 1 in front of the plain file and 0 in front of a
    // disk image.
    save("import_kurzweil", "file", selected(1, kurzweil));
    // The same file appears at the top level and inside a folder, beside one that is not of this
    // type. A folder must be made before files are copied into it, so the order of the steps
    // counts.
    save("import_kurzweil", "disk",
        selected(0,
            fatSeed({ fatCopy("BANK.KRZ", kurzweil), fatFolder("BANKS"), fatCopy("BANKS/PIANO.K26", kurzweil),
                        fatCopy("README.TXT", fatPattern(100, 1)) },
                48 * 1024)));
    // The steps are ordered to split a file: removing B.KRZ opens a gap of 1,024 bytes between its
    // neighbours, and E.KRZ, copied afterwards, can be laid into the gap and go on behind C.KRZ.
    // Its cluster chain then has to be followed and cannot be read as one run.
    save("import_kurzweil", "disk-fragmented",
        selected(0,
            fatSeed({ fatCopy("A.KRZ", fatPattern(1536, 2)), fatCopy("B.KRZ", fatPattern(1024, 3)),
                        fatCopy("C.KRZ", fatPattern(1024, 4)), fatRemove("B.KRZ"), fatCopy("E.KRZ", kurzweil) },
                48 * 1024)));

    MpcOldProgram old;
    old.slots = { { 0, "KICK" }, { 3, "SNARE" } };
    old.padSlots = { { 0, 0 }, { 1, 2 } };
    save("import_mpc", "program-old", selected(0, mpcOldProgram(old)));
    const MpcBytes program = mpcProgram({ "KICK", "snare", "NONE" }, "PROG");
    save("import_mpc", "program", selected(0, program));
    save("import_mpc", "disk",
        selected(1,
            fatSeed({ fatCopy("PROG.PGM", program), fatCopy("KICK.SND", fatPattern(700, 5)),
                        fatCopy("SNARE.WAV", fatPattern(301, 6)) },
                48 * 1024)));
    Bytes bundle;
    // Chunks in pairs, a named header and its data. The name and the data are both padded to an
    // even length while their size fields give the true one. For "SNARE" with 5 bytes that is 4 +
    // 4 + 5 + 1 + 4 + 4 = 22 bytes of header and 6 of data.
    for (const auto& [tag, name, size] : { std::tuple { "MPCP", "PROG", 9 }, { "MPCS", "KICK.snd", 4 },
             { "MPCS", "SNARE", 5 } }) {
        const std::string n = name;
        const Bytes header = join({ text(tag), { uint8_t(n.size()), 0, 0, 0 }, text(n),
            Bytes(n.size() % 2, 0), text("MPCD"), { uint8_t(size), 0, 0, 0 } });
        bundle.insert(bundle.end(), header.begin(), header.end());
        Bytes data(std::size_t(size) + std::size_t(size) % 2, 0);
        // The data begins like a RIFF file as far as it is long enough, and the rest stays zero.
        std::copy_n(std::string("RIFF").begin(), std::min(4, size), data.begin());
        bundle.insert(bundle.end(), data.begin(), data.end());
    }
    save("import_mpc", "bundle", selected(2, bundle));

    EnsoniqInstrumentBuilder instrument;
    instrument.selectMasks = { 0x03, 0x01, 0, 0 };
    EnsoniqLayerSpec plain;
    plain.number = 0;
    plain.play(1, 10, 40).play(2, 41, 60);
    EnsoniqLayerSpec moded;
    moded.number = 1;
    moded.keyMode = 2;
    moded.play(3, 30, 35);
    instrument.layer(plain);
    instrument.layer(moded);
    // Two bytes for each of 88 keys and one closing pair, 178 bytes.
    EnsoniqBytes table(2 * 88 + 2, 0);
    // Keys 30 to 36 get the odd numbers 1, 3, 5 up to 13 in the first byte of their pair, at table
    // positions 60 to 72; the other keys stay zero.
    for (std::size_t k = 30; k <= 36; ++k)
        table[2 * k] = uint8_t(2 * (k - 30) + 1);
    instrument.keyModeTable(2, table);
    instrument.wave({ 1, 0, { { 186, 2 }, { 188, 90 }, { 190, 40 }, { 272, 52 } }, EnsoniqBytes(700, 0x31) });
    instrument.wave({ 2, 1, { { 186, 0 } }, {} });
    instrument.wave({ 3, 0, { { 170, 9 }, { 182, 66 } }, EnsoniqBytes(64, 0x32) });
    // The bare instrument, used for the disk. The seed below is made from image() instead, the
    // form that stands alone as a file.
    const EnsoniqBytes body = instrument.instrument();
    save("import_ensoniq", "instrument", selected(1, instrument.image()));

    EnsoniqDiskBuilder disk(100);
    // The body is expected to be a whole number of blocks, since a rest would be dropped by the
    // division.
    const std::size_t blocks = body.size() / 512;
    std::vector<int> contiguous(blocks);
    std::vector<int> scattered(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        contiguous[i] = 10 + int(i);
        // The first three blocks are at 40 to 42, and the fourth, i = 3, is at 63. The numbers
        // leave room on the 100-block disk as long as the instrument has no more than 30 blocks:
        // the contiguous copy then ends before 40 and the scattered one before 90.
        scattered[i] = i < 3 ? 40 + int(i) : 60 + int(i);
    }
    disk.place(body, contiguous);
    disk.place(body, scattered);
    // The two entries describe the same body in its two placings. The first gives the full length
    // also as its contiguous part and starts at 10; the second gives 0 there and starts at 40, so
    // its blocks have to be looked up one by one.
    disk.entry(3, 1, 3, "PIANO", int(blocks), int(blocks), 10);
    disk.entry(3, 2, 3, "STRINGS", int(blocks), 0, 40);
    // One disk is saved in two container forms, so the blocks inside are identical and just the
    // wrapping differs.
    save("import_ensoniq", "disk", selected(0, disk.disk()));
    save("import_ensoniq", "disk-gkh", selected(0, disk.gkh()));
}

// Target programs as the engine generates them for targets without a text
// of their own: plain, shaped by a table or a curve, smoothed both ways,
// for unipolar and bipolar sources and the key position.
// HFS volumes made by hfsutils (cut to the first 48 KiB, which hold the
// master directory block, the catalog and the first files), the index file
// of volumes, SampleCell instruments and banks from the SampleCell tests'
// builder, and a small EXS24 file.
Bytes hfsSeed(const std::vector<morvex::test::HfsStep>& steps, int partitionStart = 0)
{
    // Two image names: the volume itself, and a disk with a partition map around it that is made
    // only when a start block is given. With partitionStart 0 the volume is used bare.
    const fs::path image = fs::temp_directory_path() / "zantrel-seed-hfs.img";
    const fs::path mapped = fs::temp_directory_path() / "zantrel-seed-hfs-map.img";
    // As with the FAT images, the helpers return an error text that is empty on success. The
    // second one runs only if the first has succeeded, so the first error is the one reported.
    std::string failed = morvex::test::makeHfsImage(image, 800, "Library", steps);
    if (failed.empty() && partitionStart > 0)
        failed = morvex::test::makePartitionedImage(mapped, image, partitionStart, { "Apple_HFS" });
    if (!failed.empty())
        throw std::runtime_error("hfsutils failed: " + failed);
    Bytes bytes = readFile(partitionStart > 0 ? mapped : image);
    fs::remove(image);
    // For a bare volume this file does not exist; remove() then does nothing and does not throw.
    fs::remove(mapped);
    bytes.resize(std::min<std::size_t>(bytes.size(), 48 * 1024));
    return bytes;
}

void hfsSampleCellExsSeeds()
{
    using namespace morvex::test;
    SC1Instrument sc1;
    sc1.annotation = "Seed";
    SC1Range range;
    range.splits = { 8 };
    range.layers = { SC1Layer {}, SC1Layer {} };
    sc1.ranges = { range };
    sc1.samples = { { "Piano C4", 16, "AIFF" }, { "Piano D4", 16, "SFIL" } };
    save("import_samplecell", "sc1", selected(0, sc1Bytes(sc1)));
    // Turns the instrument just saved into a stereo one: the right side gets the same ranges but a
    // sample list of its own with one entry fewer.
    sc1.stereo = true;
    sc1.rightRanges = sc1.ranges;
    sc1.rightSamples = { { "Piano R", 16, "AIFF" } };
    save("import_samplecell", "sc1-stereo", selected(0, sc1Bytes(sc1)));
    const Bytes instrument = sc2Instrument("SCin", { { "Piano C4", 16, "AIFF" }, { "Blank", 0, "AIFF" } });
    save("import_samplecell", "instrument", selected(1, instrument));
    const Bytes bank = scBank({ { "Piano", 2, "SCin" }, { "Strings.ins", 2, "SCsi" } });
    save("import_samplecell", "bank", selected(1, bank));
    // A stub that is consistent in its length: the form size 20 plus the 8 bytes before it make
    // 28, the size it is filled up to on the next line.
    Bytes aiff = { 'F', 'O', 'R', 'M', 0, 0, 0, 20, 'A', 'I', 'F', 'F' };
    aiff.resize(28, 7);
    // A file on the volume takes several steps, so the lists are joined in order. The folder comes
    // first because one of the files is put into it.
    const std::vector<HfsStep> files = [&] {
        std::vector<HfsStep> steps = { hfsFolder(":Inst") };
        for (const auto& part : { hfsFile(":Bank", bank, "SCin"), hfsFile(":Inst:Piano", instrument, "SCin"),
                 hfsFile(":Strings.ins", sc2Instrument("SCsi", { { "Piano C4", 2, "AIFF" } }), "SCsi"),
                 hfsFile(":Piano C4", aiff, "AIFF"), hfsFile(":Old", sc1Bytes(sc1), "SCin"),
                 hfsFile(":Notes", { 1, 2, 3 }, "TEXT") })
            steps.insert(steps.end(), part.begin(), part.end());
        return steps;
    }();
    const Bytes volume = hfsSeed(files);
    save("import_samplecell", "disk", selected(2, volume));
    save("import_hfs", "volume", selected(0, volume));
    // The same files behind a partition map, with the volume starting at block 64 instead of block
    // 0.
    save("import_hfs", "partitioned", selected(0, hfsSeed(files, 64)));

    namespace abi = super_private_interface_to_sample_import_lib;
    const fs::path install = fs::temp_directory_path() / "zantrel-seed-index";
    std::u16string installText = morvex::Utf8ToWide(install.string());
    // The options hold a pointer into this string and no copy, so it has to live until the last
    // call that uses the options.
    abi::CImportOptions options {};
    options.installFolder = installText.data();
    morvex::SaveRodaZizevIndex(u"Library", u"SCin|\\|2|PIANO||40|||AIFF|\\|16|TAKE||41", morvex::kMacintoshIndexKind,
        options);
    // Both calls go to one index file, so the seed holds two volumes, the second without entries.
    // The file is found again through the path function with the same options.
    morvex::SaveRodaZizevIndex(u"Other", u"", morvex::kMacintoshIndexKind, options);
    save("import_hfs", "index",
        selected(1, readFile(morvex::WideToUtf8(morvex::SamplerIndexFilePath(morvex::kMacintoshIndexKind, options)))));
    fs::remove_all(install);

    // EXS24: a header counting one zone, one group and two samples, then
    // those objects (little-endian, tag "JBOS").
    Bytes exs;
    // Appends an object of 84 bytes of header and the given payload, all zero except for the kind,
    // the little-endian size and the tag. It returns the offset and no pointer, because the vector
    // moves when the next object is added.
    const auto object = [&](uint8_t kind, uint32_t size) {
        const std::size_t at = exs.size();
        exs.resize(at + 84 + size, 0);
        exs[at] = 1;
        exs[at + 3] = kind;
        for (int i = 0; i < 4; ++i)
            exs[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
        std::copy_n("JBOS", 4, exs.begin() + static_cast<std::ptrdiff_t>(at + 16));
        return at;
    };
    object(0, 40);
    // The counts lie in the payload of the first object, which starts at 84: one zone at payload
    // byte 4, one group at 8 and two samples at 12. They have to match the objects appended below.
    exs[88] = 1;
    exs[92] = 1;
    exs[96] = 2;
    const std::size_t zone = object(1, 100);
    exs[zone + 84] = 8;
    exs[zone + 93] = 10;
    exs[zone + 94] = 100;
    object(2, 100);
    // The first sample object names its folder in the classic Mac form with colons and has a slash
    // in its file name, a character that is allowed there but separates folders elsewhere.
    const std::size_t mac = object(3, 336);
    const std::string folder = "Disk:Samples:";
    std::copy(folder.begin(), folder.end(), exs.begin() + static_cast<std::ptrdiff_t>(mac + 164));
    std::copy_n("C4/D4", 5, exs.begin() + static_cast<std::ptrdiff_t>(mac + 20));
    const std::size_t embedded = object(3, 700);
    exs[embedded + 164] = '/';
    // The second sample object has a longer payload and carries the start of an AIFF file in it;
    // the size word after "FORM" is big-endian, although the rest of the file is little-endian.
    std::copy_n("FORM\0\0\0\x10", 8, exs.begin() + static_cast<std::ptrdiff_t>(embedded + 676));
    save("import_exs", "instrument", exs);
}

void modPrograms()
{
    struct Seed {
        const char* name;
        int32_t destination;
        int16_t smoothing;
        int shaping; // 0 none, 1 table, 2 curve
        bool bipolar;
        int32_t source; // an external source; 0: an envelope
    };
    // One row for each path through the generator: shaping by nothing, a table or a curve,
    // smoothing above and below zero, one-sided and two-sided sources. Several rows share a
    // destination or source and differ in the rest.
    const Seed seeds[] = {
        {"volume", 2, 0, 0, false, 0},        {"pan_table", 3, 0, 1, true, 7},
        {"pitch_curve", 6, 0, 2, true, 1},    {"cutoff_linear", 24, -10, 0, false, 7},
        {"send_smooth", 97, 25, 1, false, 7}, {"key_table", 2, 0, 1, true, 6},
        {"attack_time", 168, 0, 0, false, 2}, {"intensity", 18, 0, 0, false, 0},
    };
    for (const Seed& seed : seeds) {
        BModTarget target;
        target.destination = seed.destination;
        target.smoothing = seed.smoothing;
        if (seed.shaping == 1)
            target.activateTable();
        else if (seed.shaping == 2)
            target.useCurve();
        BTargetProgramSource source;
        // Source 0 in the table means an envelope inside the instrument; the other numbers are
        // external sources. The type on the next line follows from that choice.
        source.internal = seed.source == 0;
        source.type = source.internal ? 2 : 0;
        source.source = seed.source;
        // Set for one row alone, the one whose destination is 168.
        source.sourceFlag = seed.destination == 168;
        source.bipolar = seed.bipolar;
        std::string text;
        // Appends to the string it is given, so each row starts with an empty one.
        appendTargetProgramText(text, target, source);
        save("mod_language", seed.name, text);
    }
}


// Format-B texts: the first byte is the target's mode (0 a kit loaded as an
// instrument, 6 a multi merged, 8 a scan). The generation-1 seed (mode 1, a
// header and the packed kit text) is kept in the corpus as written once.
void formatBTexts()
{
    // mode becomes the seed's first byte and tells the target how to load the text behind it.
    struct Seed {
        const char* name;
        char mode;
        const char* text;
    };
    // The first text touches many sections and has values that do not fit together, such as a low
    // key of 90 above a high key of 60. The last one breaks off inside a block and has an
    // assignment without a name, for the error path.
    const Seed seeds[] = {
        {"kit_instrument", 0,
         "Instrument 0.80 \"kit\" 0 {\n  Settings { midiChannel = 1 masterPan = 0.5 output = 70 muteMode = solo }\n"
         "  Group 0.60 \"g\" 0 {\n    Settings { pan = 0.75 releaseTrigger = yes Cell 1 2 36 37 }\n"
         "    Effect 9 0.50 { a = 1 }\n    SourceMode 0.60 { }\n    StepTable 0.60 { t0 = 1 }\n"
         "    ExtMod 0.60 3 { }\n    Automation 0.60 { }\n  }\n  Zone 0.60 0 0 {\n"
         "    Settings { lowKey = 90 highKey = 60 sampleStart = 998 }\n"
         "    Sample { file = \"Samples\\\\kick.wav\" slice_0 = \"0:1\" slice_1 = \"400:0\" }\n"
         "    Loop 0.60 0 { mode = until_release loopStart = 10 }\n  }\n  VoiceGroup 0.60 128 { }\n}\n"},
        {"multi_merged", 6,
         "Rack 0.60 \"m\" {\n  Settings { numOutStereo = 8 }\n  Instrument 0.60 \"a\" 0 { Group 0.60 \"g\" 0 { } }\n"
         "  Instrument 0.60 \"b\" 63 { }\n}\n"},
        {"scan", 8,
         "Instrument 0.60 \"i\" 0 {\n  Group 0.60 \"g\" 0 { }\n"
         "  Zone 0.60 0 0 { Sample { file_ex2 = \"@x\" file = \"a.wav\" } }\n}\n"},
        {"broken", 0, "Instrument 0.60 \"i\" 0 {\n  Settings { = }\n"},
    };
    // The count-and-character constructor is needed because mode 0 is a zero byte, which a C
    // string could not hold.
    for (const Seed& seed : seeds)
        save("format_b_text", seed.name, std::string(1, seed.mode) + seed.text);
}
// Script sources as the script tests write them: every callback kind,
// declarations of each variable kind, literals in every base and form,
// strings with escapes, comments, line continuations and functions.
void scriptTexts()
{
    const std::pair<const char*, const char*> seeds[] = {
        {"callbacks",
         "on init\ndeclare $played\ndeclare $released\nend on\n"
         "on note\nif ($played = 0)\n$played := 1\nplay_note(61, 100, 0, 1000)\nend if\nend on\n"
         "on release\ninc($released)\nend on\n"},
        {"function_wait",
         "on init\ndeclare $a\ndeclare $b\nend on\n"
         "function f\nwait(100000)\ninc($a)\nend function\n"
         "on note\ncall f\ninc($b)\nend on\n"},
        {"groups_affected",
         "on init\ndeclare $g\nend on\non note\n$g := num_elements(%GROUPS_AFFECTED)\nend on\n"
         "on release\nend on\n"},
        {"literals", "0FFh 9h 80000000h 123456789ABh 0x10 1e5 1.e5 .5 2.5E-2 1. 4294967296\n"
                     "x := 1...\n+ 2\na>=b .and. c\n{ a { b } c }\n"},
        {"variables", "on init\ndeclare %b[4] := (1, 2, 3, 4)\ndeclare ~c := 1.5\ndeclare @d\n"
                      "declare !e[2]\ndeclare ?f[3]\n@d := \"a\\\"b\" & \"caf\xC3\xA9\"\n"
                      "message(@d)\nend on\n_pgs_changed pgs_changed _purge_group\n"},
        {"line_ends", "a\rb\r\na ... \t\r\n b\n\"a\nb\" x\n$ % ~ @ ! ?\n"},
        {"value_functions",
         "on init\ndeclare $v\ndeclare @t\ndeclare ui_menu $m\n"
         "if (pgs_key_exists(some_key) and not pgs_str_key_exists(text_key))\n$v := pgs_get_key_val(some_key, 1)\n"
         "end if\n@t := pgs_get_str_key_val(text_key) & get_folder(2) & get_menu_item_str(get_ui_id($m), 0)\n"
         "$v := num_slices(0) + zone_slice_idx_loop_end(3, 1) + get_sample_length(3) + $REF_GROUP_IDX\n"
         "end on\non note\n$v := change_time_with_pitch($EVENT_ID, 1000) + event_status($EVENT_ID)\nend on\n"},
    };
    // Both targets get the same texts under the same names. The ones that are mere runs of tokens,
    // "literals" and "line_ends", are no complete scripts, but they go to the compiler as well.
    for (const auto& [name, text] : seeds)
        for (const char* target : {"script_text", "script_compile"})
            save(target, name, std::string(text));
}
// Standard MIDI files of formats 0, 1 and 2: running status, both sysex
// forms, every meta event the reader keeps, multi-byte delta times, and a
// division in SMPTE frames.
void midiFiles()
{
    // Appends the lowest bytes of a value, highest first: 480 in two bytes gives 01 E0.
    auto be = [](Bytes& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    // Uses the common chunk writer without padding, since chunks in a MIDI file follow one another
    // directly even after an odd length.
    auto midiChunk = [](Bytes& out, const char* tag, const Bytes& body) {
        const Bytes bytes = chunk(tag, body, true, false);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    // Delta time 0, the FF mark, the type, the length and the text. MIDI stores the length in
    // groups of seven bits, so one byte is enough only up to 127; the texts here stay far below.
    auto meta = [](uint8_t type, const std::string& text) {
        Bytes out = {0x00, 0xFF, type, uint8_t(text.size())};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    // Two events: the tempo 07 A1 20, which is 500,000 microseconds to the quarter note or 120
    // beats a minute, and the time signature, 3 over 2 to the power 2, so 3/4.
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};
    // Note on, two more under running status, a long delta time, note offs.
    const Bytes notes = {0x00, 0x90, 60, 100, 0x00, 64, 90, 0x60, 67, 80, 0x81, 0x70, 0x80, 60, 0, 0x00, 64, 0,
                         0x00, 0xB0, 7, 100, 0x00, 0xC0, 5, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xD0, 30, 0x10, 0x80, 67, 0};
    // The first message starts with F0 and carries its length, 5, and its own closing F7. The
    // second is the escape form that starts with F7, followed by a length of 2.
    const Bytes sysex = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xF7, 0x02, 0x43, 0xF7};
    const Bytes texts = join({meta(0x01, "text"), meta(0x02, "(c) Zantrel"), meta(0x03, "Piano"),
                              meta(0x04, "Grand"), meta(0x05, "la \xC3\xA9"), meta(0x06, "Verse"),
                              meta(0x07, "cue"), Bytes{0x00, 0xFF, 0x00, 0x02, 0x00, 0x07}});
    // The header is built from the arguments and takes its track count from the list, so the count
    // agrees with the number of track chunks that follow.
    auto file = [&](uint16_t format, uint16_t division, const std::vector<Bytes>& tracks) {
        Bytes out;
        Bytes header;
        be(header, format, 2);
        be(header, uint32_t(tracks.size()), 2);
        be(header, division, 2);
        midiChunk(out, "MThd", header);
        for (const Bytes& track : tracks)
            midiChunk(out, "MTrk", track);
        return out;
    };
    save("midi_file", "format0", file(0, 480, {join({texts, tempo, sysex, notes, end})}));
    save("midi_file", "format1",
         file(1, 96, {join({tempo, meta(0x03, "Conductor"), end}), join({meta(0x03, "Lead"), notes, end}),
                      join({sysex, notes, end})}));
    save("midi_file", "format2", file(2, 240, {join({tempo, notes, end}), join({texts, notes, end})}));
    // A division with the top bit set counts in time-code frames: E7 is -25, for 25 frames a
    // second, and 28 is 40 ticks to the frame.
    save("midi_file", "smpte", file(0, 0xE728, {join({notes, end})}));
}
// Sound-info documents: one written by the document writer with every
// field, set and user value, the same behind its framing, and an old
// "QV_DOC_HEADER" document as the legacy reader's tests write it.
void soundInfoDocuments()
{
    QV::SND::SoundInfo info;
    info.name = "Grand";
    info.vendor = "Zantrel";
    info.author = "Au";
    info.comment = "a <comment> & more";
    info.inputs = "0";
    info.outputs = "2";
    info.color = "red";
    info.setBanks({"Bank A", "Bank B"});
    info.setModules({"Sampler", "Reverb"});
    info.setComponents({"Sampler"});
    info.addAttribute("Instrument");
    info.setUserValue("Mood", "Warm");
    const Bytes document = written([&](QV::GP::Stream& stream) { QV::SND::writeSoundInfo(info, stream); });
    save("sound_info", "document", document);
    Bytes framed;
    // The framing is three little-endian words, magic, version and the length of the document, and
    // then the document itself. The length is taken from the bytes written above, so it is exact.
    for (const uint32_t word : {QV::XML::kXmlFramingMagic, QV::XML::kXmlFramingVersion, uint32_t(document.size())})
        for (int i = 0; i < 4; ++i)
            framed.push_back(uint8_t(word >> (8 * i)));
    framed.insert(framed.end(), document.begin(), document.end());
    save("sound_info", "framed", framed);
    // Written out as text because it is the older document form, which writeSoundInfo() above does
    // not give. It includes an empty property and an empty plug-in name.
    save("sound_info", "legacy",
         std::string("<QV_DOC_HEADER doc_version=\"306\"><doc_name>Old Name</doc_name><info>"
                     "<commonAttr><Author>Au</Author><Vendor>Ve</Vendor><Bankname>Bank</Bankname>"
                     "<Comment>Co</Comment><Prop/><Color A=\"red\"/></commonAttr>"
                     "<TechnicalAttr><DeviceType A=\"Instrument\"/><TechnicalProperties NumInputs=\"0\" "
                     "NumOutputs=\"2\"/><Plugins><Plugin>Synth One</Plugin><Plugin></Plugin></Plugins>"
                     "</TechnicalAttr><MusicalAttr><Instrument A=\"Synth\"/><Timbre A=\"Warm\"/>"
                     "<Genre A=\"Rock\"/></MusicalAttr></info></QV_DOC_HEADER>"));
}

// Generation-2 text patches behind their header, as the reader's tests
// write them: an instrument with a group and a zone (loaded, and scanned),
// a multi, and a group file; the first byte is the target's load kind.
void formatATexts()
{
    const std::string group = "<Parameters/>\n<PlayPosOffset version=\"0.50\"/>\n<LoopOffset version=\"0.50\"/>\n"
                              "<GroupStart/>\n<PlaybackMode version=\"1.0\"/>\n<GroupInsertFX/>\n"
                              "<IntModulators/>\n<ExtModulators/>\n";
    const std::string zones = "<Zones>\n<Z2_Zone index=\"0\" groupIdx=\"0\" version=\"0.80\">\n<Parameters/>\n"
                              "<Loops/>\n<Sample><V name=\"file_ex2\" value=\"a.wav\"/></Sample>\n<Slices/>\n"
                              "</Z2_Zone>\n</Zones>\n";
    // Gives one container with one program, one group and one zone. Empty elements stand for the
    // sections that have nothing to say, and the type attribute is what tells a single program
    // from a bank.
    auto container = [&](const char* type) {
        return std::string("<Z2_Container index=\"0\" name=\"bank\" type=\"") + type +
               "\" version=\"0.50\">\n<Parameters/>\n<Polyphony/>\n<Programs>\n"
               "<Z2_Program index=\"0\" name=\"piano\" version=\"0.80\">\n<Parameters/>\n<Scripts/>\n"
               "<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups>\n"
               "<Z2_Group index=\"0\" name=\"g\" version=\"0.90\">\n" +
               group + "</Z2_Group>\n</Groups>\n" + zones + "</Z2_Program>\n</Programs>\n</Z2_Container>\n";
    };
    auto document = [&](const char* type) {
        // A multi is the same container placed in the slot list of an outer element, so its inner
        // type is fixed and not the one passed in.
        if (std::string(type) == "multi")
            return "<?xml version=\"1.0\"?>\n<Z2_Bank name=\"multi\" version=\"0.60\">\n<Parameters/>\n"
                   "<Outputs/>\n<Slots>\n" + container("single_program") + "</Slots>\n</Z2_Bank>\n";
        return "<?xml version=\"1.0\"?>\n" + container(type);
    };
    struct Seed {
        const char* name;
        uint8_t kind;
        const char* type;
        uint16_t patchKind;
    };
    // The first two rows give the same file and differ in the load kind in front. The patch kind
    // in the header is chosen to agree with the text behind it.
    const Seed seeds[] = {
        {"instrument", BZ2PatchParser::kLoadInstrument, "single_program", PatchKind::kInstrument},
        {"scan", BZ2PatchParser::kLoadScan, "single_program", PatchKind::kInstrument},
        {"multi", BZ2PatchParser::kLoadMulti, "multi", PatchKind::kMulti},
        {"bank", BZ2PatchParser::kLoadBank, "multi_program", PatchKind::kBank},
    };
    for (const Seed& seed : seeds) {
        z2test::HeaderOptions options;
        options.patchKind = seed.patchKind;
        const std::vector<uint8_t> file = z2test::patchFile(document(seed.type), options);
        Bytes input{seed.kind};
        input.insert(input.end(), file.begin(), file.end());
        save("format_a_text", seed.name, input);
    }
}

// The import library's front door: SoundFont banks made by the SoundFont
// tests' bank writer (python3), SFZ texts with every header kind, defines
// and includes, and the sample-frame seeds as plain sample files; each
// behind the selector byte of its extension.
void frontDoorFiles()
{
    // Adds the selector of the extension, looked up in the target's own list, in front of the
    // file.
    auto seed = [](const std::string& name, const char* extension, const Bytes& content) {
        Bytes input{fuzz::frontDoorSelector(extension)};
        input.insert(input.end(), content.begin(), content.end());
        save("import_front_door", name, input);
    };
    const fs::path checkout = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    const fs::path banks = scratch("banks");
    fs::create_directories(banks);
    const std::string command = "python3 '" + (checkout / "sampleimport/formats/sf2/tests/data/make_banks.py").string()
                                + "' '" + banks.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the SoundFont bank writer failed: " + command);
    // The names are those of files that the writer leaves in its folder. Sound banks and damaged
    // ones both go through the whole import and, below, through the target for this one format.
    for (const char* bank : {"convert", "loops", "deep", "rates", "shared", "damaged_ends", "damaged_bags",
                             "damaged_chunks", "damaged_data"}) {
        const Bytes content = readFile(banks / (std::string(bank) + ".sf2"));
        seed(std::string("sf2-") + bank, ".sf2", content);
        // The SoundFont target: WAV output first, AIFF for the deep bank.
        Bytes input{uint8_t(std::string(bank) == "deep" ? 1 : 0)};
        input.insert(input.end(), content.begin(), content.end());
        save("import_soundfont", bank, input);
    }

    const std::pair<const char*, const char*> sfz[] = {
        {"sfz-headers",
         "// every header\n<control> default_path=Samples\\ note_offset=12\n<global> volume=-3\n"
         "<master> pan=10\n<group> lovel=10 hivel=100 trigger=attack\n"
         "<region> sample=a.wav lokey=36 hikey=40 pitch_keycenter=38 loop_mode=loop_continuous\n"
         "<region> sample=b.wav key=c4 ampeg_attack=0.1 ampeg_release=0.5 cutoff=800 fil_type=lpf_2p\n"
         "<curve> curve_index=7 v000=0 v127=1\n<effect> type=reverb\n<Region> sample=e.wav\n"},
        {"sfz-defines",
         "#define $KICK 36\n#define $K 1\n<group> seq_length=2\n<region> key=$KICK seq_position=$K "
         "sample=../Samples/kick.wav\n/* a block\ncomment */ <region> sample=\"snare 1.wav\" lokey=37\n"},
        {"sfz-include", "#include \"missing.sfz\"\n#include \"input.sfz\"\n<region> sample=a.wav\n"},
    };
    // The front door needs the selector in front, while the format's own target takes the bare
    // text, so each text is saved in both forms.
    for (const auto& [name, text] : sfz) {
        seed(name, ".sfz", Bytes(text, text + std::strlen(text)));
        save("import_sfz", name, std::string(text));
    }
    // The include of the copy the SFZ target writes beside its input, a byte
    // order mark with the text cut at a zero byte, and Windows-1252 bytes.
    save("import_sfz", "include-part", std::string("<control> octave_offset=1\n#include \"part.sfz\"\n"
                                                   "<region> sample=a.wav key=eb3\n"));
    // The zero byte is added as a string of its own; inside the literal it would have ended the
    // text there. The same accented letter appears as two UTF-8 bytes before it and as a single
    // byte behind it.
    save("import_sfz", "bom-and-zero-byte", std::string("\xEF\xBB\xBF<region> sample=caf\xC3\xA9.wav\n") +
                                           std::string(1, '\0') + "<region> sample=caf\xE9.wav");
    save("import_sfz", "windows-1252", std::string("<region> sample=caf\xE9.wav lokey=c#2 hikey=Bb9\n"));

    for (const auto& [name, extension] : {std::pair{"stereo-16-bit-wav", ".wav"}, {"mono-24-bit-aiff", ".aif"}}) {
        // Reads seeds of another target from the corpus, so they have to be there before this
        // program runs. Their first byte picks the file kind for that target and is dropped here,
        // and a file with nothing behind it is passed over.
        const Bytes frames = readFile(gCorpus / "sample_frames" / name);
        if (frames.size() > 1)
            seed(name, extension, Bytes(frames.begin() + 1, frames.end()));
    }
}

// Database dumps as the factory content ships them (sound-info items with
// their locations, a header naming a base folder and required components)
// and a dump cache file.
void databaseDumps()
{
    // Encloses a body in the root element with the dump's version. The item helper below uses the
    // location also as the name, so an item is told by one string.
    auto dump = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfos version=\"110\">" + body +
               "</soundinfos>\n";
    };
    auto item = [](const std::string& url, const std::string& more) {
        return "<item><url root=\"lib\">" + url + "</url><soundinfo version=\"400\"><properties><name>" + url +
               "</name><author>Zantrel</author></properties>" + more + "</soundinfo></item>";
    };
    const std::string attributes = "<attributes><attribute><value>Piano</value></attribute>"
                                   "<attribute><value>Acoustic</value></attribute></attributes>";
    save("database_dump", "two-items", dump(item("Keys/grand.zqi", attributes) + item("Keys/upright.zqi", "")));
    // The header names a base folder and a required component for the items that follow it.
    save("database_dump", "header",
         dump("<all><components><component>Orchestra</component></components><url root=\"lib\">Keys</url></all>" +
              item("Keys/grand.zqi", "")));
    // Its location is a URL with a scheme, unlike the root-relative ones of the other dumps.
    save("database_dump", "file-url", dump("<item><url>file:///tmp/zantrel/piano.zqi</url><soundinfo version=\"400\">"
                                           "<properties><name>piano</name></properties></soundinfo></item>"));
    // A cache lists dump files, not items. Besides a complete entry it has an empty one and one
    // with a root that is named "unknown".
    save("database_dump", "cache",
         std::string("<soundinfos-cache version=\"100\"><file><modification-date>2011/03/15-14:02:33"
                     "</modification-date><note/><url root=\"factory\">x.vdb</url><all><components><component>C"
                     "</component></components><url root=\"lib\">Here</url></all></file><file/>"
                     "<file><url root=\"unknown\">y.vdb</url></file></soundinfos-cache>"));
}

// Patch files as the program saves them (an instrument, the multi, a group;
// the patch alone), and a bank in the packed form of older versions; each
// behind the selector byte of its extension. The zones name sample files
// that are not there: the target loads no samples.
// Attribute definitions: the factory file the program ships, and a small
// file with the scoped, hidden, platform and tree forms its reader knows.
void attributeDefinitions()
{
    // Taken from the source folder that was fixed when the program was compiled, whereas the
    // Python builders are found from the corpus folder.
    save("attribute_definitions", "factory", readFile(fs::path(ZANTREL_SOURCE_DIR) / "database/factory/Default.vad"));
    save("attribute_definitions", "forms",
         std::string("<?xml version=\"1.0\"?>\n<vesk2-attribute-definition version=\"110\"><attributes>"
                     "<set name=\"Who\" derive-from=\"Author\"/><set name=\"Mood\" derive-from=\"Feel\"/>"
                     "<sets apply-to=\"Instrument\"><set name=\"Feel\" hide=\"yes\" select=\"multi\" query=\"and\">"
                     "<attribute name=\"Calm\"/><attribute name=\"Mac\" platform=\"Mac\"/></set></sets>"
                     "<set apply-to=\"Effect\"/><tree name=\"Kinds\" allow-edit=\"no\"><pair apply-to=\"Instrument\">"
                     "<first name=\"Feel\"/><second name=\"Who\"/></pair></tree>"
                     "</attributes></vesk2-attribute-definition>\n"));
}

void patchFiles()
{
    // Must run before an engine is made and saved. modulePresetFiles also depends on it, so that
    // one has to stay behind this function in main.
    fuzz::startPatchServices();
    {
        // The engine lives in this block; the sample pool is emptied once more after the block,
        // when no instrument can refer to it any longer.
        BEngine engine;
        BBank& rack = engine.rack();
        auto instrument = [&](int32_t address, const char* sample) {
            BProgram* p = rack.createInstrument(address);
            // The group has to exist first, as the zones below are added to group 0. addGroup()
            // returns the index, so 0 is the right answer for the first group and not a sign of
            // failure.
            if (!p || p->addGroup(-1, nullptr, false) != 0)
                throw std::runtime_error("no instrument for the patch seeds");
            // Three zones side by side: keys 36 to 47, 48 to 59 and 60 to 71, with root keys 42,
            // 54 and 66.
            for (int32_t key = 36; key < 72; key += 12) {
                BZone& zone = *p->zone(p->addZone(0, nullptr));
                zone.lowKey = int16_t(key);
                zone.highKey = int16_t(key + 11);
                zone.rootKey = int16_t(key + 6);
                // Makes the pool entry by hand and describes its audio, so that a zone can have a
                // sample without a file on disk. The path is merely stored and is what the patch
                // will name.
                BSamplePoolItem* item = BSamplePoolItem::create(fuzz::posixPath(sample));
                item->playback.describe(2, 44100, 2, 1000, 0, 0, key + 6, 1.0f, 1, -1);
                BSamplePool& pool = samplePool();
                // Held over both the insertion and the attachment: attachSampleLocked() expects
                // its caller to have the lock, and the new entry must not be seen in between
                // without its user. It is released at the end of each round.
                BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
                pool.insert(*item);
                zone.attachSampleLocked(*item);
            }
        };
        auto seed = [](const std::string& name, uint8_t selector, const Bytes& file) {
            Bytes input{selector};
            input.insert(input.end(), file.begin(), file.end());
            save("patch_file", name, input);
        };
        // Saves and reads back. The arguments pick what is saved: slot 0 with group -1 is the
        // instrument, slot 0 with group 0 is that group, and -1 for both is the whole multi.
        auto saved = [&](int32_t slot, int32_t group, const char* leaf) {
            const std::string path = scratch(leaf);
            if (SavePatch(engine, slot, group, fuzz::posixPath(path), BPath(), 0, false, true, -1, false, false,
                          nullptr) != PatchSaveResult::kSaved)
                throw std::runtime_error(std::string("the patch seed was not saved: ") + leaf);
            return readFile(path);
        };
        instrument(0, "/seed/samples/a.wav");
        seed("instrument", 0, saved(0, -1, "seed.zqi"));
        // The same patch with another selector, 8 instead of 0; what changes is the way the target
        // reads it.
        seed("instrument-headers-only", 8, saved(0, -1, "seed.zqi"));
        seed("group", 3, saved(0, 0, "seed.zqg"));
        // A second instrument at another address, so that the multi saved next holds more than
        // one.
        instrument(2 * 128, "/seed/samples/b.wav");
        seed("multi", 1, saved(-1, -1, "seed.zqm"));
        seed("multi-merged", 1 | 16, saved(-1, -1, "seed.zqm"));
        // Empties the rack, whichever slots are in use, so the packed seeds below start from
        // nothing.
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            rack.removeBank(slot);

        // The packed form of older versions: the objects' chunks and the
        // file table behind a generation-3 patch header of the kind.
        auto packed = [&](uint16_t kind, const std::function<void(QV::GP::MemoryStream&, SER::WriteContext&)>& body) {
            // A new context for each patch, so the file table holds the names of this patch alone.
            SER::WriteContext context(&engine, BPath(), 0, 0, 0);
            QV::GP::MemoryStream out;
            out.memoryStorage().open(QV::GP::kModeReadWrite, 16, 2.0f);
            out.setByteOrder(QV::GP::Stream::kLittleEndian);
            body(out, context);
            // Comes after the objects, whose writing has filled the context with the file names.
            SER::writeFileTableChunk(context, out);
            BPatchHeader header;
            header.init();
            // The kind has to be in the header before the data is written, because both go out
            // together in writeCompressedPatchData().
            header.setU16(PatchHeaderField::kPatchKind, kind);
            BFileMem file;
            if (file.setBuffer(nullptr, 0, true) != BFileBase::kOk ||
                !SER::writeCompressedPatchData(file, header, out))
                throw std::runtime_error("a packed patch seed was not written");
            return Bytes(file.data(), file.data() + file.length());
        };
        instrument(0, "/seed/samples/a.wav");
        // The instrument form is two objects in a row: the program, then the save settings of its
        // slot.
        seed("instrument-packed", 0, packed(PatchKind::kInstrument, [&](QV::GP::MemoryStream& out, SER::WriteContext& c) {
                 SER::writeObjectChunk(out, *rack.program(0), c);
                 SER::writeObjectChunk(out, rack.slot(0)->saveSettings, c);
             }));
        instrument(1, "/seed/samples/b.wav");
        seed("multi-packed", 1, packed(PatchKind::kMulti, [&](QV::GP::MemoryStream& out, SER::WriteContext& c) {
                 SER::writeObjectChunk(out, rack, c);
             }));
        // Changes the slot from an instrument to a bank. It stands after the packed multi has been
        // written, which is to hold the slot in its former kind.
        rack.slot(0)->setKind(BProgramContainer::kBank);
        seed("bank-packed", 2, packed(PatchKind::kBank, [&](QV::GP::MemoryStream& out, SER::WriteContext& c) {
                 SER::writeObjectChunk(out, *rack.slot(0), c);
             }));
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            rack.removeBank(slot);
        // The instruments are gone by now, so no zone is left that uses one of the pool's entries.
        samplePool().releaseAll();

        // A monolith: the saved instrument's sample file inside the saved
        // file, ahead of the patch; its zones read the sample's header first.
        installSampleServices();
        // Taken from another target's corpus folder, so it must already be there. It needs at
        // least two bytes: the first one picks the file kind in that target and is skipped when
        // the sample file is written below.
        const Bytes stereo = readFile(gCorpus / "sample_frames" / "stereo-16-bit-wav");
        if (stereo.size() < 2)
            throw std::runtime_error("no stereo sample seed for the monolith seed");
        const std::string samplePath = scratch("monolith-sample.wav");
        std::ofstream(samplePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(stereo.data()) + 1, std::streamsize(stereo.size()) - 1);
        BProgram* p = rack.createInstrument(0);
        if (!p || p->addGroup(-1, nullptr, false) != 0)
            throw std::runtime_error("no instrument for the monolith seed");
        for (int32_t key = 36; key < 72; key += 12) {
            BZone& zone = *p->zone(p->addZone(0, nullptr));
            zone.lowKey = int16_t(key);
            zone.highKey = int16_t(key + 11);
            // Unlike the entries made by hand above, these zones load a real file: a monolith has
            // to copy the audio, so the description alone would not do.
            if (loadZoneSample(engine, *p, zone, fuzz::posixPath(samplePath), false, false, nullptr, nullptr) !=
                ZoneSampleLoad::kLoaded)
                throw std::runtime_error("the monolith seed's sample was not loaded");
        }
        const std::string monolith = scratch("seed-monolith.zqi");
        // The same call as for the other patches with 2 in place of 0 for the save mode, which
        // puts the sample into the file.
        if (SavePatch(engine, 0, -1, fuzz::posixPath(monolith), BPath(), 2, false, true, -1, false, false, nullptr) !=
            PatchSaveResult::kSaved)
            throw std::runtime_error("the monolith seed was not saved");
        seed("instrument-monolith", 0, readFile(monolith));
        seed("instrument-monolith-headers-only", 8, readFile(monolith));
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            rack.removeBank(slot);
        // Switches off again what was installed for this seed, so that later functions do not run
        // with it.
        installSampleServices(false);
    }
    samplePool().releaseAll();
}

// Module presets as the editor saves them (an effect, the instrument's own
// chain, a group modulator, the send chain), each behind the selector byte
// of its kind and target, and a snapshot of a saved instrument.
// Runs after patchFiles, which started the patch services.
void modulePresetFiles()
{
    BEngine engine;
    BProgram* p = engine.rack().createInstrument(0);
    // addGroup() returns the new group's index, so the two calls are expected to give 0 and 1; the
    // modulator below sits in group 1. The || chain stops at the first failure.
    if (!p || p->addGroup(-1, nullptr, false) != 0 || p->addGroup(-1, nullptr, false) != 1)
        throw std::runtime_error("no instrument for the preset seeds");
    // A slot that cannot be had is passed over here; an array out of memory then shows as a preset
    // without the effect.
    auto effect = [](BParameterArraySer<BParFX, 8>& chain, int32_t slot, int32_t type) {
        if (BParFX* block = chain.resetSlot(slot))
            block->type = type;
    };
    effect(p->insertBus.effectBlocks, 1, BParFX::kCompressor);
    effect(p->insertBus.effectBlocks, 4, BParFX::kDelay);
    effect(p->sendBlocks, 0, BParFX::kReverb);
    // Slot 1 of the second group, the place that the "modulator" row below names with group 1 and
    // index 1.
    if (BParInternalMod* lfo = p->group(1)->internalModulators.resetSlot(1)) {
        lfo->type = BParInternalMod::kLFO;
        lfo->targetCount = 1;
        lfo->targets[0].destination = 18;
    }
    struct Seed {
        const char* name;
        int32_t kind, group, index, subIndex;
        uint8_t selector;
    };
    // The selector repeats the kind in its low four bits, so 5 becomes 0x15 and 6 becomes 0x16.
    // The bit 0x10 is set in the rows that have group -1, which belong to the instrument and not
    // to a group.
    const Seed seeds[] = {
        {"insert-effect", 0, -1, 1, 1, 0x10},
        {"insert-chain", 5, -1, 0, 1, 0x15},
        {"modulator", 2, 1, 1, 0, 0x02},
        {"send-chain", 6, -1, 0, 0, 0x16},
    };
    for (const Seed& s : seeds) {
        const std::string path = scratch(std::string(s.name) + ".zqp");
        if (savePresetFile(engine, fuzz::posixPath(path), 0, s.group, s.index, s.subIndex, s.kind, BPath(), 0,
                           true, false, nullptr) != 0)
            throw std::runtime_error(std::string("the preset seed was not saved: ") + s.name);
        Bytes input{s.selector};
        const Bytes file = readFile(path);
        input.insert(input.end(), file.begin(), file.end());
        save("module_preset_file", s.name, input);
    }
    const std::string instrument = scratch("snapshot-instrument.zqi");
    if (SavePatch(engine, 0, -1, fuzz::posixPath(instrument), BPath(), 0, false, true, -1, false, false, nullptr) !=
        PatchSaveResult::kSaved)
        throw std::runtime_error("the snapshot seed's instrument was not saved");
    // The snapshot is to belong to a saved instrument, so the program is told where its file is
    // before the snapshot is written.
    p->path = fuzz::posixPath(instrument);
    const std::string snapshot = scratch("seed.zqsn");
    saveSnapshotFile(engine, fuzz::posixPath(snapshot), 0);
    // The selector of snapshots, outside the range of the preset rows above.
    Bytes input{0x40};
    const Bytes file = readFile(snapshot);
    // The saving call's result is not looked at; a file that is absent or empty shows the failure
    // here, because readFile() gives no bytes in both cases.
    if (file.empty())
        throw std::runtime_error("the snapshot seed was not saved");
    input.insert(input.end(), file.begin(), file.end());
    save("module_preset_file", "snapshot", input);
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        engine.rack().removeBank(slot);
}

// The Roland readers' inputs. A disk from the Roland reader tests' image
// builder (python3), its areas packed in the order import_roland reads them;
// S-550 sound data in the 256- and 512-byte patch layouts; Fantom SVD files
// of both generations and a WAV file with a Roland sample chunk.
// The rewrapping target: a Sound Designer I file, a kit file with a float
// block at 0 and 40, a Drovane sample, and WAV and AIFF images of the
// sample writer (each behind the byte that picks its route).
void rewrapSeeds()
{
    // Both helpers write into a vector that is already large enough. In the calls below the 1 in
    // an offset like 1 + 184 is the route byte in front of the file, so the second number is the
    // place within the file.
    auto be32 = [](Bytes& b, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * (3 - i)));
    };
    auto le32 = [](Bytes& b, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    Bytes sd(1 + 1336 + 64, 0);
    // Among the seeds of this function the two low bits of the first byte are 0, 1, 2 and 3 in
    // turn, one value for each kind of file; the bits above them refine the choice.
    sd[0] = 0x10;
    be32(sd, 1 + 184, 64);
    be32(sd, 1 + 752, 8);
    be32(sd, 1 + 756, 40);
    sd[1 + 1022] = 0x56, sd[1 + 1023] = 0x22;
    save("import_rewrap", "sound-designer", sd);

    // The bit pattern of 0.5 as a 32-bit float, written through the integer helper.
    const uint32_t half = 0x3F000000;
    Bytes kit(1 + 40 + 12 + 16, 0);
    kit[0] = 1;
    // Two blocks in one file: three words and then four floats. The first, at 0, has the counts 1
    // and 4; the second, at 40, has 2 and 2, so both hold four values. The last float ends at 40 +
    // 12 + 16 = 68, the size of the file.
    le32(kit, 1 + 4, 1), le32(kit, 1 + 8, 4);
    for (size_t i = 0; i < 4; ++i)
        le32(kit, 1 + 12 + 4 * i, half);
    le32(kit, 1 + 44, 2), le32(kit, 1 + 48, 2);
    for (size_t i = 0; i < 4; ++i)
        le32(kit, 1 + 52 + 4 * i, half);
    save("import_rewrap", "float-blocks", kit);

    Bytes drovane(1 + 28 + 32 + 64, 0);
    drovane[0] = 2 | (1 << 2);
    const uint32_t header[] = { 32, 4, 2, 44100, 0, 32, 1 };
    for (size_t i = 0; i < 7; ++i)
        le32(drovane, 1 + 4 * i, header[i]);
    for (size_t i = 0; i < 8; ++i)
        le32(drovane, 1 + 28 + 4 * i, half);
    le32(drovane, 1 + 32 + 8, 60), le32(drovane, 1 + 32 + 40, 1), le32(drovane, 1 + 32 + 52, 1),
        le32(drovane, 1 + 32 + 56, 3);
    save("import_rewrap", "drovane", drovane);

    for (int32_t type : { morvex::kSampleTypeWav, morvex::kSampleTypeAiff }) {
        morvex::CWAVFileInfo info;
        info.channels = 2;
        info.dataBytes = 32;
        info.loopCount = 1;
        info.loopStart = 1;
        info.loopEnd = 6;
        morvex::ByteArray header, trailer, data, image;
        data.Allocate(32);
        for (uint64_t i = 0; i < 32; ++i)
            data[i] = uint8_t(i * 9);
        // Produces the header and the trailer from the description, and BuildSampleImage() then
        // joins them with the data, so the calls cannot change places. The type is given to both
        // and has to be the same.
        morvex::WriteSampleHeader(header, trailer, 2, info, type, 0);
        morvex::BuildSampleImage(header, data, trailer, type, image);
        // Both images have 3 in the two low bits; the AIFF one adds 0x20.
        Bytes seed { uint8_t(type == morvex::kSampleTypeAiff ? 0x23 : 0x03) };
        seed.insert(seed.end(), image.data(), image.data() + image.size());
        save("import_rewrap", type == morvex::kSampleTypeAiff ? "aiff" : "wav", seed);
    }
}

// The sample locator's target: found files the sample writer made, each
// behind the byte that picks its extension, target type and source, and a
// mount table naming a CD drive.
void locatorSeeds()
{
    const struct {
        // pick is the target's choice byte; type, channels and bits describe the file to make.
        const char* name;
        uint8_t pick;
        int32_t type;
        int32_t channels;
        int32_t bits;
    } files[] = {
        { "wav-16-bit-to-aiff", 0x04, morvex::kSampleTypeWav, 1, 16 },
        { "aiff-24-bit-to-wav", 0x01, morvex::kSampleTypeAiff, 2, 24 },
        { "wav-stereo-to-ebl", 0x08, morvex::kSampleTypeWav, 2, 16 },
        { "extension-less-wav-in-place", 0x12, morvex::kSampleTypeWav, 1, 8 },
    };
    for (const auto& file : files) {
        morvex::CWAVFileInfo info;
        info.channels = file.channels;
        info.bitsPerSample = file.bits;
        // 48 bytes are whole frames in all four formats: 24 of mono 16-bit, 8 of stereo 24-bit, 12
        // of stereo 16-bit and 48 of mono 8-bit.
        info.dataBytes = 48;
        morvex::ByteArray header, trailer, data, image;
        data.Allocate(48);
        for (uint64_t i = 0; i < 48; ++i)
            data[i] = uint8_t(i * 11);
        morvex::WriteSampleHeader(header, trailer, 2, info, file.type, 0);
        morvex::BuildSampleImage(header, data, trailer, file.type, image);
        Bytes seed { file.pick };
        seed.insert(seed.end(), image.data(), image.data() + image.size());
        save("import_sample_locate", file.name, seed);
    }
    // The doubled backslash keeps the text \040 in the file, the way a mount table writes a space
    // in a path. The second line is the drive, and the first is an ordinary disk that is not to be
    // taken for one.
    save("import_sample_locate", "mount-table",
         std::string("\x02/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/cd\\040disc iso9660 ro 0 0\n"));
}

// The Akai sample extraction's target: volume images of the layout the
// volume reader writes (the directory area, then the objects from block 2):
// a stereo pair and a looped mono sample, in S3000 and in S1000 form.
void akaiSampleVolumes()
{
    for (const bool s1000 : { false, true }) {
        // Two blocks of 8,192 bytes for the directory area and one for each of the three samples,
        // so sample e starts at block 2 + e.
        Bytes volume(16384 + 3 * 8192, 0);
        const uint8_t type = s1000 ? 0x73 : 0xF3;
        const char* names[] = { "PIANO SOFT-L", "PIANO SOFT-R", "LOOP" };
        for (int e = 0; e < 3; ++e) {
            morvex::ByteArray name;
            name.Allocate(12);
            // The names are stored in the sampler's own character code and not in ASCII, so the
            // converter writes them into a 12-byte field.
            morvex::SetAkaiName(name, 0, morvex::Utf8ToWide(names[e]));
            // Directory entries are 24 bytes long: the name first, the type at 16, the size at 17
            // to 19 and the start block at 20.
            const size_t at = 24 * size_t(e);
            std::copy(name.data(), name.data() + 12, volume.begin() + std::ptrdiff_t(at));
            volume[at + 16] = type;
            const uint32_t frames = 1000;
            // The header, 150 or 192 bytes by generation, and 16-bit frames: 2,150 or 2,192 bytes.
            // That is below 65,536, so the third size byte stays 0, and below one block, so no
            // sample runs into the next.
            const uint32_t size = (s1000 ? 150 : 192) + 2 * frames;
            volume[at + 17] = uint8_t(size), volume[at + 18] = uint8_t(size >> 8), volume[at + 19] = 0;
            volume[at + 20] = uint8_t(2 + e);
            const size_t h = size_t(2 + e) * 8192;
            volume[h] = 3, volume[h + 1] = 1, volume[h + 2] = 60;
            // The frame count is stored little-endian in two of the header's fields with the same
            // value.
            for (int b = 0; b < 4; ++b)
                volume[h + 26 + size_t(b)] = uint8_t(frames >> (8 * b)), volume[h + 34 + size_t(b)] = uint8_t(frames >> (8 * b));
            // The two names of the stereo pair get 2 here and no loop; the third sample gets 0
            // and, on the next line, one loop.
            volume[h + 19] = e == 2 ? 0 : 2;
            volume[h + 16] = e == 2 ? 1 : 0;
            volume[h + 38] = 0xE8, volume[h + 39] = 0x03; // loop at 1,000
            volume[h + 44] = 100, volume[h + 48] = 0x0F, volume[h + 49] = 0x27;
            // 44 AC is 44,100 in little-endian order.
            volume[h + 138] = 0x44, volume[h + 139] = 0xAC;
            // The audio is the last 2,000 bytes of the object, so its start is counted back from
            // the end and is right for both header sizes.
            for (uint32_t k = 0; k < 2 * frames; ++k)
                volume[h + size - 2 * frames + k] = uint8_t(k * 13 + e);
        }
        Bytes seed { uint8_t(s1000 ? 1 : 0) };
        seed.insert(seed.end(), volume.begin(), volume.end());
        save("import_akai_samples", s1000 ? "s1000-volume" : "s3000-volume", seed);
    }
}

void rolandFantomSeeds()
{
    const fs::path checkout = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    const fs::path builder = checkout / "sampleimport/formats/roland/tests/data/roland_builder.py";
    const fs::path work = fs::temp_directory_path() / "zantrel-roland-seeds";
    fs::create_directories(work);
    {
        // The block closes the job file before Python is started to read it.
        std::ofstream jobs(work / "jobs.json");
        jobs << R"([{"out": "disk.img",
          "volumes": [{"n": 0, "name": "VOL", "slots": [0, 1, 0]}],
          "performances": [{"n": 0, "name": "PERF", "parts": [0, 1, 0], "on": [0, 1]}, {"n": 1, "name": "SOLO", "parts": [1]}],
          "patches": [{"n": 0, "name": "PATCH", "keys": [0, 1, 0]}, {"n": 1, "name": "OTHER", "keys": [1]}],
          "partials": [{"n": 0, "name": "P0", "samples": [0, 1]}, {"n": 1, "name": "P1", "samples": [2]}],
          "samples": [
            {"n": 0, "name": "PLAIN", "start": 0, "loop": 100, "end": 4000, "clusters": [2], "seed": 1},
            {"n": 1, "name": "FRAG", "mode": 1, "start": 50, "loop": 10, "end": 6000, "loop2": 7000, "end2": 8000,
             "clusters": [5, 3], "seed": 2},
            {"n": 2, "name": "MODE2", "mode": 2, "start": 300, "loop": 100, "end": 20000, "clusters": [4], "seed": 3}]}])";
    }
    const std::string command = "python3 '" + builder.string() + "' '" + (work / "jobs.json").string() + "' '"
        + work.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the Roland image builder failed: " + command);
    // The image is needed in memory alone, so the working folder can go before the seed is put
    // together.
    const Bytes disk = readFile(work / "disk.img");
    fs::remove_all(work);
    struct Area {
        size_t block, bytes;
    };
    // Selector 0, then volume 0, performance 0, patch 0, partial 1, sample 2.
    Bytes packed = { 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0 };
    // Pairs of start block and length in the order in which the target reads them. A list in
    // another order would hand it the wrong areas, as the packed form holds no positions.
    for (const Area& area : { Area { 0, 512 }, { 1028, 512 }, { 1284, 512 }, { 1292, 512 }, { 1324, 512 },
             { 1388, 512 }, { 1644, 512 }, { 2156, 512 }, { 2220, 1024 }, { 2732, 1024 }, { 3756, 512 },
             { 4780, 512 }, { 5548, 4 * 9216 } }) {
        // Limits both ends to the image. An area that lies behind its end gives from equal to to
        // and copies nothing.
        const size_t from = std::min(disk.size(), area.block * 512);
        const size_t to = std::min(disk.size(), from + area.bytes);
        packed.insert(packed.end(), disk.begin() + static_cast<std::ptrdiff_t>(from),
            disk.begin() + static_cast<std::ptrdiff_t>(to));
        // Fills the area up to its full length with zeros, so that the next one starts where the
        // target expects it. If the image ends 200 bytes into an area of 512, the other 312 are
        // zeros.
        packed.resize(packed.size() + area.bytes - (to - from), 0);
    }
    // The target's limit. The areas add up to 44,032 bytes and the front to 11, so nothing is cut
    // as the list stands.
    packed.resize(std::min<size_t>(packed.size(), 65536));
    save("import_roland", "disk", packed);

    for (const bool s50 : { false, true }) {
        // A head of 10 bytes, 9,216 bytes of patch and tone data, and 18,432 bytes of wave data.
        // Both head texts are exactly 10 characters long.
        Bytes sound(10 + 9216 + 18432, 0);
        const std::string head = s50 ? "    S-50 M" : "    S-550 ";
        std::copy(head.begin(), head.end(), sound.begin());
        // Points into the vector, which must not grow while this is used. The selector is
        // therefore inserted at the front only after the last write through it.
        uint8_t* data = sound.data() + 10;
        std::copy_n("PIANO", 5, data);
        // The second patch is what shows the layout: it starts 512 bytes after the first in one
        // form and 256 in the other.
        std::copy_n("STRINGS", 7, data + (s50 ? 512 : 256));
        for (int j = 26; j <= 134; ++j)
            data[j] = j % 3 == 0 ? 0xDF : static_cast<uint8_t>(j % 4);
        // Comes after the loop, which has put 50 % 4 = 2 into the same byte.
        data[50] = 1;
        // Three tones of 128 bytes each, named TONE0 to TONE2; tone 1 alone has byte 15 set.
        for (int t = 0; t < 3; ++t) {
            uint8_t* tone = data + 4608 + 128 * t;
            std::copy_n("TONE", 4, tone);
            tone[4] = static_cast<uint8_t>('0' + t);
            data[8704 + 16 * t + 13] = static_cast<uint8_t>(t);
            tone[15] = t == 1 ? 1 : 0;
            tone[18] = 10;
            tone[21] = 0x20;
            tone[24] = 0x10;
            tone[25] = static_cast<uint8_t>(t);
            tone[105] = 0x81;
        }
        for (int i = 0; i < 18432; ++i)
            data[9216 + i] = static_cast<uint8_t>(i * 13);
        sound.insert(sound.begin(), 1);
        save("import_roland", s50 ? "s50-sound" : "s550-sound", sound);
    }

    for (const bool svd4 : { true, false }) {
        Bytes svd(4096, 0);
        const std::string id = svd4 ? "SVD4" : "SVD3";
        std::copy(id.begin(), id.end(), svd.begin() + 2);
        // The newer files are little-endian and the older ones big-endian, so one helper writes
        // both.
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                svd[at + static_cast<size_t>(i)] = static_cast<uint8_t>(svd4 ? v >> (8 * i) : v >> (8 * (3 - i)));
        };
        const char* names[] = { "SETa", "PATa", "RHYa", "MSMa" };
        const size_t fields[] = { svd4 ? 1u : 0u, svd4 ? 2u : 1u, svd4 ? 3u : 2u, svd4 ? 13u : 15u };
        // Marks the 16 directory entries as unknown first; four of them are then given their real
        // names, at places that depend on the generation.
        for (size_t k = 0; k < 16; ++k)
            svd[16 + 16 * k] = 'X';
        // The tables lie 800 bytes apart from 512 on. One takes 16 bytes of header and two records
        // of 380, 776 in all, so they do not overlap, and the last ends at 3,688, inside the
        // 4,096.
        for (size_t t = 0; t < 4; ++t) {
            const size_t table = 512 + 800 * t;
            std::copy_n(names[t], 4, svd.begin() + static_cast<std::ptrdiff_t>(16 + 16 * fields[t]));
            put(24 + 16 * fields[t], static_cast<uint32_t>(table));
            put(table, 2);
            put(table + 4, 380);
            for (size_t i = 0; i < 2 * 380; ++i)
                svd[table + 16 + i] = static_cast<uint8_t>(i * 31 + t);
        }
        save("import_fantom", svd4 ? "svd4" : "svd-older", svd);
    }
    Bytes wav = text("RIFF");
    const Bytes fmt = { 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0 };
    Bytes rlnd = text("RLND");
    // The chunk is 8 bytes of id and size and 198 of payload; the size field on the next line has
    // to say the same 198.
    rlnd.resize(8 + 198, 0);
    rlnd[4] = 198;
    std::copy_n("  SAMPLE ONE  \x01\x02", 16, rlnd.begin() + 20);
    rlnd[40] = 0x44;
    rlnd[41] = 0xAC;
    rlnd[46] = 0x01;
    rlnd[195] = 2;
    rlnd[197] = 60;
    const Bytes data = { 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4 };
    // The RIFF size counts the word "WAVE" and the three chunks: 4 + 24 + 206 + 12 = 246. Two
    // bytes are written for it, which is enough up to 65,535.
    const size_t body = 4 + fmt.size() + rlnd.size() + data.size();
    wav = join({ wav, { uint8_t(body), uint8_t(body >> 8), 0, 0 }, text("WAVE"), fmt, rlnd, data });
    save("import_fantom", "sample-wav", wav);
}

// Akai volumes, program files, S5000 programs and multis and MPC programs
// for the Akai converters: written by the Akai converter tests' own source
// builder (python3), which the corpus folder's checkout holds.
void akaiConverterSources()
{
    const fs::path builder = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path()
        / "sampleimport/formats/akai_convert/tests/data/akai_convert_builder.py";
    if (!fs::exists(builder))
        throw std::runtime_error("no Akai converter source builder at " + builder.string());
    // Gets the corpus root and not one target's folder, since this builder serves several
    // converters and picks the folders itself.
    const std::string command = "python3 '" + builder.string() + "' seeds '" + gCorpus.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the Akai converter source builder failed: " + command);
}
// The sample-item, kit and Drovane map converters: an E-mu sample chunk
// (the first bytes are also the item's location words), an LM-4 kit, a
// Zorazid kit, and a Drovane map of one referenced and one stored sample.
void sampleItemAndKitSeeds()
{
    auto le32 = [](Bytes& b, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // The local hides the chunk() function in this scope; the bytes are laid out by hand here.
    // Everything from 106 on is audio, filled with a running pattern.
    Bytes chunk(106 + 64, 0);
    std::memcpy(chunk.data(), "E3S1", 4);
    le32(chunk, 9 + 21, 92), le32(chunk, 9 + 25, 92), le32(chunk, 9 + 29, 92 + 64 + 6), le32(chunk, 9 + 33, 92 + 64 + 6);
    le32(chunk, 9 + 53, 44100);
    for (size_t i = 106; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i * 7);
    save("import_sample_items", "emu-chunk", chunk);

    // Lines with CR and LF, as the kit format is a Windows text file; two samples on the keys 36
    // and 38.
    save("import_kits", "lm4", std::string("LM4 Kit\r\nv1\r\nSamples\\\r\n"
                                           "0,0,0,36,0,kick.wav,1,127,36,36,1,1,0,1,0\r\n"
                                           "0,0,0,38,0,snare.wav,1,127,38,38,0.5,1,1,2,0\r\n"));
    save("import_kits", "zorazid",
         std::string("<SampleSlot index=\"1\" lowKey=\"36\" highKey=\"36\">\n"
                     "<Sample file=\"kick.wav\" lowVelo=\"1\" highVelo=\"127\" rootKey=\"36\"/>\n</SampleSlot>\n"
                     "<SampleSlot index=\"2\" lowKey=\"38\" highKey=\"40\">\n"
                     "<Sample file=\"..\\snare.wav\" lowVelo=\"1\" highVelo=\"90\"/>\n"
                     "<Sample file=\"kick.wav\" lowVelo=\"91\" highVelo=\"127\"/>\n</SampleSlot>\n"));

    Bytes map;
    auto four = [&](uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            map.push_back(uint8_t(v >> (8 * i)));
    };
    auto text = [&](const std::string& t) { map.insert(map.end(), t.begin(), t.end()); };
    // Two strings with their lengths in front, and a zero word to close. Empty strings are allowed
    // and leave just the lengths, as in the second entry below.
    auto record = [&](const std::string& folder, const std::string& name) {
        four(uint32_t(folder.size())), text(folder), four(uint32_t(name.size())), text(name), four(0);
    };
    four(0), four(400), text("QVMapFile");
    record("/tmp", "map.map");
    map.insert(map.end(), 24, 0);
    // The number of entries; two of them follow, each a record, a size, optional sample data and a
    // block.
    four(2);
    // Appends 92 zero bytes with a tag and fills in the fields relative to the block's start. The
    // start is kept as an offset because the append can move the vector.
    auto block = [&](uint32_t low, uint32_t high) {
        const size_t at = map.size();
        map.resize(at + 92, 0);
        std::memcpy(map.data() + at, "entr", 4);
        le32(map, at + 12, low), le32(map, at + 16, high), le32(map, at + 20, 1), le32(map, at + 24, 127);
        le32(map, at + 28, low);
    };
    // The first entry refers to a file: its size word is 0 and no sample data follows.
    record("/tmp", "pad.wav"), four(0), block(36, 59);
    // The second has no name and stores its sample in the map. The size is the sum of what the
    // next lines write: six words, eight floats and four words, 24 + 32 + 16 = 72 bytes.
    record("", ""), four(24 + 32 + 16);
    four(8), four(1), four(44100), four(0), four(32), four(1);
    for (int i = 0; i < 8; ++i)
        four(0x3F000000);
    four(0), four(7), four(60), four(0);
    block(60, 127);
    save("import_drovane_map", "two-entries", map);
}

} // namespace

// The GigaStudio and HALion converters' seeds: the GigaStudio reader
// tests' files again (make_giga.py), and HALion presets from the converter
// tests' preset writer (make_halion_preset.py).
void gigaHalionConverterSeeds()
{
    const fs::path source = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    // The script is used a second time here for another target, so both have the same files in
    // folders of their own.
    const std::string giga = "python3 '" + (source / "sampleimport/formats/giga/tests/data/make_giga.py").string()
        + "' seeds '" + (gCorpus / "import_giga_convert").string() + "'";
    if (std::system(giga.c_str()) != 0)
        throw std::runtime_error("the GigaStudio file writer failed: " + giga);
    // A file whose regions reach the zones: velocity by release trigger and
    // a keyboard dimension, two groups, over a short sox WAV.
    const fs::path work = fs::temp_directory_path() / "zantrel-giga-convert-seed";
    fs::create_directories(work);
    // Generates the tone with sox, 0.01 seconds at 22,050 Hz, about 220 frames. -D turns dithering
    // off, so the same bytes come out on each run.
    const std::string wav = "sox -D -n -r 22050 -b 16 -c 1 '" + (work / "w.wav").string() + "' synth 0.01 sine 440";
    if (std::system(wav.c_str()) != 0)
        throw std::runtime_error("sox failed: " + wav);
    std::ofstream(work / "job.json") << R"({"version": 3, "out": "dims.gig", "groups": ["A", "B"],
        "samples": [{"name": "s0", "wav": "w.wav", "group": 0}, {"name": "s1", "wav": "w.wav", "group": 1}],
        "instruments": [{"name": "V", "regions": [{"keys": [0, 60], "dims": [[130, 1], [132, 1]], "pool": [0, 1, 0, 1],
                                                   "limits": [[64, 63], [127, 63], [64, 127], [127, 127]]},
                                                  {"keys": [50, 90], "dims": [[133, 1]], "pool": [1, 0]}]}]})";
    // Changes to the working folder first, because the job names its input and output without a
    // folder. The script's own path is absolute and is not affected.
    const std::string job = "cd '" + work.string() + "' && python3 '"
        + (source / "sampleimport/formats/giga/tests/data/make_giga.py").string() + "' job . job.json >/dev/null";
    if (std::system(job.c_str()) != 0)
        throw std::runtime_error("the GigaStudio file writer failed: " + job);
    // The option is needed for the second run over an existing corpus, where copy_file() would
    // otherwise throw.
    fs::copy_file(work / "dims.gig", gCorpus / "import_giga_convert" / "regions.gig", fs::copy_options::overwrite_existing);
    fs::remove_all(work);
    libgigFiles(gCorpus / "import_giga_convert");

    const fs::path folder = gCorpus / "import_halion_convert";
    fs::create_directories(folder);
    const std::string writer = "python3 '" + (source / "sampleimport/formats/halion/tests/data/make_halion_preset.py").string() + "' ";
    // The first word is the file to write and the rest are the writer's arguments, one recipe to a
    // string.
    for (const std::string& preset : { std::string("one.fxp 2400 pa sm:/s/a.wav:A:0:60:48 sm:/s/a.wav:B:61:127:72"),
             std::string("two.fxp 0 sm:/s/a.wav:A:0:10:5 pa sm:/s/b.wav:B:11:20:15 junk pa sm:/s/c.wav:C:21:127:60") }) {
        // Splits the recipe at its first space and puts the target folder in front of the name;
        // the rest keeps its leading space and so joins on as further arguments.
        const std::string command = writer + (folder / preset.substr(0, preset.find(' '))).string() + preset.substr(preset.find(' '));
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the HALion preset writer failed: " + command);
    }
}

// Banks and objects for the E-mu and Roland bank drivers, with each target's
// selector and location bytes first: written by the driver tests' own
// builders (python3), which the corpus folder's checkout holds.
void bankDriverSeeds()
{
    const fs::path checkout = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    // Two scripts, and both get the corpus root, since they make seeds for more than one target.
    for (const char* script : { "sampleimport/formats/emu_convert/tests/data/emu_convert_banks.py",
             "sampleimport/formats/roland_convert/tests/data/roland_objects.py" }) {
        const fs::path builder = checkout / script;
        if (!fs::exists(builder))
            throw std::runtime_error("no bank driver seed builder at " + builder.string());
        const std::string command = "python3 '" + builder.string() + "' seeds '" + gCorpus.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the bank driver seed builder failed: " + command);
    }
}
namespace {

// Responses as servers send them: framed by length, chunked with an
// extension, read until close, a redirect and an error. The first byte
// picks the read size (and HEAD, and an announced length).
void httpResponses()
{
    // The announced length, 5, is that of "hello". A reader that counts wrongly stops early or
    // waits for more.
    save("http_responses", "length", std::string("\x07") + "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello");
    // Chunk sizes are hexadecimal; 4 and 5 bytes make the body "abcdefghi". What follows the
    // semicolon is an extension that has to be skipped, and the chunk of size 0 ends the body.
    save("http_responses", "chunked", std::string("\x03") + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5;x=1\r\nefghi\r\n0\r\n\r\n");
    // Has neither a length nor chunks, so the body is whatever comes until the connection closes.
    save("http_responses", "until-close", std::string("\x40") + "HTTP/1.0 200 OK\r\n\r\nthe rest of the stream");
    save("http_responses", "redirect", std::string("\x01") + "HTTP/1.1 302 Found\r\nLocation: http://files.example/next\r\n\r\n");
    // Bytes 0 to 3 of 8, so the length of 4 is that of the part and not of the whole file.
    save("http_responses", "partial", std::string("\x85") + "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/8\r\nContent-Length: 4\r\nContent-MD5: q83vEg==\r\n\r\nabcd");
    save("http_responses", "error", std::string("\x10") + "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

// Answers of the update service: two offers of one product, one with its
// text per platform, files as an object and as a list, requirements and
// dependencies.
void updateAnswers()
{
    save("update_answers", "answer", std::string(R"({"response_body": {"artifacts": [)"
        R"({"update_id": "11111111-2222-3333-4444-555555555555", "upid": "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60",)"
        R"( "title": [{"platform": "mac", "Value": "Mac"}, {"platform": "win", "Value": "Strings 1.1"}],)"
        R"( "version": "1.1.0.0", "release_date": "2016-05-03", "type": "update_type", "priority": "critical_rating",)"
        R"( "language": "en_US", "auth_required": false, "info": "Fixes", "files": [{"url": "https://u.invalid/a.zip",)"
        R"( "filesize": 10, "type": "zip_type", "target_dir": "install_dir", "target_file": "a.zip"},)"
        R"( {"url": "https://u.invalid/d", "type": "downloader_type"}],)"
        R"( "requirements": {"upid": "00000000-0000-4000-8000-0000000000a1", "min_version": "1.0", "max_version": "2.0"}},)"
        R"( {"update_id": "11111111-2222-3333-4444-555555555556", "upid": "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60",)"
        R"( "title": "Add-on", "version": "1.0", "release_date": "2016/06/01", "type": "addon_type",)"
        R"( "files": {"url": "https://u.invalid/b.zip", "filesize": 4},)"
        R"( "dependencies": [{"upid": "11111111-2222-3333-4444-555555555555", "min_version": "1.1"}]}]}})"));
    // The month 13 and the day 40 do not exist, while the rest of the offer is well formed, so it
    // is the date that the reader has to judge.
    save("update_answers", "bad-date", std::string(R"({"response_body": {"artifacts": [{"update_id": "1",)"
        R"( "upid": "2", "title": "t", "version": "1", "release_date": "2016-13-40", "type": "x", "files": []}]}})"));
}


// A category database with one item (the byte 0 in front), and a "categories.json" (the byte 1 in front).
void categoryFiles()
{
    using namespace QV::Pelvar;
    const fs::path path = fs::temp_directory_path() / "zantrel-category-seed.db";
    fs::remove(path);
    {
        // The database is closed at the end of this block, before its file is read as plain bytes.
        SQLiteDatabase db;
        db.open(QV::GP::FileName(path.string()), SQLiteDatabase::kOpenReadWrite | SQLiteDatabase::kOpenCreate);
        db.execute("CREATE TABLE Categories(CategoryID INTEGER, CategoryName TEXT)");
        db.execute("INSERT INTO Categories VALUES (1, 'Bass'), (2, 'Cello')");
        // One table for each device type, with the names taken from the program's own list, so a
        // reader that goes through the types finds them all. One row in one of them is enough to
        // link an item to a category.
        for (std::int32_t code = 0; code < kDeviceTypeCount; ++code)
            db.execute(std::string("CREATE TABLE ") + deviceTypeName(code) +
                       "(Item TEXT, CategoryID INTEGER, seqidx INTEGER)");
        db.execute("INSERT INTO Instruments VALUES ('Zantrel', 1, 0)");
    }
    Bytes database = readFile(path);
    fs::remove(path);
    // Adds the selector at the front after reading; the file on disk stays a plain database.
    database.insert(database.begin(), 0);
    save("category_files", "database", database);
    save("category_files", "categories-json", std::string("\x01") +
        R"({"Vendor": "Acme", "Product": "Strings", "CategoryDB": [{"FileType": "Instruments", "Categories": ["Bass", "Cello"]}]})");
}


// A type database with two rows (the byte 0 in front),
// and a distribution file (the byte 1 in front).
void resourceFinderFiles()
{
    using namespace QV::Pelvar;
    const fs::path path = fs::temp_directory_path() / "zantrel-type-seed.db";
    fs::remove(path);
    {
        SQLiteDatabase db;
        db.open(QV::GP::FileName(path.string()), SQLiteDatabase::kOpenReadWrite | SQLiteDatabase::kOpenCreate);
        // The table is named after the resource type "color", the type and file name under which
        // the target puts this database in place.
        db.execute("CREATE TABLE [color](Location TEXT, Name TEXT, Value TEXT, seqidx INTEGER)");
        db.execute("INSERT INTO [color] VALUES ('Acme|Strings', 'Strings', '#112233', 0)");
        db.execute("INSERT INTO [color] VALUES ('default', 'logo', '#445566', 0)");
    }
    Bytes database = readFile(path);
    fs::remove(path);
    database.insert(database.begin(), 0);
    // The front byte 0 is even and leads the target into its database branch; the 1 of the next
    // seed is odd and leads into the JSON branch.
    save("resource_finders", "type-database", database);
    save("resource_finders", "distribution", std::string("\x01") + R"({"Strings": "STR", "logo": 5})");
}

// The Kurzweil driver's inputs: an object file of two programs over two
// samples that hold words, as a file, the second program at its location,
// and inside a FAT disk.
void kurzweilConverterSeeds()
{
    using namespace morvex::test;
    KurzweilFileBuilder builder;
    KurzweilLayerSpec low;
    low.lowKey = 36;
    low.highKey = 59;
    low.firstKeymap = 1;
    // Starts as a copy and changes the keys and the keymap. The two layers overlap on the keys 48
    // to 59.
    KurzweilLayerSpec high = low;
    high.lowKey = 48;
    high.highKey = 72;
    high.firstKeymap = 2;
    builder.program(1, { low, high }, "DUO");
    // The returned number identifies the program in the builder and is used below to ask for its
    // place in the file.
    const std::size_t second = builder.program(2, { high }, "SOLO");
    builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
    builder.keymap(2, 201, 3, 2, kurzweilEntries(2, 0, 0));
    std::vector<uint16_t> words;
    // Lays 40 words and one zero word for each sample into a common list, so the first sample
    // starts at word 0 and the second at word 41.
    for (int id = 200; id <= 201; ++id) {
        const auto base = static_cast<int32_t>(words.size());
        for (int k = 0; k < 40; ++k)
            words.push_back(static_cast<uint16_t>(id * 64 + k));
        words.push_back(0);
        KurzweilSampleHeaderSpec header;
        header.pitchAdjust = 6000;
        header.startAddress = base;
        header.firstAddress = base;
        // The addresses count words and not bytes. The end, base + 40, is the place of the zero
        // word, and the loop starts 10 words in.
        header.secondAddress = base + 40;
        header.loopAddress = base + 10;
        builder.sample(id, { header });
    }
    builder.setWords(words);
    const Bytes file = builder.build();
    // Puts a mode byte and a little-endian 32-bit position in front, five bytes in all; whole
    // files have no use for the position and give 0.
    const auto located = [](uint8_t mode, int32_t word, const Bytes& rest) {
        Bytes out { mode, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24) };
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    save("import_kurzweil_convert", "file", located(0, 0, file));
    save("import_kurzweil_convert", "program", located(1, builder.object(second), file));
    save("import_kurzweil_convert", "disk", located(2, 0, fatSeed({ fatCopy("BANK.KRZ", file) }, 48 * 1024)));
}

// The SampleCell driver's inputs: an instrument whose map has two velocity
// ranges and a second slot, as an ".ins" file, a bank of two instruments,
// and the bank with its instruments and sample on an HFS volume at the
// bank's first block.
void sampleCellConverterSeeds()
{
    using namespace morvex::test;
    // Two samples and three map ranges: the key range up to 59 is split at velocity 60 and uses
    // both slots, and the one up to 72 has a single entry.
    ScInstrumentSpec shape;
    shape.samples = { { "Tone", 16 }, { "Bell", 16 } };
    shape.slots = { 0, 1 };
    shape.keys = { { 59, { { 0, 0, 1, 60 }, { 8, 1, -1, 64 } } }, { 72, { { 0, 0, -1, 67 } } } };
    const Bytes instrument = scConvertInstrument(shape);
    // The names must be those of the files on the volume built below, where the bank's instruments
    // are looked up by name.
    const Bytes bank = scConvertBank({ { "Keys", 2, 0, 0, 127 }, { "Pad", 2, 3, 36, 96 } });
    const auto located = [](uint8_t mode, int32_t word, const Bytes& rest) {
        Bytes out { mode, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24) };
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    save("import_samplecell_convert", "instrument", located(0, 0, instrument));
    save("import_samplecell_convert", "bank", located(0, 0, bank));
    morvex::samplecell::ByteBuilder aiff;
    aiff.ascii("FORM");
    // Counted by hand: the form type 4, the COMM chunk 8 + 18 = 26, the SSND chunk's head 8 + 8 =
    // 16, and 600 bytes of audio. The audio is 300 mono frames of 16 bits.
    aiff.u32(4 + 26 + 16 + 600);
    aiff.ascii("AIFF");
    aiff.ascii("COMM");
    aiff.u32(18);
    aiff.u16(1);
    aiff.u32(300);
    aiff.u16(16);
    // The sample rate 44,100 as an 80-bit extended float, which is how AIFF stores it.
    for (const uint8_t b : { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 })
        aiff.u8(b);
    aiff.ascii("SSND");
    aiff.u32(8 + 600);
    aiff.zeros(8);
    for (int i = 0; i < 600; ++i)
        aiff.u8(static_cast<uint32_t>(i * 5));
    std::vector<HfsStep> steps;
    // "Tone" has a file on the volume, and "Bell", the other sample of the instruments, has none.
    for (const auto& part : { hfsFile(":Bank", bank, "SCin"), hfsFile(":Keys", instrument, "SCin"),
             hfsFile(":Pad", instrument, "SCin"), hfsFile(":Tone", aiff.bytes, "AIFF") })
        steps.insert(steps.end(), part.begin(), part.end());
    const Bytes volume = hfsSeed(steps);
    // Finds where the volume's maker has put the bank by looking for its first 24 bytes. The image
    // is cut to 48 KiB, so a bank placed further back is not found and is reported.
    const auto at = std::search(volume.begin(), volume.end(), bank.begin(), bank.begin() + 24);
    if (at == volume.end())
        throw std::runtime_error("the bank is not in the first blocks of the volume");
    // The position is given in blocks: a bank found at byte 20,480 is block 40. Files start on
    // block boundaries, so the division loses nothing.
    save("import_samplecell_convert", "disk", located(1, static_cast<int32_t>((at - volume.begin()) / 512), volume));
}

// The Ensoniq driver's inputs: an instrument of two layers in two patch
// selects over two waves that carry their numbers, as an ".efe" file, as an
// ".efa" file and on a disk under the name "INST".
void ensoniqConverterSeeds()
{
    using namespace morvex::test;
    EnsoniqInstrumentBuilder instrument;
    // One bit for a layer: the first select has layer 0 alone and the second has both.
    instrument.selectMasks = { 0x01, 0x03, 0, 0 };
    EnsoniqLayerSpec low;
    low.number = 0;
    low.play(1, 10, 30).play(130, 31, 33);
    EnsoniqLayerSpec high;
    high.number = 1;
    high.play(2, 25, 60);
    instrument.layer(low);
    instrument.layer(high);
    for (int number = 1; number <= 2; ++number) {
        EnsoniqWaveSpec wave;
        wave.number = number;
        // The number a wave carries, 2,176 and 2,240, is stored high byte first in header bytes 4
        // and 5, so 08 80 and 08 C0.
        const int id = 2112 + 64 * number;
        wave.header = { { 4, uint8_t(id >> 8) }, { 5, uint8_t(id) }, { 10, 'W' }, { 11, uint8_t('0' + number) },
            { 170, 60 }, { 272, 1 } };
        // Clears a row of header bytes first, and the next line then sets one of them, so the
        // order cannot be turned round.
        for (int i = 240; i < 272; ++i)
            wave.header[i] = 0;
        wave.header[250] = 1;
        wave.data = EnsoniqBytes(400, uint8_t(0x20 + number));
        instrument.wave(wave);
    }
    const EnsoniqBytes image = instrument.image();
    // Three bytes in front: the mode and a 16-bit block number, low byte first.
    const auto withBlock = [](uint8_t mode, int block, const EnsoniqBytes& rest) {
        Bytes out { mode, uint8_t(block), uint8_t(block >> 8) };
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    save("import_ensoniq_convert", "efe", withBlock(0, 0, image));
    save("import_ensoniq_convert", "efa", withBlock(1, 0, image));
    const EnsoniqBytes body = instrument.instrument();
    const int blocks = int(body.size() / 512);
    // The disk is made to fit: the instrument's blocks start at 10 and leave ten free behind them.
    EnsoniqDiskBuilder disk(20 + blocks);
    std::vector<int> run(static_cast<std::size_t>(blocks));
    for (int i = 0; i < blocks; ++i)
        run[std::size_t(i)] = 10 + i;
    disk.place(body, run);
    disk.entry(3, 1, 3, "INST", blocks, blocks, 10);
    // The block 3 given here is the same as in the directory entry above, where the instrument is
    // listed.
    save("import_ensoniq_convert", "disk", withBlock(2, 3, disk.disk()));
}

} // namespace

// DR-008 kits: written by the DR-008 tests' own kit writer (python3),
// which the corpus folder's checkout holds.
void dr008Kits()
{
    // The usual search from the corpus folder, with the check that tells a wrong folder from a
    // failing writer.
    const fs::path writer = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path()
        / "sampleimport/formats/dr008/tests/data/make_dr8.py";
    if (!fs::exists(writer))
        throw std::runtime_error("no DR-008 kit writer at " + writer.string());
    const std::string command = "python3 '" + writer.string() + "' seeds '" + (gCorpus / "import_dr008").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the DR-008 kit writer failed: " + command);
}

// Fantom sound files: written by the Fantom listing tests' own file writer
// (python3), which the corpus folder's checkout holds.
void fantomSoundFiles()
{
    const fs::path writer = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path()
        / "sampleimport/formats/fantom/tests/data/make_svd.py";
    if (!fs::exists(writer))
        throw std::runtime_error("no Fantom file writer at " + writer.string());
    // The target here is the module's own folder, not the "import_fantom" one that
    // rolandFantomSeeds fills.
    const std::string command
        = "python3 '" + writer.string() + "' seeds '" + (gCorpus / "import_fantom_module").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the Fantom file writer failed: " + command);
}

// MachFive presets and multis and NN-XT patches for their converters,
// written by the converter tests' builders (python3 struct).
void samplerPathSeeds()
{
    const fs::path source = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    const fs::path work = fs::temp_directory_path() / "zantrel-sampler-path-seeds";
    fs::create_directories(work);
    // Writes the job file anew and starts one builder on it. The temporary stream closes at the
    // end of its statement, so the script finds a complete file; the file is reused, so the jobs
    // have to run one after the other.
    const auto run = [&](const std::string& script, const std::string& job) {
        std::ofstream(work / "job.json") << job;
        const std::string command = "python3 '" + (source / script).string() + "' '" + (work / "job.json").string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("a seed builder failed: " + command);
    };
    const fs::path machfive = gCorpus / "import_machfive_convert";
    fs::create_directories(machfive);
    // One preset with stereo, plain and three-part sample names, and a multi whose slots name
    // banks: "Lib", the bank made in the same job, and "x", which is not made.
    run("sampleimport/formats/machfive/tests/data/machfive_builder.py",
        "{\"root\": \"" + work.string() + "\", \"presets\": [{\"path\": \"Lib.m5b/Presets/in.m5p\", \"keygroups\": "
        "[[\"Pad-L.wav\", \"Pad-R.wav\"], \"plain\", [\"a.wav\", \"b.wav\", \"c.wav\"]]}], \"multis\": [{\"path\": "
        "\"Lib.m5b/Multis/m.m5m\", \"slots\": [{\"bank\": \"Lib\", \"preset\": \"in\"}, {\"bank\": \"x\", "
        "\"preset\": \"in\", \"off\": 1}]}]}");
    // The builder lays out a bank folder as the sampler has it. The targets take single files, so
    // the two are copied out under short names.
    fs::copy_file(work / "Lib.m5b/Presets/in.m5p", machfive / "preset.m5p", fs::copy_options::overwrite_existing);
    fs::copy_file(work / "Lib.m5b/Multis/m.m5m", machfive / "multi.m5m", fs::copy_options::overwrite_existing);
    const fs::path nnxt = gCorpus / "import_nnxt_convert";
    fs::create_directories(nnxt);
    // This builder writes straight into the corpus. The third zone names no sample, and the first
    // two lie on the same key with the alternation set.
    run("sampleimport/formats/nnxt/tests/data/nnxt_builder.py",
        "{\"out\": \"" + (nnxt / "patch.sxt").string() + "\", \"refs\": [{\"file\": \"a.wav\"}, {\"file\": \"b.wav\", "
        "\"levels\": 1, \"relative\": [\"kit\", \"b.wav\"]}], \"name\": \"Odd\", \"auth\": true, \"format\": 3, "
        "\"zones\": [{\"keys\": [36, 36], \"vel\": [1, 127], \"alt\": 1, \"sample\": 0}, {\"keys\": [36, 36], "
        "\"vel\": [1, 127], \"alt\": 1, \"sample\": 1}, {\"keys\": [40, 40], \"vel\": [1, 127]}]}");
    const fs::path vsampler = gCorpus / "import_vsampler";
    fs::create_directories(vsampler);
    // The second program has a gap of 8 in front of its data, so it cannot be found by simply
    // reading on after the first.
    run("sampleimport/formats/vsampler/tests/data/vsampler_builder.py",
        "{\"out\": \"" + (vsampler / "bank.vsb").string() + "\", \"refs\": [{\"name\": \"A\", \"path\": \"a.wav\"}, "
        "{\"name\": \"B\", \"path\": \"b.wav\", \"locate\": 0}], \"programs\": [{\"name\": \"P\", \"zones\": "
        "[{\"sample\": 0, \"keys\": [36, 40]}, {\"sample\": 1, \"keys\": [41, 50]}]}, {\"name\": \"Q\", \"gap\": 8, "
        "\"zones\": [{\"sample\": 0, \"keys\": [60, 72]}]}]}");
    fs::remove_all(work);
}
namespace {

// File lists in both layouts: resources with verification, and the flat
// form a paused download writes, with pieces.
void metalinkDocuments()
{
    save("metalink", "resources",
         R"(<metalink><file name="Lib.zip"><resources><url type="http">http://127.0.0.1/Lib.zip</url></resources>)"
         R"(<size>2500</size><verification><hash type="sha-256">ab</hash><hash type="md5">)"
         R"(0123456789abcdef0123456789abcdef</hash></verification></file></metalink>)");
    // 2,500 bytes in pieces of 1,000 make three pieces, the last of 500, and there are three piece
    // hashes to match. The second states its number and another hash type than the list it is in.
    save("metalink", "flat",
         R"(<metalink><file name="Lib.zip"><url type="http">http://127.0.0.1/Lib.zip</url><size>2500</size>)"
         R"(<hash type="sha-1">da39a3ee5e6b4b0d3255bfef95601890afd80709</hash><pieces type="md5" length="1000">)"
         R"(<hash>a0</hash><hash piece="1" type="sha-1">a1</hash><hash>a2</hash></pieces></file>)"
         R"(<file name="Lib_2.zqi"><url>https://127.0.0.1/b</url><size>7</size></file></metalink>)");
}

// Triton program, multisample-list and multisample files written by the
// Triton tests' builder (python3 struct), each behind the byte that picks
// its kind in the target.
void tritonModuleFiles()
{
    const fs::path source = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    const fs::path work = fs::temp_directory_path() / "zantrel-triton-seeds";
    fs::create_directories(work);
    // One job makes the three files, which refer to one another: the list names two multisamples,
    // of which only the first is written. The second record names a marker in place of a sample
    // file.
    std::ofstream(work / "job.json")
        << "{\"folder\": \"" + work.string()
            + "\", \"pcg\": {\"path\": \"S.PCG\", \"banks\": [{\"programs\": [{\"name\": \"Seed\", \"osc1\": "
              "{\"split\": 64, \"slots\": [[4096, 1], [1, 1]], \"bytes\": {\"116\": 99, \"118\": 21, \"119\": 9}}}]}, "
              "{\"tag\": \"CMB1\", \"number\": 1, \"programs\": [{\"name\": \"Combi\"}]}]}, "
              "\"ksc\": {\"path\": \"S.KSC\", \"lines\": [\"# seed\", \"A.KMP\", \"B.KMP\"]}, "
              "\"kmps\": [{\"path\": \"S/A.KMP\", \"name\": \"Seed\", \"records\": [{\"top\": 59, \"ksf\": "
              "\"S.KSF\"}, {\"top\": 127, \"transpose\": 12, \"ksf\": \"SKIPPEDSAMPL\"}]}]}";
    const std::string command = "python3 '" + (source / "sampleimport/formats/triton/tests/data/triton_builder.py").string()
        + "' '" + (work / "job.json").string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the Triton file builder failed: " + command);
    const std::pair<const char*, uint8_t> files[] = { { "S.PCG", 0 }, { "S.KSC", 1 }, { "S/A.KMP", 2 } };
    for (const auto& [name, kind] : files) {
        Bytes bytes { kind };
        const Bytes file = readFile(work / name);
        bytes.insert(bytes.end(), file.begin(), file.end());
        // The seed takes its name from the extension without the dot: PCG, KSC and KMP.
        save("import_triton_module", fs::path(name).extension().string().substr(1), bytes);
    }
    fs::remove_all(work);
}

// Unity banks of the four file versions, written by the Unity module tests'
// own builder (python3 struct).
void unityModuleBanks()
{
    const fs::path source = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    const fs::path work = fs::temp_directory_path() / "zantrel-unity-module-seeds";
    const fs::path target = gCorpus / "import_unity_module";
    fs::create_directories(work);
    fs::create_directories(target);
    // A version is chosen by a fragment of the job text. The second and third store the same
    // number and differ in a flag, so both are needed.
    for (const auto& [name, version] : { std::pair<const char*, const char*> { "v1", "\"stored\": 1" },
             { "v2", "\"stored\": 2, \"ewbr\": true" }, { "v3", "\"stored\": 2" }, { "v4", "\"stored\": 3" } }) {
        std::ofstream(work / "bank.json") << "{" << version
            << ", \"programs\": [{\"name\": \"Keys\", \"routings\": [[9, 1, 1.0], [10, 200, 1.0], [1, 114, 1.0]], "
               "\"modulators\": [{\"tag\": \"enve\"}, {\"tag\": \"enve\"}, {\"tag\": \"LFO\", \"wave\": 3}], "
               "\"filters\": [{\"on\": 1, \"type\": 3, \"osc1\": 1, \"cutoff\": 900.0}, {}]}, "
               "{\"name\": \"Dual\", \"osc\": [{\"ms\": 1}, {\"ms\": 2}]}], "
               "\"multisamples\": [{\"zones\": [{\"sample\": 1, \"low\": 0, \"high\": 64}, {\"sample\": 2}]}, "
               "{\"zones\": [{\"sample\": 2, \"vlo\": 0.5}]}], "
               "\"samples\": [{\"name\": \"A\", \"frames\": 24, \"loop_end\": 20}, "
               "{\"name\": \"B\", \"frames\": 16, \"channels\": 2}]}";
        // The builder's normal output is discarded; its errors still appear, and a failure is
        // caught through the exit status.
        const std::string command = "python3 '" + (source / "sampleimport/formats/unity/tests/data/make_unity.py").string()
            + "' '" + (work / "bank.json").string() + "' '" + (target / (std::string(name) + ".uds")).string()
            + "' > /dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the Unity bank builder failed: " + command);
    }
    fs::remove_all(work);
}

// Motif voice, all and wave files for the Motif module, written by the
// module tests' builder (python3 struct, sample data by sox), each behind the
// request that lists or converts it.
void motifModuleFiles()
{
    const fs::path source = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    const fs::path work = fs::temp_directory_path() / "zantrel-motif-module-seeds";
    fs::create_directories(work);
    // Runs the builder on a job body and returns the file it made. The builder may leave further
    // files beside it, which stay in the working folder until the end of this function.
    const auto build = [&](const std::string& name, const std::string& job) {
        std::ofstream(work / "job.json") << "{\"out\": \"" << (work / name).string() << "\", " << job << "}";
        const std::string command = "python3 '"
            + (source / "sampleimport/formats/motif/tests/data/motif_module_builder.py").string() + "' '"
            + (work / "job.json").string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the Motif file builder failed: " + command);
        return readFile(work / name);
    };
    // Shared by the three files below: one wave of two key ranges, the lower looped and the upper
    // in stereo with 8 bits. The voices and drums added to it refer to it as wave 0.
    const std::string waveforms = R"("waveforms": [{"name": "Keys", "keybanks": [{"lo": 0, "hi": 60, "frames": 40,
        "loop": [4, 30]}, {"lo": 61, "hi": 127, "frames": 24, "stereo": true, "bits": 8}]}])";
    const Bytes w2 = build("a.w2v", waveforms + R"(, "voices": [{"name": "Pad", "slot": 0, "elements": [{"wave": 0,
        "bytes": {"25": 1}}], "common": {"124": 1, "126": 1, "127": 32}}], "drums": [{"name": "Kit", "slot": 0,
        "keys": [{"key": 0, "wave": 0, "note": 40}]}])");
    // The wave file is the input itself, so the voice and drum levels are
    // reached through their own requests.
    const auto word = [&](std::size_t at) {
        // Reads a big-endian 32-bit word. The requests for single levels need the place of a table
        // in the file, and the file's header holds those places, at 140 for the voices and 156 for
        // the drums.
        return static_cast<int32_t>(uint32_t(w2[at]) << 24 | uint32_t(w2[at + 1]) << 16 | uint32_t(w2[at + 2]) << 8
                                    | uint32_t(w2[at + 3]));
    };
    save("import_motif_module", "w2-file", fuzz::motifModuleSeed(279, ".w2v", 0, 0, 0, w2));
    save("import_motif_module", "w2-voices", fuzz::motifModuleSeed(310, ".w2v", 0, 0, word(140), w2));
    save("import_motif_module", "w2-drums", fuzz::motifModuleSeed(311, ".w2v", 0, 0, word(156), w2));
    // Points past the 64 bytes at the start of the voice table, to the voice itself.
    save("import_motif_module", "w2-voice", fuzz::motifModuleSeed(314, ".w2v", 0, 0, word(140) + 64, w2));
    // Uses the wave file that the first build wrote next to the voice file, so it has to be read
    // before the folder is removed.
    save("import_motif_module", "w2-wave-keybanks",
         fuzz::motifModuleSeed(317, ".w2v", 0, 0, 0, readFile(work / "a.W3V")));
    const Bytes x0 = build("a.x0v", waveforms + R"(, "voices": [{"name": "USR:A:Pad", "slot": 0, "elements":
        [{"wave": 0}]}], "drums": [{"name": "UDR:A:Kit", "slot": 1, "keys": [{"key": 0, "wave": 0, "note": 40}]}])");
    save("import_motif_module", "x0-file", fuzz::motifModuleSeed(421, ".x0v", 0, 0, 0, x0));
    const Bytes x3 = build("a.x3a", waveforms + R"(, "voices": [{"name": "USR:A:Pad", "slot": 0, "elements":
        [{"wave": 0}]}], "performances": [{"name": "P:Perf", "number": 3}])");
    save("import_motif_module", "x3-all-file", fuzz::motifModuleSeed(508, ".x3a", 0, 0, 0, x3));
    fs::remove_all(work);
}

} // namespace

// Yamaha sampler trees and MPC5000 programs: written by the module tests'
// own builders (python3 struct). A Yamaha seed packs the tree's files in
// the target's order, each behind its 16-bit little-endian length.
void yamahaMpc5000Seeds()
{
    const fs::path source = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path();
    const fs::path work = fs::temp_directory_path() / "zantrel-yamaha-mpc5000-seeds";
    // Clears the folder first, because pack() takes whatever files it finds in the tree and would
    // pick up those of an earlier run.
    fs::remove_all(work);
    fs::create_directories(work);
    const auto run = [&](const std::string& script, const std::string& job) {
        std::ofstream(work / "job.json") << job;
        const std::string command = "python3 '" + (source / script).string() + "' '" + (work / "job.json").string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("a seed builder failed: " + command);
    };
    const auto pack = [&](const std::string& name) {
        Bytes packed;
        // The order is that of the target, which tells the files apart by position. One that does
        // not exist is packed as length 0 and nothing else, so the ones after it keep their
        // places.
        for (const char* file : { "PROG/P", "SBAC/0000", "SBAC/A", "SBAC/B", "SBNK/0000", "SBNK/A", "SBNK/B",
                                  "SMPL/0000", "SMPL/A", "SMPL/B" }) {
            const fs::path path = work / "tree" / file;
            std::string bytes(fs::exists(path) ? static_cast<std::size_t>(fs::file_size(path)) : 0, '\0');
            std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // The length field has 16 bits, so a longer file is cut to 65,535 bytes and the field
            // gives the cut length.
            const std::size_t n = std::min<std::size_t>(bytes.size(), 0xFFFF);
            packed.push_back(static_cast<uint8_t>(n & 0xFF));
            packed.push_back(static_cast<uint8_t>(n >> 8));
            packed.insert(packed.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        }
        save("import_yamaha_module", name, packed);
    };
    const std::string yamaha = "sampleimport/formats/yamaha/tests/data/make_yamaha.py";
    run(yamaha, "{\"root\": \"" + (work / "tree").string() + "\", \"programs\": [{\"file\": \"P\", \"name\": "
        "\"Prog\", \"banks\": [\"BA\", \"BB\"]}], \"banks\": [{\"name\": \"BA\", \"file\": \"A\", \"records\": "
        "[\"RA\", \"RB\"]}, {\"name\": \"BB\", \"file\": \"B\", \"records\": [\"RA\"]}], \"records\": [{\"name\": "
        "\"RA\", \"file\": \"A\", \"left\": \"WA\", \"bytes\": {\"265\": 4, \"266\": 60, \"320\": 90}}, "
        "{\"name\": \"RB\", \"file\": \"B\", \"left\": \"WA\", \"right\": \"WB\"}], \"waves\": [{\"name\": "
        "\"WA\", \"file\": \"A\", \"frames\": 40, \"loop\": 1, \"loopStart\": 4, \"loopLength\": 8}, {\"name\": "
        "\"WB\", \"file\": \"B\", \"frames\": 48, \"loop\": 1, \"loopStart\": 6, \"loopLength\": 8}]}");
    pack("split");
    run(yamaha, "{\"root\": \"" + (work / "tree").string() + "\", \"programs\": [{\"file\": \"P\", \"name\": "
        "\"Joined\", \"banks\": [\"BA\"]}], \"banks\": [{\"name\": \"BA\", \"file\": \"A\", \"records\": "
        "[\"RB\"]}], \"records\": [{\"name\": \"RB\", \"file\": \"B\", \"left\": \"WA\", \"right\": \"WB\"}], "
        "\"waves\": [{\"name\": \"WA\", \"file\": \"A\", \"frames\": 30}, {\"name\": \"WB\", \"file\": \"B\", "
        "\"frames\": 50}], \"catalogues\": {\"SMPL\": {\"length\": 40}}}");
    // The second tree has two waves of different length for the two sides, 30 and 50 frames, and a
    // catalogue whose stated length is set by the job.
    pack("joined");
    // Found by fuzzing: loop starts and lengths whose sum passes 32 bits.
    run(yamaha, "{\"root\": \"" + (work / "tree").string() + "\", \"programs\": [{\"file\": \"P\", \"name\": "
        "\"Loops\", \"banks\": [\"BA\"]}], \"banks\": [{\"name\": \"BA\", \"file\": \"A\", \"records\": "
        "[\"RB\"]}], \"records\": [{\"name\": \"RB\", \"file\": \"B\", \"left\": \"WA\", \"right\": \"WB\"}], "
        "\"waves\": [{\"name\": \"WA\", \"file\": \"A\", \"frames\": 30, \"loop\": 1, \"loopStart\": 1145324612, "
        "\"loopLength\": 1145324612}, {\"name\": \"WB\", \"file\": \"B\", \"frames\": 50, \"loop\": 2, "
        "\"loopStart\": 861098060, \"loopLength\": 1481851457}]}");
    // In the first wave start and length are both 1,145,324,612; their sum, 2,290,649,224, is
    // above the largest signed 32-bit number, 2,147,483,647. The second pair adds up to
    // 2,342,949,517.
    pack("loop_past_32_bits");

    const fs::path mpc = gCorpus / "import_mpc5000";
    fs::create_directories(mpc);
    const std::string builder = "sampleimport/formats/mpc5000/tests/data/make_mpc5000.py";
    // The first record has two layers that share a sample, the second a single looped layer; the
    // first also switches on a link to another pad.
    run(builder, "{\"out\": \"" + (mpc / "kit.50s").string() + "\", \"records\": [{\"index\": 0, \"note\": 36, "
        "\"linkOn\": 1, \"links\": [2, 0, 0, 0], \"filter\": {\"on\": 1, \"type\": 4, \"cutoff\": 0.5}, \"lfo\": "
        "{\"sync\": 5}, \"mods\": {\"2\": 0.5, \"12\": 0.5}, \"layers\": [{\"name\": \"a\", \"mode\": 1}, "
        "{\"name\": \"a\", \"mode\": 2}]}, {\"index\": 1, \"note\": 38, \"layers\": [{\"name\": \"a\", "
        "\"loopStart\": 2, \"loopEnd\": 20}]}]}");
    run(builder, "{\"out\": \"" + (mpc / "keys.50k").string() + "\", \"kind\": \"keygroup\", \"records\": "
        "[{\"index\": 0, \"keys\": [36, 59], \"mods\": {\"2\": 0.5, \"13\": 0.25, \"14\": 0.5}, \"layers\": "
        "[{\"name\": \"A\", \"root\": 48}]}]}");
    fs::remove_all(work);
}

// Fusion volumes and Drumagog sample sets: written by the module tests' own
// builders (python3), which the corpus folder's checkout holds.
void pythonModuleSeeds(const char* script, const char* target)
{
    // One function for two formats, since the scripts are called in the same way; script is a path
    // within the checkout and target a folder below the corpus root.
    const fs::path writer = fs::absolute(gCorpus).lexically_normal().parent_path().parent_path() / script;
    if (!fs::exists(writer))
        throw std::runtime_error(std::string("no seed writer at ") + writer.string());
    const std::string command = "python3 '" + writer.string() + "' seeds '" + (gCorpus / target).string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the seed writer failed: " + command);
}

// The resource scans' inputs: a meta file, and a descriptor file with a meta
// entry and a picture entry of one vendor's product.
void resourceScanFiles()
{
    using namespace QV::GP;
    const std::string meta = "<?xml version=\"1.0\"?>\n<resource version=\"1.2.0.0\"><vendor>Acme</vendor>"
                             "<name>Strings</name><type>image</type></resource>\n";
    // The zero byte is even, which makes the target take the rest as a meta file; it is built by
    // count, as a literal could not carry it.
    save("resource_scans", "meta", std::string(1, '\0') + meta);
    const std::string picture = "picture bytes";
    auto content = [](const std::string& name, const std::string& bytes) {
        ContentInfo info;
        info.name = name;
        info.size = bytes.size();
        // Keeps a pointer, as in fileContainers. The last entry below is made from a temporary,
        // which lives until the append call has finished.
        info.sourceBytes = bytes.data();
        return info;
    };
    const std::string path = scratch("resources.qvcnt");
    fs::remove(path);
    {
        FileContainerStorage storage;
        storage.open(FileName(path), kModeReadWrite, 0, FileContainerStorage::kWholeFile);
        // The folder levels are written into the entry name with bars between them. The third
        // entry belongs to no resource folder, so the scan has to leave it out.
        storage.appendContentList({ content(".PAResources|image|Acme|Strings|s.meta", meta),
                                      content(".PAResources|image|Acme|Strings|Logo.PNG", picture),
                                      content("ProductInfo", "<x/>") },
            false, true);
    }
    Bytes bytes = readFile(path);
    fs::remove(path);
    // An odd first byte leads the target into its descriptor branch.
    bytes.insert(bytes.begin(), 1);
    save("resource_scans", "descriptor", bytes);
}


// Script array files as the writers write them, each behind the byte that
// picks the destination's cell count.
void scriptArrayFileSeeds()
{
    // The target makes data[0] % 64 + 1 cells, so 7 gives 8 cells for four numbers. The last
    // number is the largest that 32 bits hold.
    save("script_array_file", "integers", std::string(1, '\x07') + ScriptArrayFiles::intArrayText("%arr", {1, -2, 3, 2147483647}));
    // Here 3 gives 4 cells for three texts, one of which is empty.
    save("script_array_file", "texts", std::string(1, '\x03') + ScriptArrayFiles::textArrayText("!names", {"one two", "", "three"}));
}

// Tick blocks as attribute lists write them: an empty block, a list's
// ticks, and a tree column's two lists after the column's header.
void tickBlockSeeds()
{
    save("tick_blocks", "empty", written([](QV::GP::Stream& s) { BRWS::writeTickBlock(s, {}); }));
    save("tick_blocks", "two_ticks",
         written([](QV::GP::Stream& s) { BRWS::writeTickBlock(s, {"\\.Warm", "Gr\xc3\xbcn"}); }));
    // The two lists stand behind the two header words, the second of which is their number. The
    // paths of the second list extend the one in the first by a level.
    save("tick_blocks", "tree_column", written([](QV::GP::Stream& s) {
             s.writeUInt32(1);
             s.writeUInt32(2);
             BRWS::writeTickBlock(s, {"\\:Keys"});
             BRWS::writeTickBlock(s, {"\\:Keys\\:Piano", "\\:Keys\\:Organ"});
         }));
}

// Stored search layouts as the stack form writes them: the built-in ones,
// and layouts with a user set, an empty layout and a tree showing one level.
void searchLayoutSeeds()
{
    const auto blob = [](const BRWS::SearchLayouts& layouts) { return BRWS::writeSearchLayouts(layouts); };
    BRWS::SearchLayouts layouts;
    // Starts from the built-in layouts, and the changes below rely on them: they address layouts
    // 0, 1 and 3 and the first column of layout 0.
    BRWS::setDefaultLayouts(layouts);
    save("search_layouts", "defaults", blob(layouts));
    // Leaves a layout without columns. It is cleared after the first seed was saved, so that one
    // has the defaults unchanged.
    layouts[1].clear();
    auto user = std::make_unique<BRWS::ColumnSetting>(
        BRWS::AttributesContainerIdentifier("Gr\xc3\xbcn", BRWS::kSetContainerKind, 1, 0));
    user->combineOperator = 1;
    user->selectMode = 2;
    user->cascade = 0;
    layouts[3].push_back(std::move(user));
    layouts[0][0]->shownLevels = 1;
    save("search_layouts", "user_set", blob(layouts));
}

// Column layouts as lists write them: moved, hidden and resized columns.
void columnLayoutSeeds()
{
    // The list class is abstract; these four overrides are the least that makes an object of it.
    // The column layout does not depend on rows, so they give an empty list.
    struct Layout : QV::QGL::DETAIL::ListControlCustomColumns {
        int32_t rowCount() const override { return 0; }
        std::string cellText(int32_t, int32_t) const override { return {}; }
        bool isRowSelected(int32_t) const override { return false; }
        void setRowSelected(int32_t, bool) override {}
    } list;
    list.setColumnIdCount(9);
    save("list_column_layout", "default", list.saveColumnLayout());
    // The changes add up on the one list object, so this seed is the default with a column moved,
    // one hidden and one widened.
    list.moveColumn(0, 5);
    list.setColumnVisible(3, false);
    list.setColumnWidth(1, 4096);
    save("list_column_layout", "moved-hidden", list.saveColumnLayout());
    // Goes from nine columns to two on a list that has been rearranged, so the layout saved next
    // has the small count and whatever the earlier changes left for those two.
    list.setColumnIdCount(2);
    list.setColumnVisible(0, false);
    save("list_column_layout", "two-columns", list.saveColumnLayout());
}

// Shell links as the platform library writes them: to a file and a folder
// that exist everywhere, to a missing file and to a Windows-form path.
void shellLinks()
{
    for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
             {"file", "/dev/null"}, {"folder", "/tmp"}, {"missing", "/nowhere/Piano.zqi"},
             {"windows", "C:\\Samples\\Fl\xC3\xBCgel.zqi"}}) {
        platform::shelllink::LinkTarget target;
        target.path = path;
        // The link format has a path in the old code page next to the Unicode one; the ü of the
        // last path is two bytes in the first string and one in this.
        target.ansiPath = QV::GP::makeEncodedString(path, QV::GP::kEncodingWindows1252);
        // On this platform the backslash is no separator, so the Windows path is taken as one name
        // and appears whole in the description.
        target.description = fs::path(path).filename().string();
        save("shell_link", name, platform::shelllink::writeShellLink(target));
    }
}

// Runs the writers one after another in a fixed order and turns a failure into the exit status: 0
// when the seeds are written, 1 for an error in a writer, 2 for a wrong command line.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_corpus <corpus folder>\n";
        return 2;
    }
    // Set before the first writer, as they find their output and the checkout through it.
    gCorpus = argv[1];
    // The first error ends the run. Seeds written up to then stay in the folder, those of later
    // functions are not made, and a repeated run starts again from the beginning.
    try {
                fileContainers();
        compressedDocuments();
        catalogues();
        texts();
        monoliths();
        libraryInfoFiles();
        patchHeaders();
        paths();
        chunkStreams();
        parameterBlocks();
        soundContainers();
        fastlzBlocks();
        audioBlocks();
        sourceFiles();
        mediaImages();
        settingsFiles();
        compressedFiles();
        serviceSupport();
        formResources();
        akaiImages();
        emuImages();
        sampleExtractionSeeds();
        zoneSeeds();
        gigaFiles();
        halionPrograms();
        productRecords();
        modPrograms();
        engineDatabases();
        formatBTexts();
        scriptTexts();
        midiFiles();
        formatATexts();
        soundInfoDocuments();
        frontDoorFiles();
        // Starts the patch services that modulePresetFiles further down relies on, so the two must
        // keep this order.
        patchFiles();
        databaseDumps();
        attributeDefinitions();
        kurzweilMpcEnsoniqSeeds();
        hfsSampleCellExsSeeds();
        // save() is overloaded, so its name alone does not say which form is meant; the lambda
        // picks the one for bytes. The writers in the other two files get it the same way.
        fuzz::smallSamplerSeeds([](const std::string& target, const std::string& name, const Bytes& bytes) {
            save(target, name, bytes);
        });
        rolandFantomSeeds();
        fuzz::translationSeeds([](const std::string& target, const std::string& name, const Bytes& bytes) {
            save(target, name, bytes);
        });
        rewrapSeeds();
        akaiSampleVolumes();
        asrxInstruments();
        fuzz::bankSampleSeeds([](const std::string& target, const std::string& name, const Bytes& bytes) {
            save(target, name, bytes);
        });
        exsModelFiles();
        akaiConverterSources();
        sampleItemAndKitSeeds();
        locatorSeeds();
        gigaHalionConverterSeeds();
        modulePresetFiles();
        bankDriverSeeds();
        httpResponses();
        dr008Kits();
        fantomSoundFiles();
        samplerPathSeeds();
        updateAnswers();
        categoryFiles();
        resourceFinderFiles();
        kurzweilConverterSeeds();
        ensoniqConverterSeeds();
        metalinkDocuments();
        tritonModuleFiles();
        unityModuleBanks();
        sampleCellConverterSeeds();
        yamahaMpc5000Seeds();
        motifModuleFiles();
        // Both calls go through the one function, as these two formats have writers with the same
        // command line.
        pythonModuleSeeds("sampleimport/formats/fusion/tests/data/make_fusion.py", "import_fusion_module");
        pythonModuleSeeds("sampleimport/formats/drumagog/tests/data/make_gog.py", "import_drumagog_module");
        resourceScanFiles();
        scriptArrayFileSeeds();
        columnLayoutSeeds();
        tickBlockSeeds();
        searchLayoutSeeds();
        shellLinks();
    } catch (const std::exception& e) {
        std::cerr << "fuzz_seed_corpus: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
