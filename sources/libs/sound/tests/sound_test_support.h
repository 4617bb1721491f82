#pragma once
// Shared pieces of the sound-container tests: memory streams, a byte
// builder for hand-made records and the python walker.

#include "sound/qvsound/init_sound.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/stream_format.h"

#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QV::SOUND {
inline void PrintTo(const Result& result, std::ostream* os)
{
    *os << "Result " << result.code();
}
} // namespace QV::SOUND

namespace soundtest {

using namespace QV;
using namespace QV::SOUND;

// Every test starts with the container's own factory installed.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GP::registerPredefinedFileTypes();
        setItemFactory(defaultItemFactory());
    }
    void TearDown() override { setItemFactory(defaultItemFactory()); }
};

// A growing memory stream; bytes() is what was written.
class Buffer : public GP::MemoryStream {
public:
    Buffer() { memoryStorage().open(GP::kModeReadWrite, 64, 1.0f); }
    std::string bytes()
    {
        return std::string(reinterpret_cast<const char*>(memory_.data()), size_t(memory_.position()));
    }
};

// A read-only stream over bytes.
class Reader : public GP::MemoryStream {
public:
    explicit Reader(std::string bytes)
        : data_(std::move(bytes))
    {
        memoryStorage().openExternal(GP::kModeRead, data_.data(), data_.size());
    }
    int64_t position() { return storage()->position(); }

private:
    std::string data_;
};

// Little-endian byte texts for hand-made records.
inline std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}
inline std::string u64(uint64_t v)
{
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}
inline std::string f32(float v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}
inline std::string text(const std::string& ascii)
{
    std::string s = u32(uint32_t(ascii.size()));
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}
inline std::string frameHead(uint64_t size, uint32_t type, uint32_t tag = kTagQVSD)
{
    return u64(size) + u32(tag) + u32(type) + u32(1);
}
// The plain item's frame.
inline std::string plainFrame()
{
    return frameHead(24, kTypeItem) + u32(1);
}
// A frame of the type around its base frame and own fields.
inline std::string frameOf(
    uint32_t type, const std::string& base, const std::string& own, uint32_t tag = kTagQVSD)
{
    const std::string body = base + u32(1) + own;
    return frameHead(20 + body.size(), type, tag) + body;
}
inline std::string uuidBytes(uint8_t fill)
{
    return std::string(16, char(fill));
}
// A record of the frame with the children, each (key, tag, type, record).
struct ChildBytes {
    uint32_t key;
    uint32_t tag;
    uint32_t type;
    std::string record;
};
inline std::string recordOf(
    const std::string& frame, const std::vector<ChildBytes>& children = {}, uint8_t uuidFill = 0x11)
{
    std::string list = u32(1) + u32(uint32_t(children.size()));
    for (const ChildBytes& c : children)
        list += u32(c.key) + u32(c.tag) + u32(c.type) + c.record;
    const std::string body = frame + list;
    return u64(40 + body.size()) + u32(1) + u32(kRecordMagic) + u32(1) + u32(0) + uuidBytes(uuidFill) + body;
}
// A new root's frame: the plain frame, version, magic 0, type 1, the empty
// reference and a nil uuid.
inline std::string rootOwnFields()
{
    return u32(kLayerVersionWord) + u32(0) + u32(1) + u32(1) + u32(0) + text("") + text("") + text("000")
        + std::string(16, '\0');
}

// Reads an item's record from bytes that hold it whole.
inline Result readAlone(Item& item, const std::string& bytes)
{
    Reader in(bytes);
    ReadContext context;
    context.recordEnd = bytes.size();
    return readRecord(item, in, context);
}

// Runs the python walker over the bytes; its output ("ok <records>" last).
inline std::string walk(const std::string& bytes)
{
    zt::TempDir dir;
    zt::writeFile(dir / "stream.bin", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const auto script = zt::testDataDir() / "walk_container.py";
    const zt::CommandResult result
        = zt::runCommand("python3 '" + script.string() + "' '" + (dir / "stream.bin").string() + "'");
    return result.output;
}

} // namespace soundtest
