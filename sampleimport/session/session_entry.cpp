#include "sampleimport/session/session_entry.h"

#include "sampleimport/samples/search_list.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/session/dispatcher.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/session/result_handover.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/collection.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/host_callbacks.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace abi = super_private_interface_to_sample_import_lib;

namespace morvex {

namespace {

constexpr const char* kSessionEntrySource = "sampleimport/VAZEngine";

constexpr const char16_t* kVirtualDrives = u"Virtual Drives";
constexpr const char16_t* kKeptTemporaryFile = u"Macintosh Indexes.ini";

// The family names the program shows for the disk images, and their device
// types.
constexpr std::array<std::pair<const char16_t*, int32_t>, 14> kFamilies = { {
    { u"Akai", 10 },      { u"Roland", 14 },        { u"Ensoniq", 12 },   { u"Emu", 11 },     { u"Kurzweil", 13 },
    { u"Mac HFS", 15 },   { u"Akai MPC", 8 },       { u"Synclavier", 9 }, { u"Fairlight", 24 },
    { u"WaveFrame", 352 }, { u"Peavey", 25 },       { u"Yamaha", 16 },    { u"Emulator II", 27 },
    { u"Roland S-5x", 26 },
} };

struct SessionState {
    bool sessionStarted = false;
    bool showTopLevelContainers = false;
    bool checkLoopFiles = true;
    // Parallel lists of the last drive listing: each image's path (blanked
    // when not recognised), its device type and its family name.
    std::vector<std::u16string> imageList;
    std::vector<int32_t> imageDeviceTypes;
    std::vector<std::u16string> imageFamilies;
};

SessionState& state()
{
    static SessionState session;
    return session;
}

std::recursive_mutex& sessionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The program's dialogs (abi::CSessionDialogs) as the library's presenter.
class ProgramDialogs final : public SessionPresenter {
public:
    MessageAnswer showMessage(void* ownerWindow, const std::u16string& text, const std::u16string& caption,
                              MessageButtons buttons, MessageIcon icon) override
    {
        if (!record.showMessage) {
            WriteLog(caption + u": " + text);
            return buttons == MessageButtons::yesNo ? MessageAnswer::yes : MessageAnswer::ok;
        }
        const int32_t answer = record.showMessage(ownerWindow, text.c_str(), caption.c_str(),
                                                  static_cast<int32_t>(buttons), static_cast<int32_t>(icon),
                                                  record.userData);
        if (buttons == MessageButtons::ok)
            return MessageAnswer::ok;
        // Only Yes confirms: a box closed any other way is a No.
        return answer == static_cast<int32_t>(MessageAnswer::yes) ? MessageAnswer::yes : MessageAnswer::no;
    }
    std::u16string chooseFolder(void* ownerWindow, const std::u16string& title) override
    {
        std::u16string chosen;
        if (record.chooseFolder)
            record.chooseFolder(ownerWindow, title.c_str(), receivePath, &chosen, record.userData);
        return chosen;
    }
    std::u16string chooseFile(void* ownerWindow, const std::u16string& title, const std::u16string& filter,
                              const std::u16string& fileName) override
    {
        std::u16string chosen;
        if (!record.chooseFile)
            WriteLog(title + u": no file dialog");
        else
            record.chooseFile(ownerWindow, title.c_str(), filter.c_str(), fileName.c_str(), receivePath, &chosen,
                              record.userData);
        return chosen;
    }
    void beep(MessageIcon icon) override
    {
        if (record.beep)
            record.beep(static_cast<int32_t>(icon), record.userData);
    }

