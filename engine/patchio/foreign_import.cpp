#include "engine/patchio/foreign_import.h"

#include "engine/import/foreign_path.h"
#include "engine/base/message_box.h"
#include "engine/paths/path.h"
#include "engine/paths/program_folders.h"
#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/model/engine.h"
#include "engine/patchio/patch_loading.h"
#include "engine/samples/sample_file_header.h"
#include "engine/services/engine_gui.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kConvertedInstrument = 271;
constexpr uint32_t kConvertedMulti = 272;
// A sample the library wrote out: a WAV or an AIFF file.
constexpr uint32_t kWrittenWav = 198;
constexpr uint32_t kWrittenAiff = 199;
// Attempts at a fresh sub-folder name before the folder counts as unusable.
constexpr int kFolderAttempts = 1000;

constexpr const char* kContainerMessage =
    "This object is not directly loadable, since it acts\nas a container to other objects.\n\n"
    "In order to load this object, please use batch conversion!\nIn order to access the object's content, "
    "please\ndouble-click on it";
constexpr const char* kInstallErrorMessage = "Installation error - Please check InstallDir!";
constexpr const char* kTemporaryFolderMessage = "Could not write to temporary folder";
constexpr const char* kDropEditsQuestion = "Really replace? (changes will be lost)";

void showMessage(const char* text, int icon)
{
    BMessageBox().show(BString(text), icon, QV::GP::MessageBoxButtons::ok, 0);
}

std::string nativeText(const BPath& path)
{
    std::string text;
    path.toString(text, BPath::kNativeStyle);
    return text;
}

// --- The listing of a container ------------------------------------------------

int answerContinue(const ImportPrepareInfo&, void*) { return 1; }
int answerContinue(ImportProgressEntry*, int, int, void*) { return 1; }

int countListed(const MorvexWrapperData* items, int count, void* user)
{
    if (items != nullptr && count > 0)
        *static_cast<int*>(user) += count;
    return 1;
}

// --- The conversion --------------------------------------------------------------

// What one conversion shares with the library's callbacks.
struct Conversion {
    MorvexWrapperData request;
    QGLProgressDialogFrontend* frontend = nullptr;
    int slots = -1;
    int activeSlots = -1;
    std::vector<std::string> converted; // native paths of the files written
};

int conversionTitle(const ImportPrepareInfo& info, void* user)
{
    Conversion& c = *static_cast<Conversion*>(user);
    if (c.frontend && !info.title.empty()) {
        c.frontend->setTitle(info.title);
        c.frontend->addLines(info.names);
    }
    return 1;
}

int conversionProgress(ImportProgressEntry* entries, int count, int, void* user)
{
    Conversion& c = *static_cast<Conversion*>(user);
    if (!c.frontend)
        return 1;
    const int shown = count < QGLProgressDialogFrontend::kBars ? count : QGLProgressDialogFrontend::kBars;
    int active = 0;
    for (int i = 0; i < shown; ++i)
        active += entries[i].active ? 1 : 0;
    if (shown != c.slots || active != c.activeSlots) {
        c.slots = shown;
        c.activeSlots = active;
        c.frontend->setBarCount(shown, active);
    }
    float values[QGLProgressDialogFrontend::kBars] = {};
    const char* labels[QGLProgressDialogFrontend::kBars] = {};
    for (int i = 0; i < shown; ++i) {
        values[i] = entries[i].percent < 0.0f ? 0.0f : entries[i].percent;
        labels[i] = entries[i].text.c_str();
    }
    c.frontend->setBars(values, labels, shown);
    if (c.frontend->takeButtonRequest(0))
        for (int i = 0; i < count; ++i)
            entries[i].cancel = true;
    return 1;
}

int conversionResult(const MorvexWrapperData* items, int count, void* user)
{
    Conversion& c = *static_cast<Conversion*>(user);
    if (items == nullptr)
        return 1;
    for (int i = 0; i < count; ++i)
        if ((items[i].typeCode == kConvertedInstrument || items[i].typeCode == kConvertedMulti)
            && !items[i].sourcePath.empty())
            c.converted.push_back(items[i].sourcePath);
    return 1;
}

