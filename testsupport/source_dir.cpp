/*
 * Hands out the source root fixed at compile time by ZANTREL_SOURCE_ROOT.
 */
#include "test_support.h"

namespace zt {

const std::filesystem::path& sourceDir()
{
    static const std::filesystem::path root(ZANTREL_SOURCE_ROOT);
    return root;
}

} // namespace zt
