/*
 * Turns one import request into the library's C records, calls its entry point and converts what
 * comes back. RunSampleImport keeps the options, the request, the texts and a callback context on
 * its own stack. The library gets three plain functions and a pointer to that context; each
 * function recovers the context and forwards to a lambda that wraps the caller's callback. The
 * lambdas convert wide texts to UTF-8, and the progress one also writes cancel flags back. None of
 * these pointers may be used after the entry has returned.
 */
#include "engine/import/sample_import_session.h"

#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "engine/import/sample_import_library.h"

#include "varave/gp/text_encoding.h"

#include <cstring>

using namespace sample_import_abi;

namespace {

// The length is found by scanning for the terminator, so a text that is not null must end in a
// zero character.
std::string toUtf8(const char16_t* text)
{
    if (text == nullptr)
        return std::string();
    return QV::GP::toUTF8String(text, std::char_traits<char16_t>::length(text));
}

int32_t asFlag(bool value) { return value ? 1 : 0; }

// The native text of `folder` followed by `leaf` (none: the folder itself);
// empty when the folder is unknown.
std::string folderText(BPath folder, const char* leaf)
{
    std::string text;
    // folder is a copy, so appending to it leaves the caller's path alone. A failed append gives
    // the empty text.
    if (leaf != nullptr && !folder.append(BPath(leaf, true)))
        return text;
    folder.toString(text, BPath::kNativeStyle);
    return text;
}

// Valid only for the pointer RunSampleImport hands to the entry; the cast cannot check the type.
ImportCallbackContext& contextOf(void* context) { return *static_cast<ImportCallbackContext*>(context); }

} // namespace

// The returned pointer refers into the deque and lives as long as it does. push_back on a deque
// leaves existing elements where they are; a vector could move them, and with them the characters
// a short string stores inside itself.
char16_t* keepWideText(std::deque<std::u16string>& texts, const std::string& utf8)
{
    if (utf8.empty())
        return nullptr;
    texts.push_back(QV::GP::toWideString(utf8));
    // Checked again after the conversion, so an empty result becomes null too.
    return texts.back().empty() ? nullptr : texts.back().data();
}

ImportProgressEntry progressToProgram(const CProgressInfo& slot)
{
    ImportProgressEntry entry;
    // Bit for bit: the value may be a sentinel the library compares exactly.
    std::memcpy(&entry.percent, &slot.percent, sizeof entry.percent);
    entry.text = toUtf8(slot.text);
    entry.active = slot.active != 0;
    entry.cancel = slot.cancel != 0;
    return entry;
}

// Copies every text, so the result stays valid after the library reuses its record.
// RunSampleImport fills a record the opposite way; a field added to one belongs in the other.
MorvexWrapperData samplerObjectToData(const CSamplerObject& object)
{
    MorvexWrapperData data;
    // The casts keep all 32 bits: -1 becomes 0xFFFFFFFF here and turns back into -1 in a later
    // request.
    data.partition = static_cast<uint32_t>(object.part);
    data.volume = static_cast<uint32_t>(object.volume);
    data.location = static_cast<uint32_t>(object.offset);
    data.size = static_cast<uint32_t>(object.size);
    data.typeCode = static_cast<uint32_t>(object.typeCode);
    data.sixthWord = static_cast<uint32_t>(object.spare);
    data.translate = object.translate;
    // The names cross over: hasContent feeds container, and isContainer feeds folder. The request
    // below uses the same pairing.
    data.container = object.hasContent != 0;
    data.folder = object.isContainer != 0;
    data.subFoldersOnly = object.listFlag != 0;
    data.sourcePath = toUtf8(object.path);
    data.displayName = toUtf8(object.name);
    data.extraText = toUtf8(object.auxText);
    data.destProgramPath = toUtf8(object.DestProgramPath);
    data.destSamplePath = toUtf8(object.DestSamplePath);
    data.listedName = toUtf8(object.reference);
    return data;
}

// A plain function, as the library's C interface needs; the state it lacks comes through context.
// The caller's own pointer is passed on as user.
int32_t importPrepareCallback(CPrepareInfo* info, void* context)
{
    ImportCallbackContext& callbacks = contextOf(context);
    return callbacks.prepare(info, callbacks.user);
}

int32_t importProgressCallback(CProgressInfo* slots, int32_t count, int32_t extra, void* context)
{
    ImportCallbackContext& callbacks = contextOf(context);
    return callbacks.progress(slots, count, extra, callbacks.user);
}

int32_t importResultCallback(CSamplerObject* items, int32_t count, void* context)
{
    ImportCallbackContext& callbacks = contextOf(context);
    return callbacks.result(items, count, callbacks.user);
}