// The last sample file a sample extraction reports (it follows any
// instrument the library made of it).
int keepWrittenSample(const MorvexWrapperData* items, int count, void* user)
{
    for (int i = 0; items != nullptr && i < count; ++i)
        if ((items[i].typeCode == kWrittenWav || items[i].typeCode == kWrittenAiff) && !items[i].sourcePath.empty())
            *static_cast<std::string*>(user) = items[i].sourcePath;
    return 1;
}

void runConversion(QGLProgressDialogFrontend& frontend, void* context)
{
    Conversion& c = *static_cast<Conversion*>(context);
    c.frontend = &frontend;
    SampleImportFlags flags;
    flags.convert = true;
    RunSampleImport(c.request, flags, conversionTitle, conversionProgress, conversionResult, &c);
    c.frontend = nullptr;
}

// A folder below `parent` made for this import alone: its creation fails
// when anything exists at the name, so two imports never share one. Empty
// when none could be made.
fs::path makeOwnFolder(const BPath& parent)
{
    static std::atomic<uint32_t> serial{0};
    const std::string prefix = "Import " + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        BPath candidate = parent;
        if (!candidate.append(BPath((prefix + std::to_string(serial.fetch_add(1))).c_str(), true)))
            return fs::path();
        if (createTempFolderExclusively(candidate))
            return fs::path(nativeText(candidate));
        if (!parent.exists())
            return fs::path();
    }
    return fs::path();
}

// Deletes the import's own folder with its contents on every way out but
// a load: the loaded instrument plays the samples converted into it, so it
// stays until the temporary-conversions folder is emptied (when the library
// is let go at exit, or bound at the next start). Its samples count as
// volatile, so saving the instrument writes them elsewhere.
class OwnFolder {
public:
    explicit OwnFolder(fs::path folder) : folder_(std::move(folder)) {}
    ~OwnFolder()
    {
        std::error_code ignored;
        if (!folder_.empty() && !kept_)
            fs::remove_all(folder_, ignored);
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    const fs::path& path() const noexcept { return folder_; }
    void keep() noexcept { kept_ = true; }

private:
    fs::path folder_;
    bool kept_ = false;
};

// Clears the engine's import-source folder on every way out.
class ImportSourceScope {
public:
    ImportSourceScope(BEngine& engine, const std::string& sourcePath) : engine_(engine)
    {
        BPath source;
        source.setText(sourcePath, BPath::kNativeStyle);
        engine_.importSourceFolder = !source.isEmpty() && source.exists() ? source.parent() : BPath();
    }
    ~ImportSourceScope() { engine_.importSourceFolder = BPath(); }
    ImportSourceScope(const ImportSourceScope&) = delete;
    ImportSourceScope& operator=(const ImportSourceScope&) = delete;

private:
    BEngine& engine_;
};

int importChecked(BEngine& engine, const BPath& path, int address)
{
    Conversion conversion;
    if (!path.isForeignSamplerFile(conversion.request))
        return PatchLoadResult::kFailed;

    if (conversion.request.container) {
        int listed = 0;
        MorvexWrapperData listing = conversion.request;
        listing.translate = 0;
        RunSampleImport(listing, SampleImportFlags(), answerContinue, answerContinue, countListed, &listed);
        if (listed > 0) {
            showMessage(kContainerMessage, QV::GP::MessageBoxIcon::information);
            return PatchLoadResult::kForeignContainer;
        }
    }

    conversion.request.translate = 1;
    const BPath temporary = temporaryConversionsFolder();
    if (temporary.isEmpty()) {
        showMessage(kInstallErrorMessage, QV::GP::MessageBoxIcon::error);
        return PatchLoadResult::kNoConversionFolder;
    }
    OwnFolder own(temporary.exists() ? makeOwnFolder(temporary) : fs::path());
    if (own.path().empty()) {
        showMessage(kTemporaryFolderMessage, QV::GP::MessageBoxIcon::error);
        return PatchLoadResult::kNoConversionFolder;
    }
    conversion.request.destProgramPath = own.path().string();
    conversion.request.destSamplePath = own.path().string();

    BEngineDialogs* dialogs = engine.engineDialogs();
    BEngineDialogs base;
    (dialogs ? *dialogs : base).runWithProgress(runConversion, &conversion, "Progress");

    if (conversion.converted.empty())
        return PatchLoadResult::kFailed;

    const ImportSourceScope source(engine, conversion.request.sourcePath);
    BPath converted;
    converted.setText(conversion.converted.front(), BPath::kNativeStyle);
    const int target = converted.extensionUpper() == "ZQM" ? -1 : address;
    // A multi takes the whole rack's place: edits not saved yet would go
    // with the instruments it drops, so the user decides, as for a multi
    // of the program's own.
    if (target < 0 && engine.isAnyInstrumentModified(-1)
        && BMessageBox().show(BString(kDropEditsQuestion), QV::GP::MessageBoxIcon::question,
                              QV::GP::MessageBoxButtons::yesNo, QV::GP::MessageBoxResult::no)
               != QV::GP::MessageBoxResult::yes)
        return PatchLoadResult::kCancelled;
    const int loaded = LoadPatchFile(engine, target, -1, converted, false, false, false, false, false, nullptr);
    if (loaded == PatchLoadResult::kLoaded)
        own.keep();
    return loaded;
}

} // namespace

