/*
 * Finds the files behind a Yamaha program by name. The catalogues of a tree are read into maps
 * from object name to file path, and SubDirs_Yamaha then follows the program's bank names to bank
 * files and their record names to record files. Names that are blank or not in a map are skipped,
 * so a damaged tree yields a shorter list, not an error. LoadYamahaFile pads short files with
 * zeros, which lets callers read fixed offsets directly.
 */
#include "sampleimport/formats/yamaha/yamaha_catalogs.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"

namespace morvex {
namespace {

constexpr int64_t kYamahaCatalogEntry = 32;
constexpr int64_t kYamahaBankCountAt = 150;
constexpr int64_t kYamahaBankNamesAt = 288;
constexpr int64_t kYamahaBankNameStep = 56;
constexpr int64_t kYamahaRecordCountAt = 324;
constexpr int64_t kYamahaRecordNamesAt = 332;
constexpr int64_t kYamahaRecordNameStep = 20;

// A catalogue's file name stays inside its kind's folder.
bool staysInFolder(const std::u16string& file)
{
    // Both kinds of separator are refused, whichever one the root uses. Any ".." is refused too,
    // even inside a name such as "a..b".
    return file.find(u'/') == std::u16string::npos && file.find(u'\\') == std::u16string::npos
        && file.find(u"..") == std::u16string::npos;
}

std::unique_ptr<CCollection> readCatalog(const std::u16string& root, const std::u16string& kind)
{
    auto map = std::make_unique<CCollection>();
    const std::u16string separator = GetPathSeparator(root);
    const std::u16string folder = AddPathSeparator(root) + kind + separator;
    ByteArray bytes;
    LoadFile(folder + u"0000", bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    for (int64_t at = 0; at < size; at += kYamahaCatalogEntry) {
        const std::u16string key = YamahaName(bytes, at + 1, 16);
        const std::u16string file = YamahaName(bytes, at + 18, 14);
        if (staysInFolder(file))
            map->Add(folder + file, key);
    }
    return map;
}

} // namespace

std::u16string YamahaRootOf(const std::u16string& path)
{
    // For root/PROG/P1 the inner call gives root/PROG/. Its separator has to go before the second
    // call, which would otherwise find the same folder again; the result is root/.
    return GetFolderPart(RemovePathSeparator(GetFolderPart(path)));
}

void LoadYamahaFile(const std::u16string& path, ByteArray& bytes, uint64_t least)
{
    bytes.Clear();
    if (!path.empty())
        LoadFile(path, bytes);
    // The padding keeps reads at fixed offsets below least within the array, even for an empty
    // path or an unreadable file.
    if (bytes.size() < least)
        bytes.ResizePreserve(least);
}

std::u16string YamahaName(const ByteArray& bytes, int64_t at, int32_t length)
{
    if (at < 0 || at >= static_cast<int64_t>(bytes.size()))
        return u"";
    return TrimControlChars(GetStringFromByteArray(bytes, at, length));
}

void ReadYamahaCatalogs(const std::u16string& root, YamahaCatalogs& maps, int32_t selection)
{
    if ((selection & kYamahaBanks) != 0)
        maps.banks = readCatalog(root, u"SBAC");
    if ((selection & kYamahaRecords) != 0)
        maps.records = readCatalog(root, u"SBNK");
    if ((selection & kYamahaWaves) != 0)
        maps.waves = readCatalog(root, u"SMPL");
}

std::u16string GetCollectionValue(const std::u16string& key, const CCollection* map)
{
    std::u16string value;
    // The found flag is not needed: value starts out empty and is returned that way when the key
    // is absent.
    CollectionGet(map, key, value);
    return value;
}

SamplerObjectList SubDirs_Yamaha(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    const std::u16string program = request.path != nullptr ? std::u16string(request.path) : std::u16string();
    if (program.empty())
        return list;
    // Read once before the loops, so one value holds for the whole listing.
    const bool stop = stopFlag != nullptr && *stopFlag != 0;
    YamahaCatalogs maps;
    ReadYamahaCatalogs(YamahaRootOf(program), maps, kYamahaBanks | kYamahaRecords);

    ByteArray bytes;
    // The count takes the two bytes at 150 and 151, hence the + 2.
    LoadYamahaFile(program, bytes, kYamahaBankCountAt + 2);
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int32_t banks = GetTwoMotorolaSigned(bytes, kYamahaBankCountAt);
    for (int32_t i = 0; i < banks; ++i) {
        // For the third bank, i = 2, the name lies at 288 + 112 = 400.
        const int64_t at = kYamahaBankNamesAt + kYamahaBankNameStep * i;
        // References past the end of the file name nothing.
        if (at >= size)
            break;
        // A blank reference names no bank (nor the blank padding entries a
        // catalogue may end with).
        const std::u16string bankName = YamahaName(bytes, at);
        const std::u16string bankFile = bankName.empty() ? u"" : GetCollectionValue(bankName, maps.banks.get());
        if (bankFile.empty())
            continue;
        ByteArray bank;
        LoadYamahaFile(bankFile, bank, kYamahaRecordCountAt + 1);
        // The padding to 325 bytes makes this index valid. The loop below needs no size check of
        // its own: a name past the end of the bank comes back empty and is skipped.
        const int32_t records = bank[kYamahaRecordCountAt];
        for (int32_t j = 0; j < records; ++j) {
            const std::u16string recordName = YamahaName(bank, kYamahaRecordNamesAt + kYamahaRecordNameStep * j);
            const std::u16string recordFile
                = recordName.empty() ? u"" : GetCollectionValue(recordName, maps.records.get());
            if (recordFile.empty())
                continue;
            SamplerObjectPtr entry = NewListingEntry(recordName, recordFile);
            entry->typeCode = kYamahaRecordType;
            entry->offset = 0;
            entry->reference = DupWStr(program);
            entry->hasContent = 0;
            entry->isContainer = 0;
            // The entry is appended before the stop value takes effect, so a stopped listing still
            // holds one entry.
            if (AppendListingEntry(list, std::move(entry), stop))
                return list;
        }
    }
    return list;
}

} // namespace morvex
