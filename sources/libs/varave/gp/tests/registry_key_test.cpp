#include "varave/gp/registry_key.h"

#include "registry_fixture.h"

namespace reg = platform::registry;
using QV::GP::RegistryKey;
using ::testing::_;
using ::testing::Return;

namespace {

class RegistryKeyTest : public zt::RegistrySandbox {};

} // namespace

TEST_F(RegistryKeyTest, AllViewsModeReadsTheUserRootFirst)
{
    putText(reg::Hive::currentUser, reg::View::bits64, "Software\\Lib", "Dir", u"user");
    putText(reg::Hive::localMachine, reg::View::bits64, "Software\\Lib", "Dir", u"machine");
    put(reg::Hive::localMachine, reg::View::bits32, "Software\\Lib", "Old", reg::ValueType::dword, {9, 0, 0, 0});

    RegistryKey key;
    ASSERT_TRUE(key.open("software\\lib", 0x81));
    EXPECT_EQ(key.view(), RegistryKey::viewUser);
    std::string text;
    EXPECT_TRUE(key.getString("dir", text));
    EXPECT_EQ(text, "user");
    int32_t n = 0;
    EXPECT_TRUE(key.getInt("OLD", n));
    EXPECT_EQ(n, 9);
    EXPECT_TRUE(key.valueExists("Old"));
    EXPECT_FALSE(key.valueExists("none"));

    ASSERT_TRUE(key.open("Software\\Lib", 0x181));
    EXPECT_TRUE(key.getString("Dir", text));
    EXPECT_EQ(text, "machine");

    // Only the 32-bit view has the key: still open.
    ASSERT_TRUE(key.open("Software\\Lib", 0x181));
    EXPECT_FALSE(key.open("Software\\Nothing", 0x81));
    EXPECT_FALSE(key.isOpen());
    EXPECT_EQ(key.view(), RegistryKey::viewNone);
}

