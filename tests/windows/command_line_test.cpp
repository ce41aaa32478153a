// The command line of kivro.exe and kivro-short.exe under Wine, against the
// Linux build's: every text byte for byte (with CR LF) and every exit
// status, to a pipe and to a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wine_prefix.h"

namespace {

using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::WinePrefix;

// One of each kind of text: the usage, each error, each summary form.
const std::vector<std::vector<std::string>> kCommandLines = {
    {},
    {"prog"},
    {"prog", "-c=2"},
    {"-x", "prog"},
    {"-c=1"},
    {"-c=1", "-b=100", "prog"},
    {"-c=1", "-d=9", "-s=3", "-p=5", "prog"},
    {"-d=7", "-s=2", "-p=2", "-b=1200", "-c=2", "prog"},
    {"/C=1", "/P=1", "/B=110", "prog"},
    {"-c=1", "-b=300", "prog"},
    {"-c=1", "-b= \t+1200x", "prog"},
    {"-a", "prog"},
    {"-c=1", std::string(128, 'n')},
};

void check(const std::string& linux_program, const std::string& windows_program, bool to_file) {
    WinePrefix& wine = WinePrefix::get();
    for (const std::vector<std::string>& args : kCommandLines) {
        std::string what = "with " + std::to_string(args.size()) + " arguments" + (args.empty() ? "" : ", " + args[0]);
        ProgramRun linux_run;
        linux_run.path = linux_program;
        linux_run.args = args;
        linux_run.env = {"KIVRO_COM1=/nonexistent/COM1", "KIVRO_COM2=/nonexistent/COM2"};
        ProgramResult expected = testing_support::run_program(linux_run);
        // COMn leads to a link that is not there.
        ProgramRun windows_run = wine.run(windows_program, args);
        ProgramResult got = to_file ? testing_support::run_to_file(windows_run, wine.path("output"))
                                    : testing_support::run_program(windows_run);
        EXPECT_EQ(got.status, expected.status) << what;
        std::string want = testing_support::with_crlf(expected.output);
        if (expected.status == 1) {
            // The Linux build's last line names the device and its reason;
            // here the port is COMn and the reason is the system's, on one
            // line of its own.
            size_t at = expected.output.rfind("kivro: COM");
            ASSERT_NE(at, std::string::npos) << what;
            std::string port = expected.output.substr(at + 7, 4);
            std::string head = testing_support::with_crlf(expected.output.substr(0, at));
            std::string line = "kivro: " + port + " is " + port + ": cannot open: ";
            EXPECT_EQ(got.output.substr(0, head.size() + line.size()), head + line) << what;
            ASSERT_GT(got.output.size(), head.size() + line.size() + 2) << what;  // a reason
            EXPECT_EQ(got.output.find("\r\n", head.size()), got.output.size() - 2) << what;
        } else {
            EXPECT_EQ(got.output, want) << what;
        }
    }
}

class WindowsCommandLine : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!WinePrefix::get().missing().empty()) GTEST_SKIP() << WinePrefix::get().missing();
    }
};

TEST_P(WindowsCommandLine, TextsAndStatusAsOnLinux) {
    check(KIVRO_PROGRAM, KIVRO_EXE, GetParam());
    check(KIVRO_SHORT_PROGRAM, KIVRO_SHORT_EXE, GetParam());
}

// Where Linux takes "/tmp/prog" for a file in an existing directory,
// Windows, as DOS, reads an option: "/t" is none, so the command line is
// rejected, and "/a" after a file name is ASCII mode.
TEST(WindowsPaths, AnArgumentStartingWithASlashIsAnOption) {
    WinePrefix& wine = WinePrefix::get();
    if (!wine.missing().empty()) GTEST_SKIP() << wine.missing();
    ProgramResult rejected = testing_support::run_program(wine.run(KIVRO_EXE, {"/tmp/prog", "-c=1"}));
    EXPECT_EQ(rejected.status, 255);
    EXPECT_NE(rejected.output.find("\r\nERROR IN COMMAND LINE OPTIONS\r\n"), std::string::npos) << rejected.output;
    ProgramResult ascii = testing_support::run_program(wine.run(KIVRO_EXE, {"prog", "/aux/x", "-c=1"}));
    EXPECT_NE(ascii.output.find(" Downloading ASCII file\r\n"), std::string::npos) << ascii.output;
}

INSTANTIATE_TEST_SUITE_P(ToAPipeAndAFile, WindowsCommandLine, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "file" : "pipe"; });

}  // namespace
