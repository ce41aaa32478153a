/*
 * Reads the kivro-board command line into an Options and checks it. parse_options lets getopt_long
 * walk the arguments and hands each option's id and value to Parser::take, which stores it or
 * leaves a message in the shared error string. Rules that involve more than one option wait until
 * the walk is over, so the order of the options does not matter to them. The small parsers check
 * the text strictly, since strtoull alone would let signs, blanks and trailing characters through.
 */
#include "board/tool/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "board/tool/answer_shape.h"
#include "board/tool/line_settings.h"
#include "platform/host/base/host_port.h"

namespace board_tool {

namespace {

// The ids start at 256, above any character code, so none can be mistaken for the '?' that
// getopt_long returns on an error.
enum OptionId {
    kPty = 256, kLink, kListen, kDevice, kLoader, kBasic, kBaud, kFrame, kAnswerDelay,
    kSilent, kStopAfterLines, kStopAfterRecords, kNoPrompt, kAnswer, kChatter, kChatterText, kSlow, kLineLatency,
    kHexOut, kBinOut, kProgramOut, kLog, kReadyFile, kOnce, kHelp,
};

// The null flag in each row makes getopt_long return the id itself. The row of nulls must stay
// last: both getopt_long and the loop in option_error stop there. A new option needs an id, a row
// here, a case in Parser::take and a line in the usage text.
const struct option kLongOptions[] = {
    {"pty", no_argument, nullptr, kPty},
    {"link", required_argument, nullptr, kLink},
    {"listen", required_argument, nullptr, kListen},
    {"device", required_argument, nullptr, kDevice},
    {"loader", no_argument, nullptr, kLoader},
    {"basic", no_argument, nullptr, kBasic},
    {"baud", required_argument, nullptr, kBaud},
    {"frame", required_argument, nullptr, kFrame},
    {"answer-delay", required_argument, nullptr, kAnswerDelay},
    {"silent", no_argument, nullptr, kSilent},
    {"stop-after-lines", required_argument, nullptr, kStopAfterLines},
    {"stop-after-records", required_argument, nullptr, kStopAfterRecords},
    {"no-prompt", no_argument, nullptr, kNoPrompt},
    {"answer", required_argument, nullptr, kAnswer},
    {"chatter", required_argument, nullptr, kChatter},
    {"chatter-text", required_argument, nullptr, kChatterText},
    {"slow", required_argument, nullptr, kSlow},
    {"line-latency", required_argument, nullptr, kLineLatency},
    {"hex-out", required_argument, nullptr, kHexOut},
    {"bin-out", required_argument, nullptr, kBinOut},
    {"program-out", required_argument, nullptr, kProgramOut},
    {"log", required_argument, nullptr, kLog},
    {"ready-file", required_argument, nullptr, kReadyFile},
    {"once", no_argument, nullptr, kOnce},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// Written by hand, so defaults and limits quoted here must be changed along with the code: 9600
// and 8N1 come from LineFormat, 200us from Config. Backslashes are doubled for the compiler; the
// user sees \r where the source has two.
const char kUsage[] =
    "Usage: kivro-board [OPTION]...\n"
    "Play the target board at the far end of a serial line: a loader that takes\n"
    "Intel HEX files (prompt '*') or a BASIC interpreter (prompt '>').\n"
    "\n"
    "The line (one of these; the default is --pty):\n"
    "      --pty                 make a new pseudo-terminal; its slave's path is\n"
    "                            the first line on standard output\n"
    "      --link PATH           with --pty: a symbolic link at PATH to the slave,\n"
    "                            removed at exit\n"
    "      --listen HOST:PORT    accept TCP connections, one at a time, and play\n"
    "                            the board on each (raw bytes, as a null-modem\n"
    "                            link); port 0 picks a free one; the address is\n"
    "                            the first line on standard output\n"
    "      --device PATH         use this serial device (raw, no flow control)\n"
    "\n"
    "The board:\n"
    "      --loader              the Intel HEX loader (the default)\n"
    "      --basic               the BASIC interpreter\n"
    "      --baud RATE           bit rate of the line (default 9600)\n"
    "      --frame FRAME         data bits, parity (N, O, E) and stop bits, as in\n"
    "                            8N1 (the default) or 7E2\n"
    "      --answer-delay TIME   from the end of a received byte to the start of\n"
    "                            the answer (default 200us)\n"
    "      --answer TEXT         say TEXT to a carriage return on its own, before\n"
    "                            the prompt, in place of CR LF: \\r \\n \\t \\\\ \\{ and\n"
    "                            \\xHH are bytes, {TIME} a pause there, as in\n"
    "                            '\\r\\n\\r\\n{6ms}\\r\\n\\r\\n'\n"
    "\n"
    "Faults, for tests:\n"
    "      --silent              never send anything\n"
    "      --stop-after-lines N  go silent after N carriage returns\n"
    "      --stop-after-records N\n"
    "                            go silent after N Intel HEX records\n"
    "      --no-prompt           answer, but never with the prompt\n"
    "      --chatter N           send N bytes of letters when a load begins or the\n"
    "                            first BASIC line starts\n"
    "      --chatter-text TEXT   send TEXT then instead, whatever its bytes\n"
    "      --slow TIME           add TIME to every answer's delay\n"
    "      --line-latency TIME   deliver the output as a USB-serial adapter does:\n"
    "                            each byte held until TIME has passed since the\n"
    "                            first byte held, or until 62 bytes are held, then\n"
    "                            all of them at once\n"
    "  A silent board still takes in what it is sent; the reports show it.\n"
    "\n"
    "Reports, written when a client leaves and at exit:\n"
    "      --hex-out FILE        the loaded memory as canonical Intel HEX\n"
    "      --bin-out FILE        the loaded memory as binary, from the lowest to the\n"
    "                            highest address written (holes as FF); the range\n"
    "                            is printed on standard output\n"
    "      --program-out FILE    the stored BASIC program\n"
    "      --log FILE            every byte received, with its arrival time\n"
    "\n"
    "Running:\n"
    "      --ready-file PATH     write the line's address to PATH once it is ready\n"
    "      --once                exit when the first client leaves the line\n"
    "      --help                show this help and exit\n"
    "\n"
    "TIME is a number with a unit: ns, us, ms or s (a bare number is in us).\n"
    "Without --once the board stays up across clients until SIGINT or SIGTERM.\n"
    "\n"
    "Exit status:\n"
    "  0  ended by a signal, or the client left with --once\n"
    "  1  a runtime failure (the line could not be set up or was lost, a report\n"
    "     could not be written)\n"
    "  2  a bad command line\n";

// A whole decimal number from 0 to `limit`; `value` is left alone on failure. The first character
// must be a digit because strtoull would skip blanks and accept a sign, turning "-1" into a huge
// number. It reports overflow through errno alone, which is therefore cleared first. Text such as
// "12x" fails because `end` stops at the x.
bool parse_count(const char* text, uint64_t limit, uint64_t& value) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > limit) return false;
    value = v;
    return true;
}

// Exactly three characters, with nothing stored until all of them have passed. For example, "7e2"
// gives 7 data bits, 1 parity bit, 2 stop bits and parity_odd false.
bool parse_frame(const std::string& text, board::LineFormat& frame, bool& parity_odd) {
    if (text.size() != 3) return false;
    // Clearing bit 0x20 makes an ASCII letter upper case, so 'e' (0x65) becomes 'E' (0x45).
    char data = text[0], parity = static_cast<char>(text[1] & ~0x20), stop = text[2];
    if (data < '5' || data > '8' || (stop != '1' && stop != '2')) return false;
    if (parity != 'N' && parity != 'O' && parity != 'E') return false;
    frame.data_bits = static_cast<uint8_t>(data - '0');
    frame.parity_bits = parity == 'N' ? 0 : 1;
    frame.stop_bits = static_cast<uint8_t>(stop - '0');
    parity_odd = parity == 'O';
    return true;
}

// Port 0 is accepted here and asks for any free port. The options change only when the whole
// address has parsed.
bool parse_listen_address(const std::string& text, Options& options, std::string& problem) {
    host::HostPort where;
    if (!host::parse_host_port(text, host::PortZero::any_free_port, where, problem)) return false;
    options.listen_host = where.host;
    options.listen_port = where.port;
    return true;
}

// What has to last from one option to the next during a single parse_options call. Both references
// belong to the caller, so results and messages land there directly.
struct Parser {
    Options& options;
    std::string& error;
    int lines_chosen = 0;

