#pragma once
// A writer test's surroundings: its own "morvex.ini" folder, a zone model
// with a plain 16-bit stereo sample, and reading value pairs back out of
// written text.

#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::test {

class WriterFixture : public ::testing::Test {
protected:
    WriterFixture()
    {
        ResetSettingsForTests();
        SetAppPathOverride(u16(dir_.path() / "zantrel"));
    }
    ~WriterFixture() override
    {
        SetAppPathOverride(u"");
        ResetSettingsForTests();
    }

    zt::TempDir dir_;
};

// A zone of a 16-bit stereo sample of 100,000 frames, keys and velocities
// open, root key 60, in a new group of its own.
inline CZantrelStruct plainZone(const std::u16string& file = u"/out/a.wav")
{
    CZantrelStruct zone;
    zone.sampleFile = file;
    CWAVFileInfo& s = zone.sample;
    s.channels = 2;
    s.bitsPerSample = 16;
    s.sampleRate = 44100;
    s.dataBytes = 400000;
    s.sampleStart = 0;
    s.sampleEnd = 100000;
    s.lowKey = 0;
    s.highKey = 127;
    s.lowVelocity = 1;
    s.highVelocity = 127;
    s.rootKey = 60;
    s.coarseTune = 0;
    s.fineTune = 0;
    s.loopCount = 0;
    s.loopMode = 0;
    return zone;
}

// Every value of the pairs named `name` in `text`, in order.
inline std::vector<std::u16string> pairValues(const std::u16string& text, const std::u16string& name)
{
    std::vector<std::u16string> values;
    const std::u16string key = u"<V name=\"" + name + u"\" value=\"";
    for (std::size_t at = text.find(key); at != std::u16string::npos; at = text.find(key, at + 1)) {
        const std::size_t begin = at + key.size();
        values.push_back(text.substr(begin, text.find(u'"', begin) - begin));
    }
    return values;
}

// The first value of that name, or "<absent>".
inline std::u16string pairValue(const std::u16string& text, const std::u16string& name)
{
    const std::vector<std::u16string> values = pairValues(text, name);
    return values.empty() ? u"<absent>" : values.front();
}

inline std::size_t occurrences(const std::u16string& text, const std::u16string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace morvex::test
