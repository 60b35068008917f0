#include "LogLine.h"

#include <gtest/gtest.h>

namespace varnock::cli {
namespace {

TEST(LogLineTest, BlankLineIsEmpty) {
    LogLineRecogniser recogniser;
    EXPECT_EQ(recogniser.Recognise("   ").kind, LineKind::Empty);
}

}  // namespace
}  // namespace varnock::cli
