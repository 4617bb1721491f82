/*
 * Crashes child processes on purpose and checks, from the parent, the report files and the
 * standard-error text they leave behind. Most tests hand `crashChild` a documents folder and a
 * crash routine; the child switches reports on, faults and has to die of SIGSEGV, after which the
 * parent reads the folder through `reports` and `readText`. Both processes must agree on that
 * folder, so `sharedFolder` has to run before the EXPECT_EXIT that uses it. The last test ends its
 * child with an exit code instead, as it checks only the prepared paths and message.
 */
#include "varave/gp/crash_report.h"

#include "varave/gp/thread.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace QV::GP;

// Faults on purpose; kept out of the sanitizer's reach so the signal is ours.
__attribute__((noinline, no_sanitize("address", "undefined"))) void fault() {
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0x10)) = 1;
}

// Volatile, so the compiler must read it at each level and cannot assume how the recursion ends.
volatile bool gDeeper = true;
__attribute__((noinline, no_sanitize("address", "undefined"))) int overflow(int depth) {
    // Each level takes at least these 512 bytes, so a stack of 8 MiB would be gone after at most
    // 16384 levels. The frame is read again after the inner call returns, which keeps the call
    // from becoming a loop that uses no stack.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return gDeeper ? overflow(depth + 1) + frame[0] : 0;
}

// Runs a plain function as the body of a `Thread`. The crash routines keep their instances static,
// because they return while the thread is still running and the object must outlive it.
struct BodyThread : Thread {
    explicit BodyThread(void (*f)()) : body(f) {}
    void run() override { body(); }
    void (*body)();
};

// In the death-test child: documents in `documents`, reports on, then `crash`.
[[noreturn]] void crashChild(const fs::path& documents, std::uint32_t kinds, void (*crash)()) {
    // Set before reports are enabled, because enabling already prepares the report folder below
    // the documents folder.
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    enableCrashReports("Zantrel 5", kinds);
    crash();
    // Routines that crash on another thread return as soon as it is started. This thread then has
    // to stay alive until the signal ends the process; leaving a noreturn function would be
    // undefined.
    for (;;)
        pause();
}

void crashOnOurThread() {
    static BodyThread t(&fault);
    t.startThread("crasher", 0);
}

// Death tests re-run this binary for the child, which makes its own sandbox;
// a folder both must see is handed down in the environment.
fs::path sharedFolder(const std::string& key) {
    // The key has to be unique per folder and the same in parent and child. The parent finds no
    // variable, makes the folder and sets it; the child inherits the variable and takes the early
    // return. A second call with the same key in one process also gets the first folder back.
    const std::string variable = "ZT_SHARED_" + key;
    if (const char* inherited = std::getenv(variable.c_str()))
        return inherited;
    // Static, so the folder objects live until the process ends and not just until this call
    // returns.
    static std::vector<std::unique_ptr<zt::TempDir>> folders;
    folders.push_back(std::make_unique<zt::TempDir>());
    setenv(variable.c_str(), folders.back()->path().c_str(), 1);
    return folders.back()->path();
}

fs::path crashlogs(const fs::path& documents) { return documents / "Quorvane" / "Zantrel 5" / "Crashlogs"; }

