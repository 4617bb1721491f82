#include "jack_server.h"

#include "platform/jack/jack_library.h"
#include "platform/module/module.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zt {

namespace {

constexpr double kStartSeconds = 10.0;
constexpr double kStopSeconds = 5.0;
// jack_client_open's option that forbids starting a server.
constexpr int kNoStartServer = 0x01;

std::string uniqueName()
{
    static std::atomic<int> counter { 0 };
    return "zt-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// The library, loaded once and never unloaded (see pinJackLibrary).
platform::module::Module& pinnedLibrary()
{
    static auto* pinned = new platform::module::Module;
    if (!pinned->isOpen())
        pinned->open(platform::jack::jackLibraryNames().front());
    return *pinned;
}

// True when a client can connect to the server named in JACK_DEFAULT_SERVER.
bool serverTakesClients()
{
    static platform::jack::JackFunctions jack;
    if (jack.clientOpen == nullptr && !platform::jack::resolveJackFunctions(pinnedLibrary(), jack))
        return false;
    int status = 0;
    platform::jack::Client* client = jack.clientOpen("zt-probe", kNoStartServer, &status);
    if (client == nullptr)
        return false;
    jack.clientClose(client);
    return true;
}

// The device of the /dev/shm this process first saw (the machine's, when
// asked before the isolation).
dev_t firstShmDevice()
{
    static const dev_t device = [] {
        struct stat shm {};
        return stat("/dev/shm", &shm) == 0 ? shm.st_dev : dev_t(0);
    }();
    return device;
}

// Why this process's servers share the machine's /dev/shm: empty while
// the isolation was not tried or once it has succeeded.
std::string& isolationRefusal()
{
    static std::string refusal;
    return refusal;
}

// Every JACK server of a user shares one metadata store under /dev/shm,
// and each server deletes its files as it stops: a client of another
// test's server that opens or attaches to the store meanwhile dies with
// SIGBUS or SIGSEGV inside the library. This process (the thread that starts
// the servers, whose children inherit it) is given a /dev/shm of its own
// once, so that its servers, the programs it starts and its own clients
// share their JACK state with nobody else. Without the right to mount, the
// servers stay shared, as before.
void isolateJackState()
{
    firstShmDevice();
    static const bool tried = [] {
        const auto failed = [](const char* step) {
            const int error = errno;
            isolationRefusal() = std::string(step) + ": " + std::strerror(error);
        };
        if (unshare(CLONE_NEWNS) != 0)
            failed("unshare");
        // The new mounts must not reach the machine's own tree.
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            failed("making the mounts private");
        else if (mount("zt-jack", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            failed("mounting /dev/shm");
        return true;
    }();
    (void)tried;
}

} // namespace

std::string jackStateSharedBecause() { return isolationRefusal(); }

bool jackStateIsPrivate()
{
    const dev_t machine = firstShmDevice();
    struct stat own {};
    return stat("/dev/shm", &own) == 0 && own.st_dev != machine;
}

void pinJackLibrary()
{
    pinnedLibrary();
}

namespace {

std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// What HangGuard reports: this process's threads and their kernel waits,
// the processes below it (which it then kills, so that none outlives it and
// keeps the output of a test run open), and with gdb the threads' stacks.
void reportHang(const std::string& what, double seconds)
{
    std::string report = what + ": still running after " + std::to_string(int(seconds)) + " s\n";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        report += "  thread " + task.path().filename().string() + " (" + firstLine(task.path() / "comm")
            + ") waits in " + firstLine(task.path() / "wchan") + "\n";
    // Every process below this one: the tools it waits for and theirs.
    std::vector<std::pair<pid_t, pid_t>> parents; // (process, its parent)
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string stat = firstLine(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        int process = 0;
        int parent = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str(), "%d", &process) == 1
            && std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1)
            parents.emplace_back(pid_t(process), pid_t(parent));
    }
    std::vector<pid_t> children { getpid() };
    for (size_t i = 0; i < children.size(); ++i)
        for (const auto& [process, parent] : parents)
            if (parent == children[i])
                children.push_back(process);
    children.erase(children.begin());
    for (const pid_t child : children) {
        const std::vector<uint8_t> raw = readFile("/proc/" + std::to_string(child) + "/cmdline");
        std::string command(raw.begin(), raw.end());
        std::replace(command.begin(), command.end(), '\0', ' ');
        while (!command.empty() && command.back() == ' ')
            command.pop_back();
        report += "  child " + std::to_string(child) + ": " + command + "\n";
    }
    std::fputs(report.c_str(), stderr);
    if (haveProgram("gdb")) {
        // A child may trace its parent only with the parent's leave where
        // the kernel restricts tracing.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const CommandResult stacks = runCommand("timeout 60 gdb -p " + std::to_string(getpid())
            + " -batch -ex 'thread apply all bt' 2>/dev/null");
        std::fputs(stacks.output.c_str(), stderr);
    }
    for (const pid_t child : children)
        kill(child, SIGKILL);
    std::fflush(stderr);
}

} // namespace

HangGuard::HangGuard(std::string what, double seconds)
    : watcher_([this, what = std::move(what), seconds] {
        std::unique_lock<std::mutex> hold(mutex_);
        if (finished_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return done_; }))
            return;
        reportHang(what, seconds);
        std::abort();
    })
{
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        done_ = true;
    }
    finished_.notify_one();
    watcher_.join();
}

bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

JackServer::JackServer(unsigned period)
    : name_(uniqueName())
{
    isolateJackState();
    pinJackLibrary();
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    if (!haveProgram("jackd") || !haveProgram("setpriv")) {
        reason_ = "jackd (package jackd2) or setpriv is not installed";
        return;
    }
    const std::string log = (dir_ / "jackd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string periodText = std::to_string(period);
    const char* argv[] = { "setpriv", "--pdeathsig", "KILL", "--", "jackd", "-n", name_.c_str(), "-r", "-d",
        "dummy", "-r", "48000", "-p", periodText.c_str(), nullptr };
    pid_t pid = -1;
    const int spawned
        = posix_spawnp(&pid, "setpriv", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        reason_ = "jackd could not be started";
        return;
    }
    pid_ = pid;
    bool exited = false;
    const bool ready = waitFor(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited = true;
                return true;
            }
            return serverTakesClients();
        },
        kStartSeconds);
    if (exited || !ready) {
        const std::vector<uint8_t> text = readFile(log);
        reason_ = "jackd did not come up: " + std::string(text.begin(), text.end());
        if (exited)
            pid_ = -1;
        stop();
    }
}

JackServer::~JackServer()
{
    stop();
}

void JackServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = waitFor(
        [&] {
            const pid_t reaped = waitpid(pid_, &status, WNOHANG);
            return reaped == pid_ || (reaped < 0 && errno == ECHILD);
        },
        kStopSeconds);
    if (!ended) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    }
    pid_ = -1;
}

} // namespace zt
