#pragma once
// A sandboxed registry for the settings-registry and key tests: both hives in
// a fresh folder, machine rights and elevation in a known state, and a mock
// that the elevated registry object forwards to.

#include "varave/gp/registry.h"

#include "platform/registry/elevated_registry.h"
#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace zt {

class MockElevatedRegistry : public platform::registry::IElevatedRegistry {
public:
    MOCK_METHOD(int32_t, selectParent, (const std::u16string&), (override));
    MOCK_METHOD(int32_t, openKey, (const std::u16string&), (override));
    MOCK_METHOD(int32_t, writeString, (const std::u16string&, const std::u16string&), (override));
    MOCK_METHOD(int32_t, writeDword, (const std::u16string&, uint32_t), (override));
    MOCK_METHOD(int32_t, readString, (const std::u16string&, std::u16string&), (override));
    MOCK_METHOD(int32_t, readDword, (const std::u16string&, uint32_t&), (override));
    MOCK_METHOD(int32_t, deleteValue, (const std::u16string&), (override));
};

// Hands the registry layer an object that forwards to a mock owned by the test.
class ForwardingElevatedRegistry : public platform::registry::IElevatedRegistry {
public:
    explicit ForwardingElevatedRegistry(MockElevatedRegistry& m) : m_(m) {}
    int32_t selectParent(const std::u16string& p) override { return m_.selectParent(p); }
    int32_t openKey(const std::u16string& n) override { return m_.openKey(n); }
    int32_t writeString(const std::u16string& n, const std::u16string& t) override { return m_.writeString(n, t); }
    int32_t writeDword(const std::u16string& n, uint32_t v) override { return m_.writeDword(n, v); }
    int32_t readString(const std::u16string& n, std::u16string& t) override { return m_.readString(n, t); }
    int32_t readDword(const std::u16string& n, uint32_t& v) override { return m_.readDword(n, v); }
    int32_t deleteValue(const std::u16string& n) override { return m_.deleteValue(n); }

private:
    MockElevatedRegistry& m_;
};

class RegistrySandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("QV_MACHINE_DIR", (dir_.path() / "machine").c_str(), 1);
        platform::registry::closeStore();
        platform::registry::setMachineWriteRights(std::nullopt);
        platform::registry::setAlreadyElevated(false);
        platform::registry::setElevatedRegistryFactory({});
    }
    void TearDown() override
    {
        QV::GP::closeRegistry();
        platform::registry::closeStore();
        platform::registry::setMachineWriteRights(std::nullopt);
        platform::registry::setAlreadyElevated(std::nullopt);
        platform::registry::setElevatedRegistryFactory({});
    }

    // Every start of the elevated object goes to `mock`; `starts` counts them.
    void useMock(bool grant = true)
    {
        platform::registry::setElevatedRegistryFactory(
            [this, grant]() -> std::unique_ptr<platform::registry::IElevatedRegistry> {
                ++starts;
                if (!grant)
                    return nullptr;
                return std::make_unique<ForwardingElevatedRegistry>(mock);
            });
    }

    // Writes a value straight into a hive, bypassing the layer under test.
    static void put(platform::registry::Hive hive, platform::registry::View view, const std::string& path,
                    const std::string& name, platform::registry::ValueType type, std::vector<uint8_t> data)
    {
        platform::registry::Key k;
        ASSERT_EQ(platform::registry::Key::create(hive, view, path, k), platform::registry::Status::ok);
        ASSERT_EQ(k.setValue(name, type, data), platform::registry::Status::ok);
    }
    static void putText(platform::registry::Hive hive, platform::registry::View view, const std::string& path,
                        const std::string& name, const std::u16string& text)
    {
        put(hive, view, path, name, platform::registry::ValueType::sz, platform::registry::valueDataFromText(text));
    }
    static bool has(platform::registry::Hive hive, const std::string& path, const std::string& name,
                    platform::registry::Value* out = nullptr)
    {
        platform::registry::Key k;
        platform::registry::Value v;
        if (platform::registry::Key::open(hive, platform::registry::View::bits64, path, false, k) !=
                platform::registry::Status::ok ||
            k.queryValue(name, v) != platform::registry::Status::ok)
            return false;
        if (out)
            *out = v;
        return true;
    }

    TempDir dir_;
    ::testing::StrictMock<MockElevatedRegistry> mock;
    int starts = 0;
};

} // namespace zt