// False only when no library is bound. The entry's own result is not looked at, so true does not
// tell whether the import succeeded; the caller learns that from its callbacks.
bool RunSampleImport(const MorvexWrapperData& item, SampleImportFlags flags, ImportPrepareFunction prepare,
                     ImportProgressFunction progress, ImportResultFunction result, void* user)
{
    // Read once, so the check and the later call use the same pointer.
    const GetSamplerObjectFunction entry = sampleImportEntryPoint();
    if (entry == nullptr)
        return false;

    // Every text handed over lives here, at a fixed address, until the
    // export has returned.
    std::deque<std::u16string> texts;

    // The braces set all members to zero or null first, so what is not assigned below has a
    // defined value.
    CImportOptions options{};
    options.reserved40 = 36;
    options.reserved44 = 96;
    options.reserved60 = 2000;
    options.importDistKeySW = asFlag(gPreferences.importDistKeySW);
    options.importWriteAbsPaths = asFlag(gPreferences.importWriteAbsPaths);
    options.writeAiff = asFlag(gPreferences.importSamplesAsAIF);
    options.importMapBulkSamples = asFlag(gPreferences.importMapBulkSamples);

    // options keeps the address of this array, so it must stay in scope until the entry returns.
    // If the folder is unknown, the text is null and the options keep no folders and a count of 0.
    char16_t* imageFolders[1] = {keepWideText(texts, folderText(documentsFolder(), "images"))};
    if (imageFolders[0] != nullptr) {
        options.imageFolders = imageFolders;
        options.imageFolderCount = 1;
    }
    const std::string appData = folderText(localAppDataFolder(), nullptr);
    // Both fields name the same folder, but each gets its own copy in texts.
    options.logFolder = keepWideText(texts, appData);
    options.installFolder = keepWideText(texts, appData);
    options.conversionSession = asFlag(flags.convert);
    options.noFolderForSource = asFlag(flags.batch);

    CSamplerObject request{};
    request.part = static_cast<int32_t>(item.partition);
    request.volume = static_cast<int32_t>(item.volume);
    request.offset = static_cast<int32_t>(item.location);
    request.size = static_cast<int32_t>(item.size);
    request.typeCode = static_cast<int32_t>(item.typeCode);
    request.spare = static_cast<int32_t>(item.sixthWord);
    request.translate = item.translate;
    request.hasContent = item.container ? 1 : 0;
    request.isContainer = item.folder ? 1 : 0;
    request.listFlag = item.subFoldersOnly ? 1 : 0;
    request.path = keepWideText(texts, item.sourcePath);
    request.name = keepWideText(texts, item.displayName);
    request.auxText = keepWideText(texts, item.extraText);
    request.DestProgramPath = keepWideText(texts, item.destProgramPath);
    request.DestSamplePath = keepWideText(texts, item.destSamplePath);
    request.reference = keepWideText(texts, item.listedName);

    ImportCallbackContext context;
    context.user = user;
    // converted exists only during the call, so a callback must copy what it wants to keep. A null
    // info still reaches the callback, as an empty record.
    context.prepare = [prepare](CPrepareInfo* info, void* caller) -> int32_t {
        ImportPrepareInfo converted;
        if (info != nullptr) {
            if (info->names != nullptr && info->count > 0) {
                converted.names.reserve(static_cast<std::size_t>(info->count));
                for (int32_t i = 0; i < info->count; ++i)
                    converted.names.push_back(toUtf8(info->names[i]));
            }
            converted.title = toUtf8(info->title);
        }
        return prepare != nullptr ? prepare(converted, caller) : 0;
    };
    context.progress = [progress](CProgressInfo* slots, int32_t count, int32_t extra, void* caller) -> int32_t {
        std::vector<ImportProgressEntry> entries;
        if (slots != nullptr && count > 0) {
            entries.reserve(static_cast<std::size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                entries.push_back(progressToProgram(slots[i]));
        }
        if (progress == nullptr)
            return 0;
        // With no slots, or a count of 0 or below, the callback gets null and a count of 0.
        const int answer = progress(entries.empty() ? nullptr : entries.data(), static_cast<int>(entries.size()),
                                    extra, caller);
        // The library reads a cancel request from the slot after we return.
        for (std::size_t i = 0; i < entries.size(); ++i)
            slots[i].cancel = entries[i].cancel ? 1 : 0;
        // Returned only after the flags are copied back. That loop cannot touch null slots, as
        // entries is then empty.
        return answer;
    };
    context.result = [result](CSamplerObject* items, int32_t count, void* caller) -> int32_t {
        if (result == nullptr)
            return 0;
        // A null list is passed on as null with the library's own count, which keeps it distinct
        // from the empty answer below.
        if (items == nullptr)
            return result(nullptr, count, caller);
        std::vector<MorvexWrapperData> converted;
        if (count > 0) {
            converted.reserve(static_cast<std::size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                converted.push_back(samplerObjectToData(items[i]));
        }
        // An answer without records still is an answer, not a failure: the
        // caller gets a pointer, just nothing behind it.
        const MorvexWrapperData none;
        // Three items give three records and a count of 3; a count of 0 or less gives the address
        // of none and 0. Both die when the lambda returns, which is why takeFirstItem copies its
        // item.
        return result(converted.empty() ? &none : converted.data(), static_cast<int>(converted.size()), caller);
    };

    // The last argument comes back to the three callbacks as their context.
    entry(nullptr, &request, &options, importPrepareCallback, importProgressCallback, importResultCallback, &context);
    return true;
}