    abi::CSessionDialogs record{};

private:
    static void receivePath(const char16_t* path, void* receiver)
    {
        *static_cast<std::u16string*>(receiver) = WCharToStr(path);
    }
};

ProgramDialogs& programDialogs()
{
    static ProgramDialogs dialogs;
    return dialogs;
}

bool isRecognisedDevice(int32_t type)
{
    return (type >= 8 && type <= 16) || (type >= 24 && type <= 27) || type == 352;
}

bool isSet(const std::u16string& value)
{
    return value != kNotThere;
}

// A new result record; the texts given are copied.
SamplerObjectPtr newRecord(const std::u16string& name, const std::u16string& path, const std::u16string& reference,
                           int32_t typeCode)
{
    SamplerObjectPtr record = NewSamplerObject();
    SetItemNameAndPath(*record, name, path);
    record->reference = DupWStr(reference);
    record->typeCode = typeCode;
    return record;
}

// ---- The first session's steps ----

// True when the folder's own entry in its parent is a symbolic link.
bool isLink(const std::u16string& folder)
{
    const std::u16string path = RemovePathSeparator(folder);
    const std::u16string name = GetFileNamePart(path);
    for (const FolderEntry& entry : ListFolder(GetFolderPart(path)))
        if (entry.name == name)
            return entry.isLink;
    return false;
}

void startSession(SessionState& session, const CImportOptions& options)
{
    OpenSessionLog(u"Starting Morvex session...", WCharToStr(options.logFolder));
    const std::u16string temporary = GetTargetInstallDir(options);
    WriteLog(u"Erasing old temporary files");
    // ScanFolder never descends through a symbolic link below the folder;
    // a temporary folder that is itself a link is not swept at all, so the
    // sweep never deletes outside the library's own folder.
    std::vector<std::u16string> files;
    if (!isLink(temporary))
        ScanFolder(temporary, {}, files, 0);
    WriteLog(u"Erasing " + IntToStr(static_cast<int32_t>(files.size())) + u" old temporary files");
    for (const std::u16string& file : files)
        if (InStr(file, kKeptTemporaryFile) == 0)
            KillFile(file);
    session.sessionStarted = true;

    const std::u16string show = ReadIniValue(u"ShowTopLevelContainerFiles");
    if (show == u"yes" || show == u"true" || show == u"1") {
        session.showTopLevelContainers = true;
        WriteLog(u"Showing top level folders");
    }
}

void readLoopSetting(SessionState& session, const CImportOptions& options)
{
    const std::u16string check = ReadIniValue(u"CheckForLoopFiles");
    if (!isSet(check)) {
        session.checkLoopFiles = options.noLoopCheck == 0;
    } else if (check == u"no" || check == u"0") {
        session.checkLoopFiles = false;
        WriteLog(u"Will not check for ACID files or AppleLoops");
    }
}

void logRequest(const CSamplerObject& request)
{
    if (request.path == nullptr)
        return;
    WriteLog(u"Entering Morvex with " + WCharToStr(request.path));
    WriteLog(u"FileType: " + IntToStr(request.typeCode));
    WriteLog(request.translate == 1 ? u"Translate: True" : u"Translate: False");
    if (request.DestProgramPath != nullptr)
        WriteLog(u"DestProgramPath: " + WCharToStr(request.DestProgramPath));
    if (request.DestSamplePath != nullptr)
        WriteLog(u"DestSamplePath: " + WCharToStr(request.DestSamplePath));
}

// ---- Identification ----

bool listsAnything(const CSamplerObject& record, uint8_t listFlag, const CImportOptions* options)
{
    const uint8_t probe = 1;
    return !SubDirs(record, &listFlag, &probe, options).empty();
}

SamplerObjectList identify(const SessionState& session, const CSamplerObject& request, const CImportOptions* options)
{
    SamplerObjectList list;
    if (request.path == nullptr)
        return list;
    const std::u16string path = request.path;
    const std::u16string fileName = GetFileNamePart(RemovePathSeparator(path));
    if (!fileName.empty() && fileName.front() == u'.')
        return list;
    int32_t code = GetFileTypeCode(path);
    if (code == kTypeUnknown && IsFolder(path))
        code = kFolderType;
    if (code == kTypeUnknown)
        return list;

    SamplerObjectPtr record = NewSamplerObject();
    SetItemNameAndPath(*record, fileName, path);
    record->typeCode = code;
    const auto plainObject = [&record] {
        record->hasContent = 0;
        record->isContainer = 0;
    };
    if (code == 217 || code == 291) {
        record->typeCode = kTypeUnknown;
    } else if (code == 345) {
        if (!listsAnything(*record, request.listFlag, options))
            return list;
    } else if (IsImportDriverType(&code)) {
        record->isContainer = 1;
        record->hasContent = session.showTopLevelContainers ? 1 : 0;
    } else if (code == 264) {
        plainObject();
    } else if (IsSampleFileType(code)) {
        if (session.checkLoopFiles)
            record->typeCode = RefineLoopFileType(path, code);
        plainObject();
    } else if (code == 228 || code == 234 || code == 364) {
        plainObject();
    } else if (code == kFolderType || code == 29) {
        record->isContainer = 1;
        std::vector<std::u16string> found;
        record->hasContent = ScanFolder(path, {}, found, kScanFirstOnly | kScanConvertibleOnly) ? 1 : 0;
    } else {
        record->hasContent =
            !session.showTopLevelContainers && listsAnything(*record, request.listFlag, options) ? 1 : 0;
        if (record->hasContent == 0)
            record->typeCode = kTypeUnknown;
        else
            record->isContainer = 1;
    }
    list.push_back(std::move(record));
    return list;
}

// ---- Drives and disk images ----

void collectImages(const std::u16string& folder, std::vector<std::u16string>& images)
{
    static const std::vector<std::u16string> kImageEndings = { u".nrg", u".iso", u".img", u".dmg", u".ede", u".eda" };
    if (!folder.empty() && IsFolder(folder))
        ScanFolder(folder, kImageEndings, images, 0);
}

void findImages(SessionState& session, const CImportOptions& options)
{
    session.imageList.clear();
    session.imageDeviceTypes.clear();
    session.imageFamilies.clear();
    collectImages(GetAppPath(), session.imageList);
    collectImages(u"c:\\Images", session.imageList);
    const std::u16string setting = ReadIniValue(u"ImagesPath");
    if (isSet(setting)) {
        std::vector<std::u16string> folders;
        SplitStr(setting, u";", folders);
        for (const std::u16string& folder : folders)
            collectImages(folder, session.imageList);
    }
    if (options.imageFolders != nullptr)
        for (int32_t i = 0; i < options.imageFolderCount; ++i)
            collectImages(WCharToStr(options.imageFolders[i]), session.imageList);
    if (session.imageList.empty())
        return;

    session.imageDeviceTypes.assign(session.imageList.size(), 0);
    session.imageFamilies.assign(session.imageList.size(), std::u16string());
    bool anyRecognised = false;
    for (std::size_t i = 0; i < session.imageList.size(); ++i) {
        const int32_t type = ValInt(GetDeviceType(BraceStr(session.imageList[i])));
        if (!isRecognisedDevice(type)) {
            session.imageList[i].clear();
            continue;
        }
        std::u16string plainName;
        DeviceDisplayName(session.imageList[i], type, plainName);
        session.imageDeviceTypes[i] = type;
        session.imageFamilies[i] = LeftStr(plainName, StrLen(plainName) - 3);
        anyRecognised = true;
    }
    if (!anyRecognised) {
        session.imageList.clear();
        session.imageDeviceTypes.clear();
        session.imageFamilies.clear();
    }
}

SamplerObjectList listDrives(SessionState& session, const CSamplerObject& request, const CImportOptions& options)
{
    std::vector<std::u16string> drives;
    ListCdDrives(drives);
    findImages(session, options);

    SamplerObjectList list;
    for (const std::u16string& drive : drives) {
        if (drive.empty())
            continue;
        std::u16string device = drive;
        std::u16string driveText;
        if (drive.back() != u'}') {
            device = drive.substr(drive.size() - 1);
            driveText = LeftStr(drive, 2);
        }
        const int32_t type = ValInt(GetDeviceType(device));
        if (!isRecognisedDevice(type))
            continue;
        const std::u16string stripped = StripBraces(device);
        std::u16string plainName;
        const std::u16string name = DeviceDisplayName(stripped, type, plainName);
        const std::u16string path =
            StartsWithDigit(stripped) ? FloatToStr(ValInt(stripped) + 64.0 * type) + u"\\" : device + u"\\";
        list.push_back(newRecord(name, path, driveText, type));
    }
    if (!session.imageList.empty())
        list.push_back(newRecord(kVirtualDrives, u"", kVirtualDrives, kVirtualDrivesType));
    // The one drive root of this system: the file-system root.
    if ((request.typeCode & kDriveLettersBit) != 0)
        list.push_back(newRecord(u"", u"/", u"/", kDriveRootType));
    return list;
}

SamplerObjectList listFamilies(const SessionState& session)
{
    SamplerObjectList list;
    std::vector<std::u16string> listed;
    for (const std::u16string& family : session.imageFamilies) {
        if (family.empty() || std::find(listed.begin(), listed.end(), family) != listed.end())
            continue;
        listed.push_back(family);
        list.push_back(newRecord(family, family, family, kFamilyType));
    }
    return list;
}

SamplerObjectList listFamilyImages(const SessionState& session, const CSamplerObject& request)
{
    SamplerObjectList list;
    const std::u16string name = WCharToStr(request.name);
    const auto family = std::find_if(kFamilies.begin(), kFamilies.end(),
                                     [&name](const auto& entry) { return name == entry.first; });
    if (family == kFamilies.end())
        return list;
    for (std::size_t i = 0; i < session.imageList.size(); ++i) {
        if (session.imageDeviceTypes[i] != family->second || session.imageList[i].empty())
            continue;
        const std::u16string& image = session.imageList[i];
        const std::u16string imageName = StripExtension(GetFileNamePart(image));
        list.push_back(newRecord(imageName, BraceStr(image), imageName, family->second));
    }
    return list;
}

// ---- One session ----

// A source given relative to the process's current folder (a command
// line's "sfz/x.sfz"), as the path it names from there: converters join the
// source's folder with the references it holds, and an instrument written
// with references relative to no known folder plays nothing. Paths that
// are absolute, virtual (a drive's number, an image in braces) or of the
// Windows forms stay, and so does one that names nothing from here.
std::u16string absoluteSource(const std::u16string& path)
{
    if (path.empty() || path[0] == u'/' || path[0] == u'\\' || path[0] == u'{'
        || (path.size() > 1 && path[1] == u':'))
        return path;
    std::u16string relative = path;
    while (relative.size() > 2 && relative.compare(0, 2, u"./") == 0)
        relative.erase(0, 2);
    const std::u16string absolute = AddPathSeparator(GetCurrentFolder()) + relative;
    return GetCurrentFolder().empty() || !FileExists(absolute) ? path : absolute;
}

int32_t runSession(void* owner, CSamplerObject* request, CImportOptions* options, abi::TitleCallback title,
                   abi::ProgressCallback progress, abi::ResultCallback result, void* userData)
{
    SessionState& session = state();
    if (!session.sessionStarted)
        startSession(session, *options);
    InstallImportDriverListing();
    InstallBuiltInListings();
    readLoopSetting(session, *options);
    if (request->translate == 1)
        options->conversionSession = 1;
    // The caller's request holds the absolute source for the session.
    char16_t* const givenPath = request->path;
    std::u16string source = givenPath != nullptr ? absoluteSource(givenPath) : std::u16string();
    if (givenPath != nullptr && source != givenPath)
        request->path = source.data();
    struct RestorePath {
        CSamplerObject& request;
        char16_t* given;
        ~RestorePath() { request.path = given; }
    } restore { *request, givenPath };
    logRequest(*request);
    const std::u16string oldLog = AddPathSeparator(GetCurrentFolder()) + u"morvexlog.txt";
    if (FileExists(oldLog))
        KillFile(oldLog);

    int32_t answer = 0;
    if (request->translate == 1) {
        CProgressContext context;
        CProgressInfo* slots = nullptr;
        VAZEngineTranslate(owner, request, &options, title, progress, result, &context, &slots, userData);
    } else {
        SamplerObjectList list;
        const int32_t code = request->typeCode;
        if (code == kVirtualDrivesType) {
            list = listFamilies(session);
        } else if (code == kFamilyType) {
            list = listFamilyImages(session, *request);
        } else if (code >= kDriveListingType) {
            list = listDrives(session, *request, *options);
        } else {
            WriteLog(request->path != nullptr ? u"Processing " + WCharToStr(request->path) + u"..."
                                              : std::u16string(u"Incoming Path is NULL..."));
            if (code == kIdentifyType) {
                list = identify(session, *request, options);
            } else {
                const uint8_t probe = 0;
                list = SubDirs(*request, &request->listFlag, &probe, options);
            }
        }
        answer = HandOverResults(list, result, userData) > 0 ? 2 : 0;
    }
    WriteLog(u"Out of main() function...");
    return answer;
}

} // namespace

bool LoopChecksEnabled()
{
    std::lock_guard guard(sessionLock());
    return state().checkLoopFiles;
}

void ResetSessionForTests()
{
    std::lock_guard guard(sessionLock());
    state() = SessionState();
    ResetSearchListForTests();
}

} // namespace morvex