TEST_F(RegistryKeyTest, ValueNamesOfEveryViewAreListedOnce)
{
    putText(reg::Hive::currentUser, reg::View::bits64, "Software\\Lib", "Dir", u"user");
    putText(reg::Hive::localMachine, reg::View::bits64, "Software\\Lib", "DIR", u"machine");
    putText(reg::Hive::localMachine, reg::View::bits64, "Software\\Lib", "Name", u"n");
    put(reg::Hive::localMachine, reg::View::bits32, "Software\\Lib", "Old", reg::ValueType::dword, {9, 0, 0, 0});

    RegistryKey key;
    std::vector<std::string> names;
    ASSERT_TRUE(key.open("Software\\Lib", 0x81));
    ASSERT_TRUE(key.valueNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"Dir", "Name", "Old"}));
    ASSERT_TRUE(key.open("Software\\Lib", 0x11));
    ASSERT_TRUE(key.valueNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"DIR", "Name"}));
    key.close();
    EXPECT_FALSE(key.valueNames(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(RegistryKeyTest, TypedReadsAndDeletes)
{
    put(reg::Hive::currentUser, reg::View::bits64, "Software\\T", "q", reg::ValueType::qword, {1, 0, 0, 0, 0, 0, 0, 0});
    put(reg::Hive::currentUser, reg::View::bits64, "Software\\T", "d", reg::ValueType::dword, {0, 0, 0, 0});
    put(reg::Hive::currentUser, reg::View::bits64, "Software\\T", "emptyText", reg::ValueType::sz, {});
    put(reg::Hive::currentUser, reg::View::bits64, "Software\\T", "bin", reg::ValueType::binary, {1});

    RegistryKey key;
    ASSERT_TRUE(key.open("Software\\T", 0x08 | 0x02));
    int32_t n = 42;
    std::string text = "keep";
    bool flag = true;
    EXPECT_FALSE(key.getInt("q", n));
    EXPECT_FALSE(key.getString("d", text));
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(key.getBool("d", flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(key.valueExists("emptyText"));
    EXPECT_FALSE(key.valueExists("bin"));
    EXPECT_TRUE(key.valueExists("d"));

    EXPECT_TRUE(key.setBool("flag", true));
    EXPECT_TRUE(key.setString("name", "\xE2\x82\xAC"));
    EXPECT_TRUE(key.getString("NAME", text));
    EXPECT_EQ(text, "\xE2\x82\xAC");
    EXPECT_TRUE(key.getInt("flag", n));
    EXPECT_EQ(n, 1);

    EXPECT_FALSE(key.deleteValue("missing"));
    EXPECT_TRUE(key.deleteValue("flag"));
    EXPECT_FALSE(key.deleteValue("flag"));

    // A key opened for reading cannot be written.
    ASSERT_TRUE(key.open("Software\\T", 0x08 | 0x01));
    EXPECT_FALSE(key.setInt("x", 1));
}

TEST_F(RegistryKeyTest, OpeningCreatesOnlyWithFullAccess)
{
    RegistryKey key;
    EXPECT_FALSE(key.open("Software\\New", 0x08 | 0x02));
    ASSERT_TRUE(key.open("Software\\New", 0x08 | 0x04));
    EXPECT_TRUE(key.setInt("v", 3));
    key.close();
    EXPECT_TRUE(has(reg::Hive::currentUser, "Software\\New", "v"));

    ASSERT_TRUE(key.open("Software\\M", 0x10 | 0x40 | 0x04));
    EXPECT_EQ(key.view(), RegistryKey::viewMachine32);
    EXPECT_TRUE(key.setInt("v", 4));
    EXPECT_TRUE(has(reg::Hive::localMachine, "Software\\Wow6432Node\\M", "v"));

    // Without the rights the machine key opens for reading only.
    reg::setMachineWriteRights(false);
    EXPECT_FALSE(key.open("Software\\M", 0x10 | 0x40 | 0x02));
    EXPECT_FALSE(key.open("Software\\Other", 0x10 | 0x04));
    ASSERT_TRUE(key.open("Software\\M", 0x10 | 0x40 | 0x01));
    int32_t n = 0;
    EXPECT_TRUE(key.getInt("v", n));
    EXPECT_EQ(n, 4);
}

TEST_F(RegistryKeyTest, ElevatedKeySelectsTheParentAndOpensTheLeaf)
{
    useMock();
    {
        ::testing::InSequence order;
        EXPECT_CALL(mock, selectParent(std::u16string(u"Software\\Quorvane"))).WillOnce(Return(0));
        EXPECT_CALL(mock, openKey(std::u16string(u"x"))).WillOnce(Return(0));
        EXPECT_CALL(mock, selectParent(std::u16string(u"Software\\Quorvane"))).WillOnce(Return(0));
        EXPECT_CALL(mock, openKey(std::u16string(u"x"))).WillOnce(Return(0));
        EXPECT_CALL(mock, writeDword(std::u16string(u"n"), 7u)).WillOnce(Return(0));
        EXPECT_CALL(mock, selectParent(_)).WillOnce(Return(0));
        EXPECT_CALL(mock, openKey(_)).WillOnce(Return(0));
        EXPECT_CALL(mock, deleteValue(std::u16string(u"n"))).WillOnce(Return(0));
    }
    RegistryKey key;
    ASSERT_TRUE(key.open("Software\\Quorvane\\x", 0x10 | 0x20));
    EXPECT_TRUE(key.isOpen());
    EXPECT_TRUE(key.setInt("n", 7));
    EXPECT_TRUE(key.deleteValue("n"));
    key.close();
    EXPECT_FALSE(key.isOpen());
}

TEST_F(RegistryKeyTest, ElevatedThirtyTwoBitKeyGoesBelowWow6432Node)
{
    useMock();
    {
        ::testing::InSequence order;
        EXPECT_CALL(mock, selectParent(std::u16string(u"Software\\Wow6432Node"))).WillOnce(Return(0));
        EXPECT_CALL(mock, openKey(std::u16string(u"x"))).WillOnce(Return(0));
        // Reads without a key handle go through the object too.
        EXPECT_CALL(mock, selectParent(std::u16string(u"Software\\Wow6432Node"))).WillOnce(Return(0));
        EXPECT_CALL(mock, openKey(std::u16string(u"x"))).WillOnce(Return(0));
        EXPECT_CALL(mock, readString(std::u16string(u"s"), _))
            .WillOnce([](const std::u16string&, std::u16string& t) {
                t = u"v";
                return 0;
            });
    }
    RegistryKey key;
    ASSERT_TRUE(key.open("software\\x", 0x10 | 0x20 | 0x40));
    EXPECT_EQ(key.view(), RegistryKey::viewMachine32);
    std::string text;
    EXPECT_TRUE(key.getString("s", text));
    EXPECT_EQ(text, "v");
}

TEST_F(RegistryKeyTest, RefusedOrUnneededElevation)
{
    useMock(false);
    RegistryKey key;
    EXPECT_FALSE(key.open("Software\\Quorvane\\x", 0x10 | 0x20));
    EXPECT_FALSE(key.isOpen());

    useMock();
    EXPECT_CALL(mock, selectParent(_)).WillOnce(Return(0));
    EXPECT_CALL(mock, openKey(_)).WillOnce(Return(2));
    EXPECT_FALSE(key.open("Software\\Quorvane\\x", 0x10 | 0x20));

    // Already elevated: the flag is dropped and the machine hive is written directly.
    reg::setAlreadyElevated(true);
    starts = 0;
    ASSERT_TRUE(key.open("Software\\Quorvane\\x", 0x10 | 0x20 | 0x04));
    EXPECT_EQ(key.mode(), 0x14u);
    EXPECT_TRUE(key.setString("s", "direct"));
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(has(reg::Hive::localMachine, "Software\\Quorvane\\x", "s"));
}
