// The Mod language's compiler over the input as a target's program text (cut
// at its first NUL byte, as a stored text would be), as the loaders compile
// it (a text compiled before comes as a copy of that compile), then the
// compiled program set up and each of its four handlers run once. Reports go to a
// presenter that shows and keeps nothing, so that a run frees all it takes
// (a kept report would make every run look like a leak to libFuzzer).

#include "engine/modlang/mod_program.h"
#include "engine/memory/pool_mem.h"

#include "fuzz_support.h"
#include "platform/presenter/message_box_presenter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fuzz {

// Every box closed unanswered, as a headless program closes it.
class SilentPresenter final : public qv::platform::MessageBoxPresenter {
public:
    std::optional<qv::platform::BoxButton> present(const qv::platform::MessageBoxRequest&) override
    {
        return std::nullopt;
    }
};

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    qv::platform::setMessageBoxPresenter(std::make_shared<fuzz::SilentPresenter>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The tables' pool, for the life of the process.
    static auto* pool = [] {
        auto* p = new BPoolMemInstance<PMThreadSync::None>;
        p->reserve(256 * 1024);
        return p;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Compiled as the loaders compile a target's text, twice: the second
    // program is a copy of the compile the first one kept, where its text
    // compiled without a message.
    for (int pass = 0; pass < 2; ++pass) {
        ModProgram program(pool);
        program.compileFresh(text.c_str());
        program.start();
        for (const auto block : { ModProgram::kNote, ModProgram::kModulate, ModProgram::kRelease })
            program.run(block);
    }
    return 0;
}