namespace super_private_interface_to_sample_import_lib {

extern "C" int32_t GetSamplerObject(void* ownerWindow, CSamplerObject* request, CImportOptions* options,
                                    TitleCallback title, ProgressCallback progress, ResultCallback result,
                                    void* userData)
{
    if (request == nullptr || options == nullptr) {
        morvex::AssertFailed(morvex::kSessionEntrySource, "GetSamplerObject", __LINE__);
        return 0;
    }
    // Sessions share process-wide state (the first-session steps, the image
    // lists, the converter table): one at a time, whatever the thread.
    std::lock_guard guard(morvex::sessionLock());
    try {
        return morvex::runSession(ownerWindow, request, options, title, progress, result, userData);
    } catch (const std::exception&) {
        // Nothing may unwind into the program: the session ends as one that
        // found nothing.
        morvex::WriteLog(u"Session ended early: out of memory or an internal failure");
        return 0;
    }
}

extern "C" void SetSessionDialogs(const CSessionDialogs* dialogs)
{
    // A session reads the presenter from start to end: the record changes
    // between sessions only.
    std::lock_guard guard(morvex::sessionLock());
    morvex::ProgramDialogs& installed = morvex::programDialogs();
    morvex::SetSessionPresenter(nullptr);
    installed.record = dialogs ? *dialogs : CSessionDialogs{};
    if (dialogs)
        morvex::SetSessionPresenter(&installed);
}

} // namespace super_private_interface_to_sample_import_lib
