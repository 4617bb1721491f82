// Field keys from one generator sequence, kept for the process.

#include "services/resources/field_scrambling.h"

#include "services/support/text_scrambling.h"

#include <mutex>
#include <random>
#include <vector>

namespace QV::Pelvar {

namespace {

// The outputs of the seed's generator produced so far; later indices run
// the generator on.
class GeneratorSequence {
public:
    std::uint32_t output(std::uint32_t n)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        while (outputs_.size() <= n)
            outputs_.push_back(static_cast<std::uint32_t>(generator_()));
        return outputs_[n];
    }

private:
    std::mutex mutex_;
    std::mt19937 generator_{kFieldScrambleSeed};
    std::vector<std::uint32_t> outputs_;
};

GeneratorSequence& fieldSequence()
{
    static GeneratorSequence sequence;
    return sequence;
}

} // namespace

std::string fieldKey(std::uint32_t n)
{
    return std::to_string(fieldSequence().output(n));
}

std::string descrambleField(std::string_view stored, std::uint32_t n)
{
    if (stored.empty())
        return {};
    return scrambleText(stored, fieldKey(n), true);
}

std::string scrambleField(std::string_view plain, std::uint32_t n)
{
    return scrambleText(plain, fieldKey(n), false);
}

} // namespace QV::Pelvar
