#include "varave/gp/registry.h"

#include "registry_fixture.h"

#include <thread>

namespace reg = platform::registry;
using ::testing::_;
using ::testing::Return;

namespace {

constexpr const char* kUserKey = "Software\\Quorvane\\Zantrel 5";
constexpr const char* kMachineKey = "SOFTWARE\\Quorvane\\Zantrel 5";

class SettingsRegistryTest : public zt::RegistrySandbox {};

} // namespace

TEST_F(SettingsRegistryTest, ScopeZeroWritesTheUserHiveOnly)
{
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    EXPECT_TRUE(QV::GP::writeRegistryString("Author", "M\xC3\xBCller", 0));
    EXPECT_TRUE(QV::GP::writeRegistryInt("Count", -2, 0));

    reg::Value v;
    ASSERT_TRUE(has(reg::Hive::currentUser, kUserKey, "author", &v));
    EXPECT_EQ(v.type, reg::ValueType::sz);
    EXPECT_EQ(v.data, std::vector<uint8_t>({'M', 0, 0xFC, 0, 'l', 0, 'l', 0, 'e', 0, 'r', 0, 0, 0}));
    ASSERT_TRUE(has(reg::Hive::currentUser, kUserKey, "Count", &v));
    EXPECT_EQ(v.type, reg::ValueType::dword);
    EXPECT_EQ(v.data, std::vector<uint8_t>({0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(has(reg::Hive::localMachine, kMachineKey, "Count"));

    std::string text;
    EXPECT_TRUE(QV::GP::readRegistryString("AUTHOR", "", text, 0));
    EXPECT_EQ(text, "M\xC3\xBCller");
    // Values survive closing and reopening everything.
    QV::GP::closeRegistry();
    reg::closeStore();
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    int32_t n = 0;
    EXPECT_TRUE(QV::GP::readRegistryInt("count", 5, n, 2));
    EXPECT_EQ(n, -2);
}

TEST_F(SettingsRegistryTest, MachineScopeNeedsTheRightsAndHonoursReadOnly)
{
    reg::setMachineWriteRights(false);
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    EXPECT_TRUE(QV::GP::DETAIL::registryImpl()->machineWritesNeedElevation());
    EXPECT_FALSE(QV::GP::writeRegistryUInt("v", 1, 1));

    reg::setMachineWriteRights(true);
    QV::GP::reopenRegistry("Zantrel 5");
    EXPECT_FALSE(QV::GP::DETAIL::registryImpl()->machineWritesNeedElevation());
    EXPECT_TRUE(QV::GP::writeRegistryUInt("v", 1, 1));
    EXPECT_TRUE(QV::GP::writeRegistryUInt("w", 1, 2)); // directly, no elevation needed
    EXPECT_TRUE(has(reg::Hive::localMachine, kMachineKey, "w"));

    QV::GP::DETAIL::registryImpl()->setMachineReadOnly();
    EXPECT_FALSE(QV::GP::writeRegistryUInt("v", 2, 1));
    // Any other scope writes the machine key without the read-only test, and reads nothing.
    EXPECT_TRUE(QV::GP::writeRegistryUInt("v", 3, 7));
    uint32_t out = 0;
    EXPECT_FALSE(QV::GP::readRegistryUInt("v", 9, out, 7));
    EXPECT_EQ(out, 9u);
    EXPECT_TRUE(QV::GP::readRegistryUInt("v", 9, out, 1));
    EXPECT_EQ(out, 3u);

    // Reopened read-only, machine writes need elevation even with the rights.
    QV::GP::reopenRegistry("Zantrel 5");
    EXPECT_TRUE(QV::GP::DETAIL::registryImpl()->machineWritesNeedElevation());
}

TEST_F(SettingsRegistryTest, ReadsFollowTheScopeAndTheValueType)
{
    putText(reg::Hive::localMachine, reg::View::bits32, kMachineKey, "only32", u"from 32");
    put(reg::Hive::currentUser, reg::View::bits64, kUserKey, "dword", reg::ValueType::dword, {1, 2, 0, 0});
    put(reg::Hive::currentUser, reg::View::bits64, kUserKey, "qword", reg::ValueType::qword, {1, 0, 0, 0, 0, 0, 0, 0});
    put(reg::Hive::currentUser, reg::View::bits64, kUserKey, "short", reg::ValueType::binary, {0x7F});
    putText(reg::Hive::currentUser, reg::View::bits64, kUserKey, "char", u"a");
    put(reg::Hive::currentUser, reg::View::bits64, kUserKey, "multi", reg::ValueType::multiSz,
        {'o', 0, 'n', 0, 'e', 0, 0, 0, 't', 0, 0, 0, 0, 0});
    put(reg::Hive::currentUser, reg::View::bits64, kUserKey, "expand", reg::ValueType::expandSz, {'%', 0, 'X', 0});
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));

    const struct {
        const char* name;
        int32_t scope;
        bool found;
        std::string text;
    } texts[] = {
        {"only32", 2, true, "from 32"}, {"only32", 1, true, "from 32"}, {"only32", 0, false, "def"},
        {"dword", 0, false, "def"},     {"multi", 0, true, "one"},      {"expand", 2, true, "%X"},
        {"char", 3, false, "def"},
    };
    for (const auto& c : texts) {
        std::string out = "junk";
        EXPECT_EQ(QV::GP::readRegistryString(c.name, "def", out, c.scope), c.found) << c.name << " " << c.scope;
        EXPECT_EQ(out, c.text) << c.name;
    }

    // Numbers take the raw bytes of any type up to 4 bytes.
    const struct {
        const char* name;
        bool found;
        uint32_t value;
    } numbers[] = {{"dword", true, 0x0201}, {"short", true, 0x7F}, {"char", true, 'a'},
                   {"qword", false, 77},    {"missing", false, 77}};
    for (const auto& c : numbers) {
        uint32_t out = 0;
        EXPECT_EQ(QV::GP::readRegistryUInt(c.name, 77, out, 2), c.found) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }
    float f = 0;
    put(reg::Hive::currentUser, reg::View::bits64, kUserKey, "float", reg::ValueType::dword, {0, 0, 0xC0, 0x3F});
    EXPECT_TRUE(QV::GP::DETAIL::registryImpl()->readFloat("float", 0.f, f, 0));
    EXPECT_EQ(f, 1.5f);
}

TEST_F(SettingsRegistryTest, DeleteKeyRemovesAWholeTree)
{
    for (const char* sub : {"\\tree\\a\\deep", "\\tree\\b", "\\keep"})
        put(reg::Hive::currentUser, reg::View::bits64, std::string(kUserKey) + sub, "v", reg::ValueType::dword,
            {1, 0, 0, 0});
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    auto* impl = QV::GP::DETAIL::registryImpl();
    EXPECT_TRUE(impl->deleteKey("TREE", false));
    EXPECT_FALSE(impl->deleteKey("tree", false));
    reg::Key k;
    EXPECT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, std::string(kUserKey) + "\\tree", false, k),
              reg::Status::notFound);
    EXPECT_TRUE(has(reg::Hive::currentUser, std::string(kUserKey) + "\\keep", "v"));

    EXPECT_TRUE(QV::GP::deleteRegistryValue("missing", false) == false);
}

