#pragma once
// The program `zantrel` as a child process of a test: started with an
// environment of the test's own (a home folder, the display, ALSA's null
// device), its standard error (and output) kept in files, and the settings
// a test gives it stored beforehand where the program keeps them.

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"
#include "varave/gp/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

inline std::filesystem::path programFile()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / ZANTREL_RELATIVE_PROGRAM;
}

// A child process with its own environment; stopped and reaped on
// destruction when still running.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::filesystem::path& folder, const std::filesystem::path& errors,
            const std::filesystem::path& output = "/dev/null")
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(127);
            FILE* err = std::freopen(errors.c_str(), "w", stderr);
            FILE* out = std::freopen(output.c_str(), "w", stdout);
            (void)err;
            (void)out;
            std::vector<char*> argv;
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (const std::string& e : environment)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit code once the process ended within `seconds` (looked at
    // once at least, so 0 asks without waiting); -1 otherwise. A process
    // killed by a signal answers 128 + the signal.
    int wait(int seconds)
    {
        for (int i = 0; !exited_; ++i) {
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = status;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (i >= seconds * 20) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return exited_ ? code_ : -1;
    }
    pid_t id() const noexcept { return pid_; }
    // False once the process has ended (and been reaped).
    bool running() { return wait(0) == -1; }
    // How the process ended, for a failure message: "still running",
    // "exited with code N" or "killed by signal N (NAME)".
    std::string howItEnded()
    {
        if (running())
            return "still running";
        if (WIFSIGNALED(status_)) {
            const char* name = ::strsignal(WTERMSIG(status_));
            return "killed by signal " + std::to_string(WTERMSIG(status_)) + " (" + (name ? name : "?") + ")";
        }
        return "exited with code " + std::to_string(code_);
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int code_ = -1;
};

// The crash reports the program wrote under `home` (its documents folder's
// "Quorvane/Zantrel 5/Crashlogs"), each copied to
// build/artefacts/crashlogs/<test name>/ so that it outlives the test's
// folder, and their text for a failure message; empty when there is none.
inline std::string keptCrashReports(const std::filesystem::path& home)
{
    namespace fs = std::filesystem;
    const fs::path folder = home / "Documents" / "Quorvane" / "Zantrel 5" / "Crashlogs";
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return {};
    std::string name = "program";
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    const fs::path kept = zt::sourceDir() / "build" / "artefacts" / "crashlogs" / name;
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file())
            continue;
        fs::create_directories(kept, error);
        fs::copy_file(entry.path(), kept / entry.path().filename(), fs::copy_options::overwrite_existing, error);
        text += "crash report " + entry.path().string() + " (kept as " + (kept / entry.path().filename()).string() +
                "):\n" + zt::readTextFile(entry.path()) + "\n";
    }
    return text;
}

// What a test says when the program did not do what it waited for: how it
// ended, what it wrote to standard error and any crash report it left.
inline std::string programReport(Program& program, const std::filesystem::path& home,
                                 const std::filesystem::path& errors)
{
    return "the program " + program.howItEnded() + "; it said: " + zt::readTextFile(errors) + "\n" +
           keptCrashReports(home);
}

// The environment of a user who never ran the program: only what the
// system gives, a home folder of its own, the display (none when empty),
// ALSA's configuration (`alsaConfig`, a file of the test's) and `extra`.
inline std::vector<std::string> programEnvironment(const std::filesystem::path& home,
                                                   const std::filesystem::path& machine,
                                                   const std::filesystem::path& alsaConfig,
                                                   const std::string& display,
                                                   const std::vector<std::string>& extra = {})
{
    // The program's leaks are reported at its exit, which then fails.
    std::vector<std::string> env{"ASAN_OPTIONS=detect_leaks=1:exitcode=23", "HOME=" + home.string(),
                                 "PATH=/usr/bin:/bin", "JACK_NO_START_SERVER=1",
                                 "QV_MACHINE_DIR=" + machine.string(),
                                 "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + alsaConfig.string()};
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    env.insert(env.end(), extra.begin(), extra.end());
    // The sanitizers' settings of the test run reach the program too:
    // under ThreadSanitizer its reports go to the run's own log files.
    for (const char* name : {"UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

// Stores text settings of the program's own key in the user hive below
// `home`, where the program reads them.
inline void storeProgramSettings(const std::filesystem::path& home,
                                 const std::vector<std::pair<std::string, std::string>>& values)
{
    const std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    platform::registry::closeStore();
    QV::GP::openRegistry("Zantrel 5", "Zantrel 5");
    for (const auto& [name, value] : values)
        QV::GP::writeRegistryString(name.c_str(), value, 0);
    QV::GP::closeRegistry();
    platform::registry::closeStore();
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}

// The number settings of the program's own key in the user hive below
// `home`, each empty when it is not stored.
inline std::vector<std::optional<int32_t>> readProgramNumbers(const std::filesystem::path& home,
                                                              const std::vector<std::string>& names)
{
    const std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    platform::registry::closeStore();
    QV::GP::openRegistry("Zantrel 5", "Zantrel 5");
    std::vector<std::optional<int32_t>> values;
    for (const std::string& name : names) {
        int32_t value = 0;
        if (QV::GP::readRegistryInt(name.c_str(), 0, value, 0))
            values.emplace_back(value);
        else
            values.emplace_back();
    }
    QV::GP::closeRegistry();
    platform::registry::closeStore();
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    return values;
}

} // namespace e2e