    // Returns false in every case so that a parser call can be followed by `|| bad(...)`: the
    // message is built only when the parser failed.
    bool bad(const std::string& what, const char* value) {
        error = what + " '" + value + "'";
        return false;
    }

    // `arg` is null for options declared with no_argument, so only cases whose row says
    // required_argument may read it. A repeated setting replaces the earlier one: --loader --basic
    // ends up as BASIC. The line options are also counted, because `line` alone would remember
    // just the last.
    bool take(int id, const char* arg) {
        board::Faults& faults = options.board.faults;
        uint64_t n;
        switch (id) {
        case kPty: options.line = LineKind::pty; ++lines_chosen; return true;
        case kLink: options.link = arg; return true;
        case kListen: {
            options.line = LineKind::listen;
            ++lines_chosen;
            std::string problem;
            return parse_listen_address(arg, options, problem) || bad("--listen: " + problem + ":", arg);
        }
        case kDevice: options.line = LineKind::device; options.device = arg; ++lines_chosen; return true;
        case kLoader: options.board.personality = board::Personality::loader; return true;
        case kBasic: options.board.personality = board::Personality::basic; return true;
        case kBaud:
            // The limit is tested first, so the cast to 32 bits cannot cut the number. The rate
            // must be one the tty layer knows, whichever kind of line is chosen.
            if (!parse_count(arg, 4000000, n) || !is_standard_rate(static_cast<uint32_t>(n)))
                return bad("unsupported baud rate", arg);
            options.board.frame.baud = static_cast<uint32_t>(n);
            return true;
        case kFrame: return parse_frame(arg, options.board.frame, options.parity_odd) || bad("--frame wants e.g. 8N1, not", arg);
        case kAnswerDelay: return parse_time(arg, options.board.answer_delay_ns) || bad("bad time", arg);
        case kSilent: faults.silent = true; return true;
        case kStopAfterLines:
            // The limit makes the cast to int fit. Since a sign is refused, the negative "never"
            // can come only from the default, while 0 is a valid count.
            if (!parse_count(arg, INT32_MAX, n)) return bad("bad count", arg);
            faults.stop_after_lines = static_cast<int>(n);
            return true;
        case kStopAfterRecords:
            if (!parse_count(arg, INT32_MAX, n)) return bad("bad count", arg);
            faults.stop_after_records = static_cast<int>(n);
            return true;
        case kNoPrompt: faults.no_prompt = true; return true;
        case kAnswer: {
            std::string problem;
            // The pieces go straight into the options, so after a failure they hold whatever was
            // read before the fault; parse_options then returns false.
            return parse_answer_shape(arg, options.board.answer, problem) || bad("--answer: " + problem + ":", arg);
        }
        case kChatter:
            if (!parse_count(arg, 1000000, n)) return bad("bad count (at most 1000000)", arg);
            faults.chatter_bytes = static_cast<uint32_t>(n);
            return true;
        case kChatterText: faults.chatter_text = arg; return true;
        case kSlow: return parse_time(arg, faults.slow_answer_ns) || bad("bad time", arg);
        case kLineLatency: return parse_time(arg, options.line_latency_ns) || bad("bad time", arg);
        case kHexOut: options.hex_out = arg; return true;
        case kBinOut: options.bin_out = arg; return true;
        case kProgramOut: options.program_out = arg; return true;
        case kLog: options.log = arg; return true;
        case kReadyFile: options.ready_file = arg; return true;
        case kOnce: options.once = true; return true;
        // Only noted here: the walk goes on, and a bad option after --help is still an error.
        case kHelp: options.help = true; return true;
        default: return false;
        }
    }
};

// getopt_long leaves the option it choked on in optopt: one of ours when its
// value was missing or unwanted, anything else when it is unknown.
std::string option_error(const char* arg) {
    // With --baud as the last argument, optopt holds kBaud and the message says that '--baud'
    // needs a value. An unknown short option such as -x leaves its character code, which is below
    // 256 and matches no row.
    for (const struct option* o = kLongOptions; o->name != nullptr; ++o) {
        if (o->val != optopt) continue;
        std::string name = std::string("--") + o->name;
        return o->has_arg == required_argument ? "option '" + name + "' needs a value"
                                               : "option '" + name + "' takes no value";
    }
    return std::string("unknown option '") + arg + "'";
}

}  // namespace

