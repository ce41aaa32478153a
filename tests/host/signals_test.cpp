// The host's signals: those that would end the process interrupt the
// program instead, except where they were ignored when it started; the
// signals of the program's own faults are left alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/host/runtime/process.h"

namespace {

struct Disposition {
    int signal;
    struct sigaction before;
};

class Signals : public ::testing::Test {
protected:
    void TearDown() override {
        for (const Disposition& d : saved_) sigaction(d.signal, &d.before, nullptr);
        host::run_in_process([] { return 0; });  // clears the interruption the test raised
    }
    void set(int signal, void (*handler)(int)) {
        Disposition d{signal, {}};
        struct sigaction action = {};
        action.sa_handler = handler;
        sigaction(signal, &action, &d.before);
        saved_.push_back(d);
    }
    static bool ignored(int signal) {
        struct sigaction now = {};
        sigaction(signal, nullptr, &now);
        return now.sa_handler == SIG_IGN;
    }

    std::vector<Disposition> saved_;
};

TEST_F(Signals, ThoseThatWouldEndTheProcessInterruptTheProgram) {
    const int kEnding[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN, SIGRTMAX};
    for (int s : kEnding) set(s, SIG_DFL);
    host::install_signal_handlers();
    for (int s : kEnding) {
        host::run_in_process([] { return 0; });
        ASSERT_FALSE(host::abort_pending());
        raise(s);
        EXPECT_TRUE(host::abort_pending()) << strsignal(s);
    }
}

TEST_F(Signals, ThoseIgnoredAtTheStartStayIgnored) {
    for (int s : {SIGHUP, SIGINT, SIGQUIT}) set(s, SIG_IGN);  // nohup; a background job
    host::install_signal_handlers();
    for (int s : {SIGHUP, SIGINT, SIGQUIT}) EXPECT_TRUE(ignored(s)) << strsignal(s);
    EXPECT_TRUE(ignored(SIGPIPE));  // a closed socket or pipe shows as EPIPE
}

TEST_F(Signals, TheProgramsOwnFaultsAreLeftAlone) {
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction before = {};
        sigaction(s, nullptr, &before);
        host::install_signal_handlers();
        struct sigaction after = {};
        sigaction(s, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << strsignal(s);
    }
}

}  // namespace