// With the error code, a missing folder gives an empty list instead of an exception. Directory
// order is unspecified, so the list is sorted to let tests address files by index.
std::vector<fs::path> reports(const fs::path& documents) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(crashlogs(documents), ec))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string readText(const fs::path& p) {
    const auto bytes = zt::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

// Used as a regular expression that may match anywhere in the child's standard error. The two `.*`
// stand for the parts that change from run to run: the folder above and the start time in the file
// name.
const char* kWritten = "Zantrel 5 has encountered a major problem and has been terminated.\n\nA crashlog file has been "
                       "created at the following location:\n\n.*Crashlogs/.* - Zantrel 5-mini.qvcrash\n\nPlease provide";

TEST(CrashReport, FaultOnOurThreadWritesOneNamedReport) {
    const fs::path docs = sharedFolder("ourThread");
    EXPECT_EXIT(crashChild(docs, CrashDumpKind::small, &crashOnOurThread), ::testing::KilledBySignal(SIGSEGV),
                kWritten);
    const auto files = reports(docs);
    ASSERT_EQ(files.size(), 1u);
    const std::string leaf = files[0].filename().string();
    const std::string tail = " - Zantrel 5-mini.qvcrash";
    ASSERT_TRUE(leaf.ends_with(tail)) << leaf;
    // What is left in front of the fixed tail is the start time. It must hold none of the
    // characters that Windows forbids in file names.
    const std::string prefix = leaf.substr(0, leaf.size() - tail.size());
    EXPECT_EQ(prefix.find_first_of("\\/:*?\"<>|"), std::string::npos) << leaf;

    const std::string report = readText(files[0]);
    // 11 is the number of SIGSEGV on Linux.
    EXPECT_NE(report.find("Signal: SIGSEGV (11)"), std::string::npos) << report;
    // The address `fault` writes to, padded to 16 hexadecimal digits.
    EXPECT_NE(report.find("Address: 0x0000000000000010"), std::string::npos) << report;
    // rip is the instruction pointer of x86-64, so this check ties the test to that processor.
    EXPECT_NE(report.find("rip=0x"), std::string::npos);
    EXPECT_NE(report.find("Back trace:\n"), std::string::npos);
    EXPECT_EQ(report.find("Memory map:"), std::string::npos); // the small kind
    // The name carries the start time of the report, forbidden characters replaced.
    const auto started = report.find("Started: ");
    ASSERT_NE(started, std::string::npos);
    // "Started: " has 9 characters, so the value begins at started + 9 and ends before the next
    // newline. With the label at 100 and the newline at 128, that is 19 characters from 109.
    std::string time = report.substr(started + 9, report.find('\n', started) - started - 9);
    for (char& c : time)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    EXPECT_EQ(prefix, time);
}

void twoThreadsAtOnce() {
    static std::atomic<int> ready{0};
    // A meeting point: each thread counts itself in and spins until both have arrived, so the two
    // faults come as close together as possible. It is static, like the counter, so the lambdas
    // below need no capture and can turn into plain function pointers.
    static auto both = [] {
        ++ready;
        while (ready.load() < 2) {
        }
        fault();
    };
    static BodyThread a(+[] { both(); }), b(+[] { both(); });
    a.startThread("crasher a", 0);
    b.startThread("crasher b", 0);
}

void stackOverflowOnOurThread() {
    // A handler cannot run on the exhausted stack, so a report from this case shows that it was
    // given another one on this thread.
    static BodyThread t(+[] { (void)overflow(0); });
    t.startThread("recursion", 0);
}

void faultOnForeignThread() {
    // Detached, since destroying a joinable std::thread calls terminate, and the child would then
    // die of SIGABRT rather than SIGSEGV.
    std::thread([] { fault(); }).detach();
}

TEST(CrashReport, EveryKindOfCrashGivesExactlyOneReport) {
    struct Case {
        const char* what;
        void (*crash)();
    };
    static const Case cases[] = {{"two threads at once", &twoThreadsAtOnce},
                                 {"stack overflow", &stackOverflowOnOurThread},
                                 {"thread we did not start", &faultOnForeignThread}};
    for (const Case& c : cases) {
        // The index in the table makes the keys "kind0", "kind1" and "kind2", the same in parent
        // and child. `c` must stay a reference, or the pointer difference would mean nothing.
        const fs::path docs = sharedFolder(std::string("kind") + std::to_string(&c - cases));
        EXPECT_EXIT(crashChild(docs, CrashDumpKind::small, c.crash), ::testing::KilledBySignal(SIGSEGV),
                    kWritten)
            << c.what;
        const auto files = reports(docs);
        ASSERT_EQ(files.size(), 1u) << c.what;
        EXPECT_NE(readText(files[0]).find("Signal: SIGSEGV"), std::string::npos) << c.what;
    }
}

TEST(CrashReport, KindsChooseTheFilesAndTheNamedOne) {
    const fs::path docs = sharedFolder("bothKinds");
    // With both kinds on, two files are written but the message names the small one.
    EXPECT_EXIT(crashChild(docs, CrashDumpKind::small | CrashDumpKind::full, &fault),
                ::testing::KilledBySignal(SIGSEGV), "-mini.qvcrash\n\nPlease provide");
    auto files = reports(docs);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(readText(files[0]).find("Memory map:"), std::string::npos) << files[0]; // "-full" sorts first
    EXPECT_EQ(readText(files[1]).find("Memory map:"), std::string::npos) << files[1];

    const fs::path fullOnly = sharedFolder("fullOnly");
    EXPECT_EXIT(crashChild(fullOnly, CrashDumpKind::full, &fault), ::testing::KilledBySignal(SIGSEGV),
                "-full.qvcrash\n\nPlease provide");
    files = reports(fullOnly);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].string().find("-full.qvcrash"), std::string::npos);
}