const char* usage_text() { return kUsage; }

// A whole number with its unit directly behind it: "6ms" is 6 times 1000000, so 6000000 ns, and
// "250" is 250000 ns. Fractions and blanks fail, because everything after the digits is taken as
// the unit: "1.5ms" would have the unit ".5ms". `ns` changes only on success.
bool parse_time(const char* text, uint64_t& ns) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0) return false;
    std::string unit(end);
    uint64_t scale;
    if (unit == "ns") scale = 1;
    else if (unit == "us" || unit.empty()) scale = 1000;
    else if (unit == "ms") scale = 1000000;
    else if (unit == "s") scale = 1000000000;
    else return false;
    // Dividing the maximum instead of multiplying `v` keeps the test itself from overflowing. The
    // further division by 4 leaves room to add such times together: up to four of them fit in 64
    // bits. In seconds the highest value accepted is 4611686018.
    if (v > UINT64_MAX / scale / 4) return false;  // far beyond any sensible delay
    ns = v * scale;
    return true;
}

// False with a message in `error` at the first fault; options taken before it stay stored, so the
// caller should not use `options` then.
bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    Parser parser{options, error};
    // Keeps getopt_long from printing its own messages; the text in `error` takes their place.
    opterr = 0;
    // getopt keeps its position in a global, so it is put back to the first argument for each
    // call.
    optind = 1;
    for (;;) {
        int index = 0;
        // With an empty short option string every single-letter option comes back as '?'. So does
        // a missing value, as the string does not begin with a colon.
        int id = getopt_long(argc, argv, "", kLongOptions, &index);
        if (id == -1) break;
        if (id == '?') {
            error = option_error(argv[optind - 1]);
            return false;
        }
        if (!parser.take(id, optarg)) return false;
    }
    // Comes before the checks below, so --help works beside stray arguments or options that do not
    // go together.
    if (options.help) return true;
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return false;
    }
    // No line option at all is fine and leaves the default; the same one given twice counts as two
    // and is refused.
    if (parser.lines_chosen > 1) {
        error = "choose one line: --pty, --listen or --device";
        return false;
    }
    // Tested only now because --link may come before the option that picks the line.
    if (!options.link.empty() && options.line != LineKind::pty) {
        error = "--link goes with --pty";
        return false;
    }
    return true;
}

}  // namespace board_tool
