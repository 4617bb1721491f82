#include "varave/gp/library.h"

#include "varave/gp/block_allocator.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/device_notifications.h"
#include "varave/gp/device_watcher.h"
#include "varave/gp/error_handler.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/localisation.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry.h"
#include "varave/gp/system_facts.h"
#include "varave/gp/thread.h"
#include "varave/gp/volumes.h"

#include "platform/resources/resources.h"
#include "varave/gp/text_encoding.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

namespace QV::GP {

namespace {

// The reports of the version check and of a second start always name this
// file text and these lines, whatever the layout of the sources: users quote
// them, and they must keep meaning the same check.
constexpr const char* kReportFile = "sources/libs/varave/gp/src/common/init_gp";
constexpr int kLineSecondStart = 63;
constexpr int kLineInterfaceVersion = 214;
constexpr int kLineBuildNumber = 217;
constexpr int kLineBuildRange = 220;

constexpr char kNoLanguage = '\1';

// Plain data, constant-initialised: readable before any constructor runs
// (message boxes may be shown from static initialisation).
struct LibraryState {
    bool started = false;
    std::uint32_t code = 0;
    char name[256] = "Quorvane";
    const platform::ResourceModule* module = nullptr;
    char language[16] = {kNoLanguage};
    MainThread* mainThread = nullptr; // the one start-up created
    LibraryStartStep volumeStart = &initVolumes;
    LibraryStopStep volumeStop = &exitVolumes;
};

LibraryState g;

// Copies at most capacity - 1 bytes and terminates. With utf8 set, a cut
// never splits a character, so the kept text stays valid.
void copyCutText(char* out, std::size_t capacity, const char* text, bool utf8)
{
    std::size_t length = std::strlen(text);
    if (length > capacity - 1)
        length = utf8 ? cutUTF8Length(std::string_view(text, length), capacity - 1) : capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The user's language, from the locale that decides message texts: LC_ALL,
// then LC_MESSAGES, then LANG; the first entry of LANGUAGE comes before them
// unless the locale is "C" or "POSIX", as gettext has it. Only the primary
// language counts ("fr" of "fr_CA.UTF-8").
const char* userDefaultLanguage()
{
    std::string_view locale = environment("LC_ALL");
    if (locale.empty())
        locale = environment("LC_MESSAGES");
    if (locale.empty())
        locale = environment("LANG");
    std::string_view chosen = locale;
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
        const std::string_view list = environment("LANGUAGE");
        const std::string_view first = list.substr(0, list.find(':'));
        if (!first.empty())
            chosen = first;
    }
    const std::string_view primary = chosen.substr(0, chosen.find_first_of("_.@"));
    static constexpr std::pair<std::string_view, const char*> kCodes[] = {
        {"de", "DEU"}, {"es", "SPA"}, {"fr", "FRA"}, {"it", "ITA"}, {"ja", "JPN"}};
    for (const auto& [iso, code] : kCodes)
        if (primary == iso)
            return code;
    return "ENG";
}

const platform::ResourceModule* catalogueModule()
{
    // Without a module the program's own resources are searched, as a null
    // module handle searches the program.
    return g.module ? g.module : &platform::thisModule();
}

// There is one main-thread object per process; another one already recorded
// means the start cannot claim the GUI thread.
bool createMainThread()
{
    if (mainThread() != nullptr)
        return false;
    g.mainThread = new MainThread();
    return true;
}

} // namespace

void checkLibraryVersion(std::uint32_t interfaceVersion, std::uint32_t buildWord)
{
    if (interfaceVersion != kLibraryInterfaceVersion)
        assertionFailed(kReportFile, kLineInterfaceVersion);
    if ((buildWord & 0xFFFF) != (kLibraryBuildWord & 0xFFFF))
        assertionFailed(kReportFile, kLineBuildNumber);
    if ((buildWord >> 16) != (kLibraryBuildWord >> 16))
        assertionFailed(kReportFile, kLineBuildRange);
}

bool init(std::uint32_t code, const char* name, std::uint32_t interfaceVersion, std::uint32_t buildWord)
{
    if (g.started)
        assertionFailed(kReportFile, kLineSecondStart);
    checkLibraryVersion(interfaceVersion, buildWord);

    g.code = code;
    if (name)
        copyCutText(g.name, sizeof g.name, name, true);
    setApplicationNameSource(&applicationName);
    setCatalogueSource({&catalogueModule, &language});

    try {
        allocThreadFlagSlot(); // without a free slot the flags do nothing; not an error
        gatherSystemFacts();   // facts that cannot be read stay 0
        initGlobalBlockPool(); // a missing first page is added on demand later
        (void)cas16Capability();
        if (!createMainThread()) {
            exit();
            return false;
        }
        registerPredefinedFileTypes();
        // Names with a container sub-path open through the container storage
        // unless the host has installed another service.
        if (containerAccess() == nullptr)
            setContainerAccess(&fileContainerAccess());
        if (!startDeviceNotifications(code)) {
            exit();
            return false;
        }
        // Without the kernel's device events (a sandbox refuses the socket)
        // the program runs on; the volume list is then read on request only.
        startDeviceWatcher();
        if (g.volumeStart)
            g.volumeStart(); // an empty volume list is not a failed start
    } catch (const std::exception&) {
        exit();
        return false;
    }

    setUpGuiThreadElevation();
    // The registry lock exists from its first use and needs no step here;
    // without user-account control there is no pre-Vista distinction to keep.
    g.started = true;
    return true;
}

void exit()
{
    releaseElevatedFileObject();
    closeRegistry();
    takeDownGuiThreadElevation();
    clearFileTypes();
    if (containerAccess() == &fileContainerAccess())
        setContainerAccess(nullptr);
    stopDeviceWatcher();
    if (g.volumeStop)
        g.volumeStop();
    stopDeviceNotifications();
    delete g.mainThread;
    g.mainThread = nullptr;
    releaseGlobalBlockPool();
    freeThreadFlagSlot();
    g.started = false;
}

bool isStarted() noexcept { return g.started; }

void setLanguage(const platform::ResourceModule* instance, const char* code)
{
    g.module = instance;
    if (code != nullptr && code[0] != '\0')
        copyCutText(g.language, sizeof g.language, code, false);
    else if (instance != nullptr)
        copyCutText(g.language, sizeof g.language, userDefaultLanguage(), false);
    else {
        g.language[0] = kNoLanguage;
        g.language[1] = '\0';
    }
}

const char* language() noexcept { return g.language[0] == kNoLanguage ? nullptr : g.language; }

const platform::ResourceModule* moduleInstance() noexcept { return g.module; }

const char* applicationName() noexcept { return g.name; }

std::uint32_t applicationCode() noexcept { return g.code; }

void setVolumeListSteps(LibraryStartStep start, LibraryStopStep stop) noexcept
{
    g.volumeStart = start;
    g.volumeStop = stop;
}

} // namespace QV::GP
