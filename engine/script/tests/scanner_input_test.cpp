// The scanner's input slot: the source text in pieces of the buffer's size.
#include "engine/script/script_scanner.h"

#include <gtest/gtest.h>

namespace {

class InputScanner final : public MIDIScanner {
public:
    using MIDIScanner::LexerInput;
};

} // namespace

TEST(ScannerInput, ATenByteTextThroughAFourByteBuffer)
{
    InputScanner scanner;
    scanner.setSource("0123456789");
    char buffer[4];
    EXPECT_EQ(scanner.LexerInput(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(scanner.LexerInput(buffer, 4), 4);
    EXPECT_EQ(scanner.LexerInput(buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(scanner.LexerInput(buffer, 4), 0);
    scanner.setSource(nullptr);
    EXPECT_EQ(scanner.LexerInput(buffer, 4), 0) << "no source";
}
