#pragma once
// Doubles for the effect-block tests: an engine that records what the
// blocks ask of it, a small speaker catalogue, and record helpers that run
// with a context the test sets up.

#include "engine/serialisation/blocks/speaker_setups.h"
#include "engine/serialisation/blocks/tests/blocks_test_support.h"
#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/file_check.h"

#include <functional>
#include <string>
#include <vector>

namespace fxtest {

class NoDialogs : public SER::BEngineDialogs {
public:
    int32_t showUnresolvedFiles(const BPath&, SER::UnresolvedFileSet&) override { return 0; }
    bool isProgressRunActive() override { return false; }
    void runWithProgress(const char*, const std::function<void(LoadProgressSink&)>&) override {}
};

// Records the programs whose restricted-switch flag was cleared and answers
// one impulse-response folder for every program.
class FakeEngine : public SER::EngineAccess {
public:
    BProgram* createInstrument(int32_t) override { return nullptr; }
    SER::UnresolvedFileSet& unresolvedFiles() override { return set; }
    SER::BEngineDialogs& dialogs() override { return noDialogs; }
    bool hasPendingSampleContainers() override { return false; }
    void prepareSampleContainers() override {}
    void clearRestrictedSwitch(int32_t address) override { cleared.push_back(address); }
    BPath impulseResponseFolder(int32_t address) override
    {
        folderAskedFor.push_back(address);
        return irFolder;
    }

    SER::UnresolvedFileSet set;
    NoDialogs noDialogs;
    std::vector<int32_t> cleared;
    std::vector<int32_t> folderAskedFor;
    BPath irFolder;
};

// Set-ups 3 (two speakers), 16 (three speakers) and 20 (one speaker).
class FakeCatalogue : public SpeakerCatalogue {
public:
    bool fill(SurroundPointList& list, int32_t id) const override
    {
        std::vector<SurroundPoint> points;
        switch (id) {
        case 3: points = {{0.25f, 0.0f, 2}, {0.75f, 0.0f, 3}}; break;
        case 16: points = {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.5f, 0.0f, 4}}; break;
        case 20: points = {{0.5f, 1.0f, 5}}; break;
        default: return false;
        }
        for (size_t i = 0; i < points.size(); ++i)
            list.points[i] = points[i];
        list.count = int32_t(points.size());
        return true;
    }
};

// Registers the catalogue for the fixture's lifetime.
class CatalogueTest : public blocktest::BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        setSpeakerCatalogue(&catalogue);
    }
    void TearDown() override
    {
        setSpeakerCatalogue(nullptr);
        BlockTest::TearDown();
    }

    FakeCatalogue catalogue;
};

// The whole record the object writes with the context.
inline std::string recordWith(SER::BSerializable& object, SER::WriteContext& context)
{
    blocktest::Buffer out;
    SER::writeObject(out, object, context);
    return out.bytes();
}

// Reads a record with the context; answers the bytes left unread.
inline int64_t readRecordWith(const std::string& bytes, SER::BSerializable& object, SER::ReadContext& context)
{
    blocktest::Reader in(bytes);
    SER::readObject(in, object, context);
    return int64_t(bytes.size()) - in.position();
}

// The SER error code of reading the payload of the stored version (-1 when
// it reads).
inline int32_t payloadError(const std::string& bytes, SER::BSerializable& object, uint16_t version)
{
    return blocktest::serErrorCode([&] { blocktest::readPayload(bytes, object, version); });
}

inline int32_t writeError(SER::BSerializable& object, std::string* written = nullptr)
{
    blocktest::Buffer out;
    SER::WriteContext context(nullptr, BPath(), 0, 0, 0);
    const int32_t code = blocktest::serErrorCode([&] { object.write(out, context); });
    if (written)
        *written = out.bytes();
    return code;
}

} // namespace fxtest