int importForeignFile(BEngine& engine, const BPath& path, int address)
{
    try {
        return importChecked(engine, path, address);
    } catch (...) {
        return PatchLoadResult::kFailed;
    }
}

// --- A listed sample for the preview ------------------------------------------

ForeignSampleFile::ForeignSampleFile(const BPath& item)
{
    try {
        extract(item);
    } catch (...) {
        sample_.clear();
    }
}

ForeignSampleFile::~ForeignSampleFile()
{
    std::error_code ignored;
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
}

void ForeignSampleFile::extract(const BPath& item)
{
    const MorvexWrapper* wrapper = item.kind() == BPath::kImplementation ? item.implementation() : nullptr;
    const MorvexWrapperData* data = wrapper ? wrapper->descriptor() : nullptr;
    if (!data || data->container || data->folder)
        return;
    // An item whose source is a sample file of its own plays that file.
    BPath source;
    source.setText(data->sourcePath, BPath::kNativeStyle);
    const int32_t kind = source.kind() == BPath::kOrdinary ? sampleFileKind(source) : SampleFileHeader::kNoReader;
    if (kind != SampleFileHeader::kNoReader) {
        if (source.exists())
            sample_ = source;
        return;
    }
    const BPath temporary = temporaryConversionsFolder();
    if (temporary.isEmpty() || !temporary.exists())
        return;
    folder_ = makeOwnFolder(temporary);
    if (folder_.empty())
        return;
    // Without the convert option the library writes the sample alone, no
    // instrument around it.
    MorvexWrapperData request = *data;
    request.translate = 1;
    request.destProgramPath = folder_.string();
    request.destSamplePath = folder_.string();
    std::string written;
    RunSampleImport(request, SampleImportFlags(), answerContinue, answerContinue, keepWrittenSample, &written);
    BPath file;
    file.setText(written, BPath::kNativeStyle);
    // Only a file inside the folder made for it counts.
    std::error_code error;
    const fs::path native = fs::weakly_canonical(fs::path(written), error);
    const fs::path own = fs::weakly_canonical(folder_, error);
    const auto inside = std::mismatch(own.begin(), own.end(), native.begin(), native.end()).first == own.end();
    if (!written.empty() && !error && inside && native != own && fs::is_regular_file(native, error) &&
        sampleFileKind(file) != SampleFileHeader::kNoReader)
        sample_ = file;
}
