#pragma once
// For death tests: the error handler's message box becomes one line
// "box[<text>]" on standard error, which the test matches.

#include "varave/gp/message_box.h"

#include <cstdio>
#include <string_view>

namespace abtest {

inline void boxesToStderr()
{
    QV::GP::setMessageBoxReplacement([](std::string_view text, int, int, int, const char*) {
        std::fprintf(stderr, "box[%.*s]\n", int(text.size()), text.data());
        std::fflush(stderr);
        return 0;
    });
}

} // namespace abtest
