#pragma once
// An engine whose zones play real sample files (sox writes them), saved and
// loaded back through the program's own saver and loader: monolith and
// sound-item services installed, the platform's file calls seeing into
// file containers, content library 0 as the program's own. Message boxes
// are recorded in `messages` and answered from `answers`, then with
// `defaultAnswer`.

#include "engine/files/monolith.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/samples/tests/loaded_instrument_fixture.h"
#include "engine/serialisation/engine_helpers.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/message_box.h"

#include <string>
#include <vector>

namespace containertest {

class SampleFilesPatchTest : public WithContainerFiles<voicestest::LoadedInstrumentTest> {
    using Base = WithContainerFiles<voicestest::LoadedInstrumentTest>;

protected:
    void SetUp() override
    {
        Base::SetUp();
        installMonolithServices();
        installSoundItemHeaderReader();
        previousAccess = QV::GP::containerAccess();
        QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
        SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
            name = "own";
            return id == 0;
        });
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            const int answer = answers.empty() ? defaultAnswer : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        SER::setContentLibraryLookup(nullptr);
        QV::GP::setContainerAccess(previousAccess);
        mt::removeMonolithServices();
        Base::TearDown();
    }

    std::vector<std::string> messages;
    std::vector<int> answers;
    int defaultAnswer = QV::GP::MessageBoxResult::ok;
    QV::GP::IContainerAccess* previousAccess = nullptr;
};

} // namespace containertest
