// What only a DCB shows (a pty under Wine keeps 8 data bits and no parity,
// whatever the DCB says): the frame-to-DCB table and the port names, run
// as a Windows program.
#include <gtest/gtest.h>

#include "support/wine_prefix.h"

TEST(WindowsCommSettings, EachFrameAndPortName) {
    testing_support::WinePrefix& wine = testing_support::WinePrefix::get();
    if (!wine.missing().empty()) GTEST_SKIP() << wine.missing();
    testing_support::ProgramResult r = testing_support::run_program(wine.run(COMM_SETTINGS_CHECK_EXE, {}));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("0 mismatches"), std::string::npos) << r.output;
}