TEST_F(SettingsRegistryTest, ElevatedWritesSkipEqualValuesAndOpenTheKeyByName)
{
    putText(reg::Hive::localMachine, reg::View::bits64, kMachineKey, "Path", u"/opt/q");
    put(reg::Hive::localMachine, reg::View::bits64, kMachineKey, "Num", reg::ValueType::dword, {5, 0, 0, 0});
    reg::setMachineWriteRights(false);
    useMock();
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    ASSERT_TRUE(QV::GP::DETAIL::registryImpl()->machineWritesNeedElevation());

    // Equal values: true without starting the elevated object.
    EXPECT_TRUE(QV::GP::writeRegistryString("path", "/opt/q", 2));
    EXPECT_TRUE(QV::GP::writeRegistryUInt("num", 5, 2));
    EXPECT_TRUE(QV::GP::writeRegistryInt("num", 5, 2));
    EXPECT_EQ(starts, 0);

    {
        ::testing::InSequence order;
        EXPECT_CALL(mock, openKey(std::u16string(u"Zantrel 5"))).WillOnce(Return(0));
        EXPECT_CALL(mock, writeString(std::u16string(u"path"), std::u16string(u"/opt/r"))).WillOnce(Return(0));
        EXPECT_CALL(mock, openKey(std::u16string(u"Zantrel 5"))).WillOnce(Return(0));
        EXPECT_CALL(mock, writeDword(std::u16string(u"num"), 6u)).WillOnce(Return(5));
    }
    EXPECT_TRUE(QV::GP::writeRegistryString("path", "/opt/r", 2));
    EXPECT_FALSE(QV::GP::writeRegistryUInt("num", 6, 2));
    EXPECT_EQ(starts, 1); // kept once started
}

TEST_F(SettingsRegistryTest, RefusedElevationFailsTheWrite)
{
    reg::setMachineWriteRights(false);
    useMock(false);
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    EXPECT_FALSE(QV::GP::writeRegistryString("path", "x", 2));
    EXPECT_FALSE(QV::GP::writeRegistryInt("n", 1, 2));
    EXPECT_EQ(starts, 2);
}

TEST_F(SettingsRegistryTest, ElevatedObjectIsSharedPerThreadWithUseCounts)
{
    useMock();
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    auto* a = QV::GP::acquireElevatedRegistryObject();
    auto* b = QV::GP::acquireElevatedRegistryObject();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    reg::IElevatedRegistry* other = nullptr;
    std::thread([&] {
        other = QV::GP::acquireElevatedRegistryObject();
        QV::GP::releaseElevatedRegistryObject(other);
    }).join();
    EXPECT_EQ(other, a);
    EXPECT_EQ(starts, 1);
    QV::GP::releaseElevatedRegistryObject(a);
    QV::GP::releaseElevatedRegistryObject(b);
    // The registry's own thread keeps the object until close.
    EXPECT_EQ(QV::GP::acquireElevatedRegistryObject(), a);
    QV::GP::releaseElevatedRegistryObject(a);
    EXPECT_EQ(starts, 1);
}
