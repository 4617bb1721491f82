/*
 * Scans a source folder, keeps the files of convertible type and sends them one at a time back
 * through VAZEngineTranslate. The walk first puts its own two slots behind the session's slot
 * pointer and fills in the progress context; both must be in place before the first nested call,
 * which would otherwise make its own slots. Each file then gets a mirrored destination folder and
 * a temporary request, with a cancel question before and after its conversion. A failed file does
 * not stop the walk but decides the final status, while a confirmed cancel ends it at once.
 */
#include "sampleimport/session/folder_bulk.h"

#include "sampleimport/session/dispatcher.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr int32_t kBulkSlotCount = 2;
constexpr std::size_t kBulkSlotUnits = 256; // 512 bytes: 255 characters and the terminator

// Sources that name their samples where they lie (or keep them inside):
// their sample folder is named in the request but not made here.
constexpr int32_t kNoSampleFolderTypes[] = { 200, 221, 223, 225, 232, 251, 278, 281, 285, 292, 345, 382 };

// A code absent from the list gets its sample folder created before the conversion, even if no
// sample is then written there.
bool makesNoSampleFolder(int32_t code)
{
    return std::find(std::begin(kNoSampleFolderTypes), std::end(kNoSampleFolderTypes), code) !=
           std::end(kNoSampleFolderTypes);
}

// A file the walk converts: known, and not a lone sample file.
bool isBulkConvertible(int32_t code)
{
    return code != kTypeUnknown && !IsSampleFileType(code);
}

// The walk's two slots, with their text buffers; the session's slot pointer
// names them while they live.
class BulkSlots {
public:
    // Holds a reference to the caller's pointer, so the assignment at the end is seen by the
    // session and by nested calls. make_unique zeroes the buffers, so both texts start out empty.
    explicit BulkSlots(CProgressInfo*& pointer) : pointer_(pointer)
    {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            texts_[i] = std::make_unique<char16_t[]>(kBulkSlotUnits);
            slots_[i].percent = 0.0f;
            slots_[i].text = texts_[i].get();
            slots_[i].active = 1;
            slots_[i].cancel = 0;
        }
        pointer_ = slots_.data();
    }
    // Clears the session's pointer first; the members, and with them the text buffers, are
    // destroyed only after this body.
    ~BulkSlots() { pointer_ = nullptr; }
    BulkSlots(const BulkSlots&) = delete;
    BulkSlots& operator=(const BulkSlots&) = delete;

private:
    CProgressInfo*& pointer_;
    std::array<CProgressInfo, kBulkSlotCount> slots_ {};
    std::array<std::unique_ptr<char16_t[]>, kBulkSlotCount> texts_;
};

// A sub-request's texts are freed on every way out.
struct SubRequest {
    CSamplerObject record;
    SubRequest() { InitSamplerObject(record); }
    ~SubRequest() { FreeSamplerObject(record); }
    SubRequest(const SubRequest&) = delete;
    SubRequest& operator=(const SubRequest&) = delete;
};

// The destination folder of a file: `root` joined with the file's part
// below the source folder, without the file name and without the final
// separator.
std::u16string mirroredFolder(const std::u16string& root, const std::u16string& relative)
{
    return RemovePathSeparator(GetFolderPart(AddPathSeparator(root) + relative));
}

} // namespace

