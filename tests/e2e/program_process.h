#pragma once
// The program `zantrel` as a child process of a test: started with an
// environment of the test's own (a home folder, the display, ALSA's null
// device), its standard error (and output) kept in files, and the settings
// a test gives it stored beforehand where the program keeps them.

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"
#include "varave/gp/registry.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

    // The exit code once the process ended within `seconds`; -1 otherwise.
    int wait(int seconds)
    {
        for (int i = 0; i < seconds * 20 && !exited_; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return exited_ ? code_ : -1;
    }
    bool running() { return wait(0) == -1 && !exited_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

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

} // namespace e2e
