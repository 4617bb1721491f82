#include "varave/gp/crash_report.h"

#include "platform/crash/crash_signals.h"
#include "varave/gp/file_name.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/string_utils.h"
#include "varave/gp/thread.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace QV::GP {

namespace {

// Fixed buffers, so that nothing is allocated when a crash happens. Written by
// the preparation while reports are off, read by the handler.
struct Prepared {
    std::uint32_t kinds = 0;
    char caption[4096] = {};
    char version[256] = {};
    char startTime[256] = {};
    char folder[4096] = {};
    char basePath[4096] = {};      // folder and base name, without suffix
    char messageHead[8192] = {};   // before the report's path, when it was written
    char failureHead[8192] = {};   // before the path, when it could not be written
    char messageTail[2048] = {};   // after the path
    char failureTail[2048] = {};
};

std::atomic<std::uint32_t> gState{0};
Prepared gPrepared;
std::mutex gPrepareLock; // enable, prepare and disable run one at a time

constexpr char kSmallSuffix[] = "-mini.qvcrash";
constexpr char kFullSuffix[] = "-full.qvcrash";

void copyCut(char* out, std::size_t capacity, const std::string& text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Appends one level and creates it when missing; failures show later, when
// the report cannot be created there.
std::string addLevel(const std::string& folder, const std::string& leaf) {
    std::string path = folder + "/" + leaf;
    ::mkdir(path.c_str(), 0755);
    return path;
}

// The crash folder. Without a Documents folder, the local application-data
// folder takes its place, so that the folder never becomes a relative path.
std::string makeCrashFolder(const std::string& application) {
    FileName base;
    std::string root;
    if (getDocumentsFolder(base, false, std::string()) && !base.fullPath().empty())
        root = withoutTrailingSlash(base.fullPath());
    else if (getLocalAppDataFolder(base, false, std::string()) && !base.fullPath().empty())
        root = withoutTrailingSlash(base.fullPath());
    if (root.empty() || root.front() != '/')
        return {};
    return addLevel(addLevel(addLevel(root, "Quorvane"), application), "Crashlogs");
}

std::size_t appendText(char* out, std::size_t used, std::size_t capacity, const char* text) {
    while (*text != '\0' && used + 1 < capacity)
        out[used++] = *text++;
    out[used] = '\0';
    return used;
}

// Creates the report file under the first free name: the prepared one, then
// with " (2)", " (3)", ... before the suffix. Writes the chosen path to `path`.
int createReportFile(const char* suffix, char* path, std::size_t capacity) {
    for (int number = 1; number < 1000; ++number) {
        std::size_t used = appendText(path, 0, capacity, gPrepared.basePath);
        if (number > 1) {
            char digits[8];
            int n = 0;
            for (int v = number; v != 0; v /= 10)
                digits[n++] = static_cast<char>('0' + v % 10);
            used = appendText(path, used, capacity, " (");
            while (n > 0 && used + 1 < capacity)
                path[used++] = digits[--n];
            path[used] = '\0';
            used = appendText(path, used, capacity, ")");
        }
        appendText(path, used, capacity, suffix);
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_SYNC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeReport(bool full, int signal, void* info, void* context, char* path, std::size_t capacity) {
    const int fd = createReportFile(full ? kFullSuffix : kSmallSuffix, path, capacity);
    if (fd < 0)
        return false;
    bool ok;
    {
        platform::crash::Writer w(fd);
        w.text(gPrepared.caption);
        if (gPrepared.version[0] != '\0')
            w.text(" (").text(gPrepared.version).text(")");
        w.text(" crash report\nStarted: ").text(gPrepared.startTime);
        w.text("\nProcess: ").decimal(::getpid()).text(", thread ").decimal(::syscall(SYS_gettid)).text("\n");
        ok = w.flush();
    }
    ok = platform::crash::writeCrashDetails(fd, signal, info, context) && ok;
    if (full)
        ok = platform::crash::writeMemoryMap(fd) && ok;
    return ::close(fd) == 0 && ok;
}

void onCrash(int signal, void* info, void* context) {
    std::uint32_t expected = 1;
    if (!gState.compare_exchange_strong(expected, 2)) {
        // Another thread is writing the report and will end the process.
        while (expected == 2) {
            ::pause();
            expected = gState.load();
        }
        return;
    }
    const std::uint32_t kinds = gPrepared.kinds;
    char fullPath[4096 + 32] = {};
    char smallPath[4096 + 32] = {};
    bool fullWritten = false;
    bool smallWritten = false;
    if ((kinds & CrashDumpKind::full) != 0)
        fullWritten = writeReport(true, signal, info, context, fullPath, sizeof fullPath);
    if ((kinds & CrashDumpKind::small) != 0 && ((kinds & CrashDumpKind::full) == 0 || fullWritten))
        smallWritten = writeReport(false, signal, info, context, smallPath, sizeof smallPath);

    const bool namesFull = kinds == CrashDumpKind::full;
    const bool written = namesFull ? fullWritten : smallWritten;
    platform::crash::Writer w(STDERR_FILENO);
    if (written) {
        w.text(gPrepared.messageHead).text(namesFull ? fullPath : smallPath).text(gPrepared.messageTail);
    } else {
        // Name the report that was meant, as prepared.
        w.text(gPrepared.failureHead).text(gPrepared.basePath).text(namesFull ? kFullSuffix : kSmallSuffix);
        w.text(gPrepared.failureTail);
    }
    w.text("\n");
}

std::string preparedPath() {
    if (gPrepared.basePath[0] == '\0')
        return {};
    return std::string(gPrepared.basePath) + (gPrepared.kinds == CrashDumpKind::full ? kFullSuffix : kSmallSuffix);
}

void prepareLocked(const char* applicationName, const char* version, std::uint32_t kinds) {
    const std::string name = applicationName != nullptr ? applicationName : "";
    const std::string versionText = version != nullptr ? version : "";
    Prepared& p = gPrepared;
    p.kinds = kinds;
    copyCut(p.caption, sizeof p.caption, name);
    copyCut(p.version, sizeof p.version, versionText);
    copyCut(p.folder, sizeof p.folder, makeCrashFolder(p.caption));

    // The program's start, not the crash, dates the report.
    const std::string started = formatDateTime(boost::posix_time::second_clock::local_time());
    copyCut(p.startTime, sizeof p.startTime, started);
    std::string base = started + " - " + p.caption;
    if (p.version[0] != '\0')
        base += std::string(" (") + p.version + ")";
    for (char& c : base)
        if (std::strchr("\\/:*?\"<>|", c) != nullptr)
            c = '_';
    copyCut(p.basePath, sizeof p.basePath, std::string(p.folder) + "/" + base);

    const std::string intro = std::string(p.caption) + " has encountered a major problem and has been terminated.\n\n";
    copyCut(p.messageHead, sizeof p.messageHead, intro + "A crashlog file has been created at the following location:\n\n");
    copyCut(p.messageTail, sizeof p.messageTail,
            "\n\nPlease provide this crashlog to the Quorvane technical support.\n\nThank you for your cooperation!");
    copyCut(p.failureHead, sizeof p.failureHead, intro + "The crashlog file could not be written to the following location:\n\n");
    copyCut(p.failureTail, sizeof p.failureTail, "\n\nThank you for your cooperation!");
}

} // namespace

void prepareCrashReport(const char* applicationName, const char* version, std::uint32_t kinds) {
    std::lock_guard guard(gPrepareLock);
    prepareLocked(applicationName, version, kinds);
}

bool enableCrashReports(const char* applicationName, std::uint32_t kinds) {
    std::lock_guard guard(gPrepareLock);
    if (gState.load() != 0)
        return true;
    // Prepared before the state says "on", so the handler never sees half a preparation.
    prepareLocked(applicationName, "", kinds);
    platform::crash::installHandler(&onCrash);
    platform::crash::prepareThreadStack();
    setCrashFilterHook(&crashFilter);
    gState.store(1);
    return true;
}

std::uint32_t disableCrashReports() {
    std::lock_guard guard(gPrepareLock);
    return gState.exchange(0);
}

void crashFilter(void (*body)(void*), void* context) {
    platform::crash::prepareThreadStack();
    body(context);
    platform::crash::releaseThreadStack();
}

std::string crashFolder() {
    std::lock_guard guard(gPrepareLock);
    return gPrepared.folder;
}

std::string crashReportPath() {
    std::lock_guard guard(gPrepareLock);
    return preparedPath();
}

std::string crashMessage() {
    std::lock_guard guard(gPrepareLock);
    if (gPrepared.basePath[0] == '\0')
        return {};
    return std::string(gPrepared.messageHead) + preparedPath() + gPrepared.messageTail;
}

} // namespace QV::GP