int32_t ConvertFolderBulk(void* owner, std::u16string& source, CSamplerObject* request,
                          const std::u16string& instrumentFolder, int32_t& target, CImportOptions* options,
                          void* spare, TitleCallback title, ProgressCallback progress, CProgressContext& context,
                          CProgressInfo*& slots, void* userData, SamplerObjectList& results, uint8_t& session)
{
    (void)target;
    (void)spare;
    (void)results;
    (void)session;
    const std::u16string folder = source;
    if (request == nullptr || !FileExists(folder) || request->typeCode != kFolderType)
        return kStatusConverted;
    // A scan that reports false ends like an empty folder: status 2, before the title and progress
    // callbacks.
    std::vector<std::u16string> files;
    if (!ScanFolder(folder, {}, files, 0))
        return kStatusConverted;
    // An empty selection does not return early: title and slots are still shown, the loop does
    // nothing and the status is 2.
    std::vector<std::u16string> selected;
    std::copy_if(files.begin(), files.end(), std::back_inserter(selected),
                 [](const std::u16string& path) { return isBulkConvertible(GetFileTypeCode(path)); });

    PrepareInfo info;
    info.names.push_back(folder);
    const int32_t folderType = kFolderType;
    GetFormatConversionText(info.title, &folderType, folder);
    if (title != nullptr)
        title(info.record(), userData);
    // Lives until the function returns, so a cancel inside the loop also resets `slots` to null.
    const BulkSlots owned(slots);
    if (progress != nullptr)
        progress(slots, kBulkSlotCount, 0, userData);
    context.slotCount = kBulkSlotCount;
    context.progressCallback = progress;
    context.userData = userData;
    // Counted in char16_t units, not bytes, and must match the buffers BulkSlots allocates: 256,
    // not 512.
    context.textCapacity = static_cast<int32_t>(kBulkSlotUnits);

    const std::u16string programRoot =
        request->DestProgramPath != nullptr ? std::u16string(request->DestProgramPath) : instrumentFolder;
    // A null sample path falls back to the program root, not straight to `instrumentFolder`: with
    // DestProgramPath "D:\Out" and no DestSamplePath, both trees grow under "D:\Out". Only null
    // counts as unset; an empty text is used as it is.
    const std::u16string sampleRoot =
        request->DestSamplePath != nullptr ? std::u16string(request->DestSamplePath) : programRoot;
    bool converted = false;
    bool failed = false;
    for (const std::u16string& path : selected) {
        const int32_t code = GetFileTypeCode(path);
        if (!isBulkConvertible(code))
            continue;
        // Every scanned path starts with the folder text; one that does not
        // has no place in the mirrored tree.
        if (!path.starts_with(folder)) {
            WriteLog(path + u" lies outside " + folder + u": not converted");
            // A skipped path is logged but does not count as a failure, so it leaves the status
            // unchanged.
            continue;
        }
        const std::u16string relative = path.substr(folder.size());
        const std::u16string programFolder = mirroredFolder(programRoot, relative);
        CreateFolder(programFolder, true);
        const std::u16string sampleFolder = mirroredFolder(sampleRoot, relative);
        if (!makesNoSampleFolder(code))
            CreateFolder(sampleFolder, true);

        SubRequest sub;
        // The record gets its own copies because FreeSamplerObject releases its texts when `sub`
        // goes at the end of each round.
        sub.record.DestProgramPath = DupWStr(programFolder);
        sub.record.DestSamplePath = DupWStr(sampleFolder);
        sub.record.typeCode = code;
        SetItemNameAndPath(sub.record, GetFileNamePart(StripExtension(path)), path);
        sub.record.translate = 1;

        const std::u16string quoted = QuoteStr(GetFileNamePart(path));
        bool cancel = ReportProgress(context, slots, 0, 0.0f, u"Converting " + quoted + u" to Zantrel format...");
        if (AskCancel(owner, cancel))
            return kStatusCancelled;
        // The dispatcher takes the address of an options pointer; a fresh copy per file keeps a
        // change to that pointer from reaching the next file.
        CImportOptions* nestedOptions = options;
        // The null result callback leaves the nested results unreported, and the non-null `slots`
        // makes the dispatcher reuse the walk's slots.
        const int32_t status = VAZEngineTranslate(owner, &sub.record, &nestedOptions, nullptr, nullptr, nullptr,
                                                  &context, &slots, userData);
        converted = true;
        if (status != kStatusConverted) {
            failed = true;
            WriteLog(u"Folder Bulk Conversion: " + path + u" could not be converted");
        }
        cancel = ReportProgress(context, slots, 0, 0.0f, u"Converted " + quoted + u" to Zantrel format...");
        // A cancel here comes after the file's conversion; nothing already written is removed, and
        // status 3 replaces any earlier failure.
        if (AskCancel(owner, cancel))
            return kStatusCancelled;
    }
    // One failure among many successes is enough for status 1; with no nested call at all,
    // `failed` is still false and the result is 2.
    return converted && failed ? kStatusFailed : kStatusConverted;
}

} // namespace morvex
