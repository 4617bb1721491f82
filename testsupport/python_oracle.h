#pragma once
// Python 3 as an independent oracle: many answers from one interpreter run,
// so that tests can compare our conversions and byte layouts with Python's
// codecs and its struct module. Each fails the calling test when python3
// cannot run the script.

#include "testsupport/test_support.h"

#include <string>
#include <vector>

namespace zt {

// `body` is the body of `def f(b):` taking and returning bytes (indented by
// four spaces per line by the caller; sys, codecs and unicodedata are
// imported). Returns f(input) for every input, or an empty vector (with a
// test failure) when Python could not run.
std::vector<std::string> pythonMap(const std::string& body, const std::vector<std::string>& inputs);

// The bytes of python3 expressions (with struct imported), e.g.
// "struct.pack('<HI', 40, 0)". Always one entry per expression; after a
// failure the missing ones are empty.
std::vector<std::string> pythonBytes(const std::vector<std::string>& expressions);
std::string pythonBytes(const std::string& expression);

} // namespace zt
