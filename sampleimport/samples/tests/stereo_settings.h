#pragma once
// The stereo pairing settings of the converter, set for one test.

#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace morvex::test {

// Sets the converter's integer settings "CombineStereo" and
// "CombineStereoUnconditional" in the current user's hive; restores the
// defaults (values removed) when it goes.
class StereoSettings {
public:
    StereoSettings(const char* combine, const char* unconditional)
    {
        set("CombineStereo", combine);
        set("CombineStereoUnconditional", unconditional);
    }
    ~StereoSettings()
    {
        platform::registry::Key key;
        if (platform::registry::Key::open(platform::registry::Hive::currentUser, platform::registry::View::bits64,
                                          kPath, true, key) == platform::registry::Status::ok) {
            key.deleteValue("CombineStereo");
            key.deleteValue("CombineStereoUnconditional");
        }
    }

private:
    static constexpr const char* kPath = "SOFTWARE\\Varnell Systems, Inc.\\Halvenor\\Setup";
    static void set(const char* name, const char* value)
    {
        namespace reg = platform::registry;
        reg::Key key;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, kPath, key), reg::Status::ok);
        const std::vector<uint8_t> data = reg::valueDataFromText(reg::utf16FromUtf8(value));
        ASSERT_EQ(key.setValue(name, reg::ValueType::sz, data), reg::Status::ok);
    }
};

} // namespace morvex::test
