#include "varave/gp/library.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/volumes.h"

#include "varave/gp/device_notifications.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/localisation.h"
#include "varave/gp/message_box.h"
#include "varave/gp/system_facts.h"
#include "varave/gp/thread.h"

#include "platform/resources/resources.h"
#include "registry_fixture.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace GP = QV::GP;

constexpr std::uint32_t kLibraryQvO5 = 'Q' << 24 | 'v' << 16 | 'O' << 8 | '5';

// In a death-test child: every box becomes one line "box[<text>] <title>" on
// standard error, the title being the one the box would show.
void libraryBoxesToStderr()
{
    GP::setMessageBoxReplacement([](std::string_view text, int, int, int, const char* title) {
        const std::string line =
            "box[" + std::string(text) + "] " + (title ? title : GP::defaultMessageBoxTitle()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return 0;
    });
}

std::string reportAt(int line, const char* title)
{
    return "^box\\[Error sources/libs/varave/gp/src/common/init_gp:" + std::to_string(line) + "\\] " + title +
           "\n$";
}

TEST(LibraryDeathTest, VersionMismatchesAreReportedAtTheirLine)
{
    struct Case {
        std::uint32_t interfaceVersion;
        std::uint32_t buildWord;
        int line;
    };
    const Case cases[] = {
        {0x2030001, 0xF0002, 214},
        {0x2030000, 0xF0003, 217},
        {0x2030000, 0x1F0002, 220},
        {0x2030000, 0xFFFF0002, 220},
        {0x2030001, 0x1F0003, 214}, // the rules run in order: the first failure is the report
    };
    for (const Case& c : cases) {
        const std::string expected = reportAt(c.line, "Quorvane"); // before start-up
        EXPECT_EXIT(
            {
                libraryBoxesToStderr();
                GP::checkLibraryVersion(c.interfaceVersion, c.buildWord);
            },
            ::testing::ExitedWithCode(1), expected)
            << std::hex << c.interfaceVersion << " " << c.buildWord;
        EXPECT_EXIT(
            {
                libraryBoxesToStderr();
                GP::init(kLibraryQvO5, "Zantrel 5", c.interfaceVersion, c.buildWord);
            },
            ::testing::ExitedWithCode(1), expected)
            << std::hex << c.interfaceVersion << " " << c.buildWord;
    }
}

TEST(LibraryDeathTest, SecondStartIsReportedUnderTheApplicationName)
{
    EXPECT_EXIT(
        {
            libraryBoxesToStderr();
            if (GP::init(kLibraryQvO5, "Zantrel 5", 0x2030000, 0xF0002))
                GP::init(kLibraryQvO5, "Zantrel 5", 0x2030000, 0xF0002);
            std::fputs("first start failed\n", stderr);
            std::fflush(stderr);
            _exit(3);
        },
        ::testing::ExitedWithCode(1), reportAt(63, "Zantrel 5"));
}

TEST(LibraryDeathTest, ExitWithoutStartDoesNothingHarmful)
{
    EXPECT_EXIT(
        {
            GP::exit();
            GP::exit();
            const bool quiet = !GP::isStarted() && GP::mainThread() == nullptr && !GP::deviceNotificationsStarted();
            std::fflush(stderr);
            _exit(quiet ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a death-test child: a German catalogue compiled by msgfmt in a module of
// its own, recorded before start-up; writes what "Save" translates to and how
// many languages the module lists, then ends the process.
[[noreturn]] void translateThroughRecordedModule()
{
    zt::TempDir dir;
    zt::writeFile(dir.path() / "deu.po", std::string("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                                     "msgid \"Save\"\nmsgstr \"Sichern\"\n"));
    const auto compiled = zt::runCommand("msgfmt -o '" + (dir.path() / "deu.mo").string() + "' '" +
                                         (dir.path() / "deu.po").string() + "'");
    if (compiled.exitCode != 0)
        _exit(4);
    static const std::vector<uint8_t> mo = zt::readFile(dir.path() / "deu.mo");
    static platform::ResourceModule module("library test");
    module.add("LOCA", "APPLICATION_DEU",
               platform::ResourceBytes(reinterpret_cast<const std::byte*>(mo.data()), mo.size()));

    GP::setLanguage(&module, "DEU");
    if (!GP::init(kLibraryQvO5, "Zantrel 5", 0x2030000, 0xF0002))
        _exit(5);
    const std::string shown = GP::getLocalizationTable().translate("Save");
    std::map<std::string, std::string> languages;
    GP::getLanguageNames(languages);
    std::fprintf(stderr, "%s %zu\n", shown.c_str(), languages.size());
    std::fflush(stderr);
    _exit(0);
}

// The catalogues come from the module and language recorded before start-up.
TEST(LibraryDeathTest, TranslationsComeFromTheRecordedModuleAndLanguage)
{
    if (!zt::haveProgram("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    EXPECT_EXIT(translateThroughRecordedModule(), ::testing::ExitedWithCode(0), "^Sichern 1\n$");
}

// Records the order of the volume-list steps relative to the services around
// them.
std::vector<std::string> gSteps;
bool gThrowAtVolumeStart = false;

bool volumeStart()
{
    gSteps.push_back(std::string("volumes start, notifications ") +
                     (GP::deviceNotificationsStarted() ? "on" : "off") + ", main thread " +
                     (GP::mainThread() ? "set" : "unset"));
    if (gThrowAtVolumeStart)
        throw std::bad_alloc();
    return true;
}

void volumeStop()
{
    gSteps.push_back(std::string("volumes stop, notifications ") + (GP::deviceNotificationsStarted() ? "on" : "off") +
                     ", file types " + (GP::getFileType(GP::kFileTypeWav) ? "set" : "cleared"));
}

// Elevation as the file-system layer sees it, with the object's release
// counted; elevation is not in use, so the channel writes directly.
struct CountingElevation : GP::IElevation {
    bool createElevatedFileObject() override { return true; }
    bool elevationInUse() override { return false; }
    GP::IElevatedFileObject* elevatedFileObject() override { return nullptr; }
    void releaseElevatedFileObject() override { ++released; }
    int released = 0;
};

bool threadFlagSlotExists()
{
    const std::uint32_t before = GP::threadFlags();
    GP::setThreadFlag();
    const bool exists = GP::threadFlags() != 0;
    if ((before & 2u) == 0)
        GP::clearThreadFlag();
    return exists;
}

// Start-up changes process-wide state that other tests in this executable
// rely on: whatever was in place before is put back afterwards.
class Library : public zt::RegistrySandbox {
protected:
    void SetUp() override
    {
        zt::RegistrySandbox::SetUp();
        ASSERT_FALSE(GP::isStarted());
        ASSERT_EQ(GP::mainThread(), nullptr);
        hadFileTypes_ = !GP::getFileType(GP::kFileTypeUnknown).isNull();
        hadFlagSlot_ = threadFlagSlotExists();
        gSteps.clear();
        gThrowAtVolumeStart = false;
        GP::setVolumeListSteps(&volumeStart, &volumeStop);
        GP::setElevation(&elevation_);
    }
    void TearDown() override
    {
        GP::exit();
        GP::setVolumeListSteps(&GP::initVolumes, &GP::exitVolumes);
        GP::setElevation(nullptr);
        GP::setApplicationNameSource(nullptr);
        GP::setCatalogueSource({});
        GP::setLanguage(nullptr, nullptr);
        if (hadFileTypes_)
            GP::registerPredefinedFileTypes();
        if (hadFlagSlot_)
            GP::allocThreadFlagSlot();
        zt::RegistrySandbox::TearDown();
    }

    static bool start(const char* name = "Zantrel 5") { return GP::init(kLibraryQvO5, name, 0x2030000, 0xF0002); }

    CountingElevation elevation_;
    zt::TempDir files_;

private:
    bool hadFileTypes_ = false;
    bool hadFlagSlot_ = false;
};

struct DeviceRecorder : GP::DeviceNotificationListener {
    void driveChanged(int event, const std::string& letter) override { seen.push_back(std::to_string(event) + letter); }
    std::vector<std::string> seen;
};

TEST_F(Library, StartBringsUpTheServicesAndExitTakesThemDownInOrder)
{
    ASSERT_TRUE(start());
    EXPECT_TRUE(GP::isStarted());
    EXPECT_EQ(GP::applicationCode(), kLibraryQvO5);
    EXPECT_STREQ(GP::applicationName(), "Zantrel 5");
    EXPECT_STREQ(GP::defaultMessageBoxTitle(), "Zantrel 5");

    EXPECT_EQ(GP::systemFacts().processKind, 2);
    EXPECT_GT(GP::systemFacts().logicalProcessors, 0u);
    ASSERT_NE(GP::mainThread(), nullptr);
    EXPECT_TRUE(GP::mainThread()->handle.hasHandle());
    EXPECT_EQ(GP::mainThread()->handle.id(), static_cast<std::uint32_t>(::syscall(SYS_gettid)));
    EXPECT_EQ(GP::getFileType(GP::kFileTypeWav).extensions(), std::vector<std::string>{"wav"});
    EXPECT_TRUE(threadFlagSlotExists());
    EXPECT_EQ(GP::containerAccess(), &GP::fileContainerAccess());

    // Device notifications are live: an injected drive arrival reaches a listener.
    DeviceRecorder listener;
    GP::addDeviceNotificationListener(&listener);
    GP::deliverDeviceChange(GP::DeviceEvent::arrival, {GP::DeviceBroadcast::volume, 1u << 4, {}});
    EXPECT_EQ(listener.seen, std::vector<std::string>{"0E"});

    // Start-up made this the GUI thread, so its own releases of the shared
    // elevated object keep it.
    useMock();
    for (int i = 0; i < 2; ++i)
        QV::GP::releaseElevatedRegistryObject(QV::GP::acquireElevatedRegistryObject());
    EXPECT_EQ(starts, 1);
    // The application opens its settings after start-up; exit closes them.
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    ASSERT_TRUE(QV::GP::writeRegistryString("Probe", "kept", 0));

    // A file still open on the elevated write channel is closed at exit.
    const auto channelFile = files_.path() / "channel.bin";
    ASSERT_TRUE(GP::openElevatedFile(GP::FileName(channelFile.string()), true));
    ASSERT_TRUE(GP::writeElevatedFile("abc", 3));

    GP::exit();
    EXPECT_FALSE(GP::isStarted());
    EXPECT_EQ(gSteps, (std::vector<std::string>{"volumes start, notifications on, main thread set",
                                                "volumes stop, notifications on, file types cleared"}));
    EXPECT_EQ(GP::mainThread(), nullptr);
    EXPECT_TRUE(GP::getFileType(GP::kFileTypeWav).isNull());
    EXPECT_FALSE(GP::deviceNotificationsStarted());
    EXPECT_FALSE(threadFlagSlotExists());
    EXPECT_EQ(GP::containerAccess(), nullptr);
    EXPECT_EQ(elevation_.released, 1);
    EXPECT_EQ(zt::readFile(channelFile), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(GP::writeElevatedFile("d", 1));
    {
        std::lock_guard lock(QV::GP::registryLock());
        EXPECT_EQ(QV::GP::DETAIL::registryImpl(), nullptr);
    }
    // The GUI thread is forgotten: a release now ends the sharing.
    QV::GP::releaseElevatedRegistryObject(QV::GP::acquireElevatedRegistryObject());
    QV::GP::releaseElevatedRegistryObject(QV::GP::acquireElevatedRegistryObject());
    EXPECT_EQ(starts, 3);
    // The settings were written back and read again after a new open.
    std::string probe;
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    EXPECT_TRUE(QV::GP::readRegistryString("Probe", "", probe, 0));
    EXPECT_EQ(probe, "kept");
    QV::GP::closeRegistry();

    // The name stays; a new start after exit works.
    EXPECT_STREQ(GP::applicationName(), "Zantrel 5");
    ASSERT_TRUE(GP::init(kLibraryQvO5, nullptr, 0x2030000, 0xF0002));
    EXPECT_STREQ(GP::applicationName(), "Zantrel 5");
}

TEST_F(Library, FailedStartIsUndoneAndReturnsFalse)
{
    // Another main-thread object already claims the GUI thread.
    {
        GP::MainThread other;
        EXPECT_FALSE(start());
        EXPECT_EQ(GP::mainThread(), &other);
        EXPECT_EQ(gSteps, (std::vector<std::string>{"volumes stop, notifications off, file types cleared"}));
    }
    // A step runs out of memory.
    gSteps.clear();
    gThrowAtVolumeStart = true;
    EXPECT_FALSE(start());
    EXPECT_EQ(gSteps, (std::vector<std::string>{"volumes start, notifications on, main thread set",
                                                "volumes stop, notifications on, file types cleared"}));
    EXPECT_FALSE(GP::isStarted());
    EXPECT_EQ(GP::mainThread(), nullptr);
    EXPECT_FALSE(GP::deviceNotificationsStarted());
    EXPECT_TRUE(GP::getFileType(GP::kFileTypeWav).isNull());
    EXPECT_FALSE(threadFlagSlotExists());
    // Nothing is left behind that stops the next start.
    gThrowAtVolumeStart = false;
    EXPECT_TRUE(start());
}

TEST_F(Library, DefaultStepsListTheMountedVolumesUntilExit)
{
    GP::setVolumeListSteps(&GP::initVolumes, &GP::exitVolumes);
    ASSERT_TRUE(start());
    // The file system this test runs in is mounted somewhere, so it is listed.
    GP::VolumeInfo volume;
    EXPECT_TRUE(GP::volumeOf(GP::FileName(files_.path().string() + "/"), volume));
    EXPECT_GT(GP::volumeCount(), 0u);
    GP::exit();
    EXPECT_EQ(GP::volumeCount(), 0u);
}

TEST_F(Library, ApplicationNameKeepsAtMost255Bytes)
{
    const std::string ascii(300, 'n');
    const std::string accented = std::string(254, 'a') + "\xC3\xA9"; // é would end at byte 256
    struct Case {
        std::string given;
        std::string kept;
    };
    const Case cases[] = {{ascii, ascii.substr(0, 255)},
                          {std::string(255, 'x'), std::string(255, 'x')},
                          {accented, accented.substr(0, 254)}};
    for (const Case& c : cases) {
        ASSERT_TRUE(start(c.given.c_str()));
        EXPECT_EQ(std::string(GP::applicationName()), c.kept) << c.given.size();
        GP::exit();
    }
}

// Sets the locale variables for one scope and restores them afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment()
    {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~LocaleEnvironment()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    void set(const std::map<std::string, std::string>& values)
    {
        for (const char* name : kNames)
            ::unsetenv(name);
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(LibraryLanguage, ChosenFromTheCodeOrTheUsersLocale)
{
    LocaleEnvironment environment;
    const platform::ResourceModule* module = &platform::thisModule();
    struct Case {
        std::map<std::string, std::string> env;
        const platform::ResourceModule* instance;
        const char* code;
        const char* expected; // null: no language
    };
    const Case cases[] = {
        {{{"LANG", "fr_FR.UTF-8"}}, module, nullptr, "FRA"},
        {{{"LANG", "nl_NL.UTF-8"}}, module, nullptr, "ENG"},
        {{{"LANG", "de_DE.UTF-8"}}, module, "", "DEU"},
        {{{"LANG", "es_ES"}}, module, nullptr, "SPA"},
        {{{"LANG", "it_IT@euro"}}, module, nullptr, "ITA"},
        {{{"LANG", "ja_JP.UTF-8"}}, module, nullptr, "JPN"},
        {{{"LANG", "C.UTF-8"}}, module, nullptr, "ENG"},
        {{}, module, nullptr, "ENG"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "fr_FR.UTF-8"}}, module, nullptr, "DEU"},
        {{{"LC_MESSAGES", "it_IT"}, {"LANG", "fr_FR.UTF-8"}}, module, nullptr, "ITA"},
        {{{"LANGUAGE", "ja:fr"}, {"LANG", "de_DE.UTF-8"}}, module, nullptr, "JPN"},
        {{{"LANGUAGE", "ja"}, {"LANG", "C"}}, module, nullptr, "ENG"}, // the C locale ignores LANGUAGE
        {{{"LANG", "fr_FR.UTF-8"}}, module, "SPA", "SPA"},
        {{{"LANG", "fr_FR.UTF-8"}}, module, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
        {{{"LANG", "fr_FR.UTF-8"}}, nullptr, "ITA", "ITA"},
        {{{"LANG", "fr_FR.UTF-8"}}, nullptr, nullptr, nullptr},
        {{{"LANG", "fr_FR.UTF-8"}}, nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        environment.set(c.env);
        GP::setLanguage(c.instance, c.code);
        const std::string label = (c.code ? c.code : "(null)") + std::string(c.instance ? " with module" : "");
        EXPECT_EQ(GP::moduleInstance(), c.instance) << label;
        if (c.expected)
            EXPECT_STREQ(GP::language(), c.expected) << label;
        else
            EXPECT_EQ(GP::language(), nullptr) << label;
    }
    GP::setLanguage(nullptr, nullptr);
}

} // namespace
