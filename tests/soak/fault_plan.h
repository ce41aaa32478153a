// What one soak run does: the fault it tries, the file it sends, and the
// outcome the program's exit-status table says it must have.
#ifndef KIVRO_TESTS_SOAK_FAULT_PLAN_H
#define KIVRO_TESTS_SOAK_FAULT_PLAN_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace soak {

enum class Fault {
    none,             // a good board: the file goes through
    silent,           // the board never answers
    no_prompt,        // it answers, never with its prompt
    slow_answer,      // its answer comes after the handshake's wait
    stop_mid_file,    // it goes silent part way through the file
    chatter_short,    // it chatters while the file goes out, then stops
    chatter_long,     // it is still chattering at the final handshake
    fast_chatter,     // it chatters twelve times faster than the line while
                      // the program's output is held up (as by Ctrl-S)
    flood_stalled,    // it floods while the terminal takes nothing, and the
                      // user presses Ctrl-C
    pipe_full,        // the output goes to a pipe nobody reads, and Ctrl-C
    escapes,          // it sends a terminal's escape sequences
    board_killed,     // the line is lost: the board is killed mid-run
    sigint,           // the user interrupts the program
    sigterm,          // the program is told to terminate
    sigquit,          // Ctrl-\, then a run by another user on the same line
    sigusr1,          // a signal nobody handles on purpose, then another run
    sigkill,          // killed outright, then another run
    terminal_closed,  // the program's terminal goes away (SIGHUP)
    hangup_ignored,   // the same, started with SIGHUP ignored (nohup)
    closed_streams,   // started with standard input, output and error closed
    missing_file,     // the file named does not exist
    directory_file,   // the name is a directory
    unreadable_file,  // the file exists but may not be read
    read_fails_first, // the file's first read fails
    read_fails_later, // a read fails part way through the file
    bad_option,       // the command line is rejected
    no_port,          // the serial port cannot be opened
    port_held,        // another process holds the serial port open
    connect_stuck,    // a TCP line's connect hangs (the listener's backlog
                      // is full), and the user presses Ctrl-C
    // Waits that something on the machine holds up, each ended by Ctrl-C:
    hung_mount,       // another process holds a file open on a mount that
                      // never answers the program
    many_processes,   // 1,000 more processes, each with files open
    sparse_file,      // a 200 GB sparse file, on a terminal that shows the
                      // progress line
    silent_name_server,  // a TCP line named by a host name, whose name
                         // server never answers
    guardian_stopped, // the line's guardian stopped (SIGSTOP) first
    fifo_file,        // the file is a FIFO nobody writes to
    flag_left,        // killed outright with its guardian, then another run
    output_to_line,   // standard output is the serial line itself
    // A line through a terminal server's COM port control (RFC 2217):
    server_7e2,       // a real server, its port set to 2400 baud 7E2, the
                      // board on a pty behind it
    // and a scripted one that plays the board, with a fault of its own:
    server_refuses,     // it refuses the option
    server_unanswered,  // it takes the option and never answers a setting
    server_hangs_up,    // it hangs up mid-file
    server_stops_binary,     // it withdraws binary transmission mid-file
    server_hangs_up_opening, // it hangs up as the settings come, at the opening
};

// The fault table: each fault once, in the order the runs take them.
struct FaultInfo {
    Fault fault;
    const char* name;
    bool basic_too;  // also drawn for a BASIC program, not only a HEX file
};
// The faults whose Ctrl-C ends a wait that something else holds up.
bool is_held_wait(Fault fault);
// The faults whose line is a terminal server's.
bool is_server_fault(Fault fault);
const std::vector<FaultInfo>& fault_table();

const char* fault_name(Fault fault);
// Every fault of the table, in its order.
std::vector<Fault> all_faults();

struct TrialPlan {
    uint64_t seed = 0;
    Fault fault = Fault::none;
    bool ascii = false;  // a BASIC program through kivro-short -a, else Intel HEX
    int port = 1;        // 1 or 2, as -c=n and the matching KIVRO_COMn
    int units = 4;       // records or lines in the file
    int stop_after = -1; // records or lines before the board goes quiet
    int chatter = 0;     // bytes
    int slow_ms = 0;
    int act_after_ms = 0;  // when the signal or the kill lands, after the
                           // banner (after the output is held, if it is;
                           // after the program has its signals caught, if
                           // its output cannot be seen)
    int signal = 0;
    int board_baud = 9600;  // the rate the board paces its bytes at
    int hold_output_ms = 0; // how long the program's output is held up
    bool follow_up = false; // another run on the same line afterwards
    int server_after = 0;   // data bytes before the server's fault mid-run
};

// The plan for one run with `fault`, the rest of it drawn from `seed`.
TrialPlan draw_plan(uint64_t seed, Fault fault);

// How long the transfer itself should take, roughly.
int expected_transfer_ms(const TrialPlan& plan);

// What the board is sent in the run's escapes fault, and how a terminal
// must show it.
extern const char kEscapes[];
extern const char kEscapesShown[];

struct Expectation {
    int status = 0;
    int signal = 0;  // the signal that ends it instead (SIGKILL cannot be caught)
    // Board bytes echoed during the transfer at least and fewer than; 0:
    // not counted.
    int echoed_at_least = 0;
    int echoed_fewer_than = 0;
    // The run may also end as a complete download (status 0 after
    // "Download Completed..."): a signal or a kill that lands at the end.
    bool may_complete = false;
    // The output is lost part way (the terminal closed): status 0 needs no
    // "Download Completed..." then.
    bool output_lost = false;
    // The run may also end as a line that could not be had (status 1 after
    // its one line): a fault that lands while the line is being opened.
    bool may_not_open = false;
    bool no_output = false;  // nothing may reach the terminal
    std::string text;        // must be in the program's output
    std::string absent;      // must not be
    // What the program says of its line, after "kivro: COMn is LINE: ": its
    // one line of it.
    std::string line_says;
    // How soon after the signal (or the server's fault) the program must
    // have ended; 0: no bound. The soak's table shows the slowest end.
    int ends_within_ms = 0;
    // The run after it (follow_up): its status and what it must say.
    int next_status = -1;  // -1: 0 or 255, the line had
    std::string next_text;
};

Expectation expectation_for(const TrialPlan& plan);

}  // namespace soak

#endif
