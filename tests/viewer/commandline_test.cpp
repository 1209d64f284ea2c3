// kalvio's command line: no option starts the window, an unknown one is refused.
#include "viewer/CommandLine.h"

#include <gtest/gtest.h>

TEST(ViewerCommandLine, NoOptionStartsTheWindow)
{
    EXPECT_FALSE(viewer::runViewerCommand({}).has_value());
}

TEST(ViewerCommandLine, UnknownOptionIsAUsageError)
{
    testing::internal::CaptureStderr();
    const auto rc = viewer::runViewerCommand({QStringLiteral("--frobnicate")});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 2);
    EXPECT_NE(err.find("--frobnicate"), std::string::npos);
    EXPECT_NE(err.find("Aufruf: kalvio"), std::string::npos);
}
