// The Windows ZIP, as cpack makes it from the windows build: the two
// programs and the manual at its top, the manual in CR LF lines that fit
// an 80-column console.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/board_process.h"
#include "support/run_program.h"

namespace {

using testing_support::ProgramResult;
using testing_support::ProgramRun;

ProgramResult command(const std::string& directory, const std::vector<std::string>& args) {
    ProgramRun run;
    run.path = args[0];
    run.args.assign(args.begin() + 1, args.end());
    run.directory = directory;
    run.timeout = std::chrono::milliseconds(120000);
    return testing_support::run_program(run);
}

TEST(WindowsPackage, TheZipHoldsTheProgramsAndTheManual) {
    testing_support::TempDir dir;
    ProgramResult made = command(KIVRO_WINDOWS_BUILD, {KIVRO_CPACK, "-G", "ZIP", "-B", dir.path("out")});
    ASSERT_EQ(made.status, 0) << made.output;
    std::string zip = dir.path("out/kivro-1.0.0-windows-x64.zip");
    ProgramResult listed = command(dir.path("out"), {KIVRO_CMAKE, "-E", "tar", "tf", zip});
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::set<std::string> names;
    for (size_t at = 0; at < listed.output.size();) {
        size_t end = listed.output.find('\n', at);
        names.insert(listed.output.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(names, (std::set<std::string>{"kivro.exe", "kivro-short.exe", "kivro.txt"}));

    ASSERT_EQ(command(dir.path("out"), {KIVRO_CMAKE, "-E", "tar", "xf", zip}).status, 0);
    std::string manual = testing_support::read_file(dir.path("out/kivro.txt"));
    ASSERT_FALSE(manual.empty());
    size_t start = 0;
    for (size_t lf = manual.find('\n'); lf != std::string::npos; lf = manual.find('\n', start)) {
        ASSERT_GT(lf, 0u);
        EXPECT_EQ(manual[lf - 1], '\r') << "line at byte " << start;
        EXPECT_LE(lf - 1 - start, 79u) << manual.substr(start, lf - start);
        start = lf + 1;
    }
    EXPECT_EQ(start, manual.size());  // the last line ends too
}

}  // namespace