void crashWithTakenName() {
    // Another run that started in the same second already left its report.
    zt::writeFile(crashReportPath(), std::string("earlier"));
    fault();
}

void crashWithoutFolder() {
    fs::remove_all(crashFolder());
    // With a plain file where the folder should be, nothing can be created below it, whatever
    // rights the user has.
    zt::writeFile(crashFolder(), std::string("not a folder"));
    fault();
}

TEST(CrashReport, TakenNameGetsANumberAndFailureIsSaid) {
    const fs::path docs = sharedFolder("takenName");
    // The message has to give the numbered name that was really used. The doubled backslashes make
    // the parentheses literal in the regular expression.
    EXPECT_EXIT(crashChild(docs, CrashDumpKind::small, &crashWithTakenName), ::testing::KilledBySignal(SIGSEGV),
                " - Zantrel 5 \\(2\\)-mini.qvcrash\n");
    const auto files = reports(docs);
    ASSERT_EQ(files.size(), 2u);
    // " (2)" sorts before "-mini": the new report first, the earlier one kept.
    EXPECT_TRUE(files[0].filename().string().ends_with(" - Zantrel 5 (2)-mini.qvcrash")) << files[0];
    EXPECT_NE(readText(files[0]).find("Signal: SIGSEGV"), std::string::npos);
    EXPECT_EQ(readText(files[1]), "earlier");

    const fs::path broken = sharedFolder("broken");
    EXPECT_EXIT(crashChild(broken, CrashDumpKind::small, &crashWithoutFolder),
                ::testing::KilledBySignal(SIGSEGV), "could not be written to the following location");
}

TEST(CrashReport, OffMeansNoReportAndTheSignalStillEndsTheProcess) {
    const fs::path docs = sharedFolder("off");
    EXPECT_EXIT(crashChild(docs, CrashDumpKind::small,
                           +[] {
                               // An unexpected answer leaves through exit code 2, which
                               // KilledBySignal rejects, so the parent notices it.
                               if (disableCrashReports() != 1)
                                   std::exit(2);
                               fault();
                           }),
                ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(reports(docs).empty());
    EXPECT_TRUE(fs::exists(crashlogs(docs))); // prepared at enabling
}

TEST(CrashReport, WithoutDocumentsTheLocalDataFolderHoldsTheReports) {
    const fs::path data = sharedFolder("noDocuments");
    // Failed expectations inside the child would not reach the parent, so the checks are folded
    // into the exit code. Both variables are removed to leave XDG_DATA_HOME as the only place
    // given.
    EXPECT_EXIT(
        {
            unsetenv("XDG_DOCUMENTS_DIR");
            unsetenv("HOME");
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            prepareCrashReport("Zantrel 5", "5.8.1", CrashDumpKind::small);
            const std::string expected = (data / "Quorvane/Zantrel 5/Crashlogs").string();
            const bool ok = crashFolder() == expected && fs::is_directory(expected) &&
                            crashReportPath().ends_with(" - Zantrel 5 (5.8.1)-mini.qvcrash") &&
                            crashMessage().find(crashReportPath()) != std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
