/*
 * Points XDG_CONFIG_HOME at a temporary directory for the length of a test, and closes the
 * registry store and resets the statistics settings before and after it, so no value passes from
 * one test to the next. The static helpers open the vendor key afresh on each call, and the
 * readers return nullopt when either the key or the value cannot be read.
 */
#pragma once
// A registry of its own for each statistics test (the client keeps its
// choice, identifiers and configuration there), and readers of its values.

#include "services/statistics/statistics_settings.h"
#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"
#include "varave/gp/registry_key.h"

#include <sstream>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace statistics_test {

class FreshStatisticsRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::registry::closeStore();
        qv::tovk::resetStatisticsSettings();
    }
    void TearDown() override
    {
        // Runs while the temporary directory still exists, since members are destroyed only after
        // TearDown.
        qv::tovk::resetStatisticsSettings();
        platform::registry::closeStore();
    }

    static std::optional<int32_t> readInt(const std::string& subKey, const char* name)
    {
        QV::GP::RegistryKey key;
        int32_t value = 0;
        if (!qv::tovk::openVendorRegistryKey(key, subKey, false) || !key.getInt(name, value))
            return std::nullopt;
        return value;
    }
    static std::optional<std::string> readText(const std::string& subKey, const char* name)
    {
        QV::GP::RegistryKey key;
        std::string value;
        if (!qv::tovk::openVendorRegistryKey(key, subKey, false) || !key.getString(name, value))
            return std::nullopt;
        return value;
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed but goes on.
    static void writeInt(const std::string& subKey, const char* name, int32_t value)
    {
        QV::GP::RegistryKey key;
        ASSERT_TRUE(qv::tovk::openVendorRegistryKey(key, subKey, true));
        ASSERT_TRUE(key.setInt(name, value));
    }
    static void writeText(const std::string& subKey, const char* name, const std::string& value)
    {
        QV::GP::RegistryKey key;
        ASSERT_TRUE(qv::tovk::openVendorRegistryKey(key, subKey, true));
        ASSERT_TRUE(key.setString(name, value));
    }

    // Must stay declared before config_, whose initializer uses the path.
    zt::TempDir dir_;
    zt::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").c_str()};
};

} // namespace statistics_test

#include "services/statistics/statistics_json.h"
#include "services/statistics/tests/recording_server.h"
