// What KIVRO_COM1 may name besides a board's line, and what a run of the
// built kivro makes of each: the user's own terminal, a variable set to
// nothing, the pty multiplexer, and the usual null-modem pty pair made by
// a relay that holds both of its ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/board_process.h"
#include "support/child_process.h"
#include "support/run_program.h"

namespace {

using testing_support::BoardProcess;
using testing_support::ChildProcess;
using testing_support::Output;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::TempDir;

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// `socat PTY,link=A PTY,link=B` with the board on B: the relay keeps both
// slaves open as well as their masters. Empty a() when socat is missing or
// made no pair.
class PtyPair {
public:
    explicit PtyPair(const TempDir& dir) {
        std::string socat = testing_support::find_on_path("socat");
        if (socat.empty()) return;
        std::string a = dir.path("A"), b = dir.path("B");
        if (!relay_.start({socat, "PTY,link=" + a + ",raw,echo=0", "PTY,link=" + b + ",raw,echo=0"}, {},
                          dir.path("socat.log")))
            return;
        auto until = std::chrono::steady_clock::now() + testing_support::kPatience;
        while (!(exists(a) && exists(b)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!exists(b)) return;
        board_ = std::make_unique<BoardProcess>(std::vector<std::string>{"--device", b});
        if (!board_->address().empty()) a_ = a;
    }
    const std::string& a() const { return a_; }

private:
    ChildProcess relay_;
    std::unique_ptr<BoardProcess> board_;
    std::string a_;
};

TEST(LineNames, EachNameIsTakenOrRefusedAsWhatItIs) {
    TempDir dir;
    PtyPair pair(dir);
    struct Case {
        const char* what;
        std::string name;
        Output output;
        int status;
        std::string ending;  // the end of what the run shows
    };
    std::vector<Case> cases = {
        {"the terminal it runs in, by its alias", "/dev/tty", Output::own_terminal, 1,
         "kivro: COM1 is /dev/tty: cannot open: it is the terminal this program runs in, not a line to a board\n"},
        {"set to nothing, as $PORT unset leaves it", "", Output::pipe, 1,
         "kivro: COM1 is not named: KIVRO_COM1 is set but empty; name the line there, or unset it for "
         "/dev/ttyS0\n"},
        {"the pty multiplexer", "/dev/ptmx", Output::pipe, 1,
         "kivro: COM1 is /dev/ptmx: cannot open: it makes a new pty's master, not a line; name a pty's slave "
         "(/dev/pts/N)\n"},
        {"one end of a relay's pty pair", pair.a(), Output::pipe, 0, "Download Completed...\n"},
    };
    for (const Case& c : cases) {
        if (c.status == 0 && c.name.empty()) {
            std::cout << "no socat pty pair here: " << c.what << " not tried\n";
            continue;
        }
        ProgramRun run;
        run.path = KIVRO_PROGRAM;
        run.args = {"blink.hex", "-c=1"};
        run.output = c.output;
        run.env = {"KIVRO_COM1=" + c.name};
        run.directory = KIVRO_EXAMPLES_DIR;
        ProgramResult r = testing_support::run_program(run);
        std::string shown = r.output;
        if (c.output != Output::pipe) shown.erase(0, shown.rfind("kivro: COM1"));  // past the terminal's sequences
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
        EXPECT_TRUE(shown.size() >= c.ending.size() && shown.compare(shown.size() - c.ending.size(),
                                                                     c.ending.size(), c.ending) == 0)
            << c.what << "\n" << r.output;
    }
}

}  // namespace
