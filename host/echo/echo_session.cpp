/*
 * Reads an echo as a stream of bytes from a capture, a pipe, standard input or a serial line, and
 * turns it into a log, a page, a summary and an exit status. runFromEcho checks the options and
 * opens the source and both outputs first, so bad input ends the run before a byte is read. A poll
 * loop then feeds an EchoReader, whose listener passes each report to EchoLog. The reader's
 * SessionRecord is the shared state: the log, the progress row, the page and the summary take
 * their figures from it. The listener must be set before the first feed, and finish() must come
 * before the totals are used.
 */
#include "host/echo/echo_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/com_program.h"
#include "host/echo/echo_reader.h"
#include "host/exit_status.h"
#include "host/input/number_text.h"
#include "host/input/profile.h"
#include "host/output/output_errors.h"
#include "host/output/text_format.h"
#include "host/session/report_page.h"
#include "host/session/run_summary.h"
#include "host/session/session_watch.h"
#include "state/board_layouts.h"
#include "vpc/presets.h"

namespace host {

namespace {

// Set by the handler and looked at once per turn of the read loop. It holds the signal's number, 0
// while none has come, and is a volatile sig_atomic_t because a handler may portably write little
// else.
volatile sig_atomic_t echoStopSignal = 0;

void onEchoStopSignal(int signalNumber) {
    echoStopSignal = signalNumber;
}

// termios takes its own codes for the speeds, not the plain numbers. 9600 has no case of its own:
// it comes out of the default, as does a rate that is not listed.
speed_t speedOf(int baud) {
    switch (baud) {
        case 110:
            return B110;
        case 150:
            return B150;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B9600;
    }
}

// Where the echo comes from, opened for reading.
struct Source {
    int fd = -1;
    // Set only for a descriptor openSource opened itself, so the destructor leaves standard input
    // open.
    bool owned = false;
    bool live = false;  // a line, a pipe or standard input: read as it comes
    bool line = false;  // a serial line or pseudo-terminal
    // name goes into messages and the record; what describes the kind of source, in parentheses
    // after the name.
    std::string name, what;
    ~Source() {
        if (owned && fd >= 0)
            close(fd);
    }
};

// A serial line is read with 8 data bits and no parity, which takes a
// 7-bit line (DOS MODE's default, even parity) as well: the reader drops bit 7.
bool openSource(const HostOptions& options, Source& source, std::string& error) {
    // The caller must have set echoPath, as it is read here without a test.
    const std::string& path = *options.echoPath;
    // Standard input counts as live even when it is redirected from a file, so the idle limit
    // applies to it. Its terminal settings are left as they are.
    if (path == "-") {
        source.fd = STDIN_FILENO;
        source.name = "standard input";
        source.what = "standard input";
        source.live = true;
        return true;
    }
    source.name = path;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = shownText("--from-echo " + path + ": cannot open: " + std::strerror(errno));
        return false;
    }
    // A directory can be opened for reading and would only fail at the first read, so it is turned
    // away here with a plainer message.
    if (S_ISDIR(st.st_mode)) {
        error = shownText("--from-echo " + path + ": is a directory, not a capture or a serial device");
        return false;
    }
    // O_NONBLOCK keeps open() from waiting for a carrier on a serial device or for a writer on a
    // named pipe. O_NOCTTY keeps a terminal from becoming this process's controlling terminal.
    source.fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (source.fd < 0) {
        error = shownText("--from-echo " + path + ": cannot open: " + std::strerror(errno));
        return false;
    }
    // Set before the line is configured, so that the error returns below still close the
    // descriptor through the destructor.
    source.owned = true;
    if (isatty(source.fd)) {
        termios line{};
        if (tcgetattr(source.fd, &line) != 0) {
            error =
                shownText("--from-echo " + path + ": cannot read the line settings: " + std::strerror(errno));
            return false;
        }
        // Raw mode stops the terminal driver from editing lines, translating carriage returns or
        // echoing bytes back to the sender.
        cfmakeraw(&line);
        // CSIZE masks the whole character-size field, so it has to be cleared before CS8 is put
        // in. Hardware flow control goes off too, and CLOCAL below has the modem control lines
        // ignored.
        line.c_cflag &= ~tcflag_t(PARENB | CSTOPB | CSIZE | CRTSCTS);
        line.c_cflag |= CS8 | CREAD | CLOCAL;
        // cfmakeraw clears IXON but not the other two. With all three off, the bytes 11h and 13h
        // arrive as data and none are sent to hold the other end.
        line.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        // With both at 0 a read returns at once with what has arrived; the waiting is left to
        // poll() in runFromEcho.
        line.c_cc[VMIN] = 0;
        line.c_cc[VTIME] = 0;
        cfsetispeed(&line, speedOf(options.baud));
        cfsetospeed(&line, speedOf(options.baud));
        if (tcsetattr(source.fd, TCSANOW, &line) != 0) {
            error = shownText("--from-echo " + path + ": cannot set the line to " +
                              std::to_string(options.baud) + " baud: " + std::strerror(errno));
            return false;
        }
        source.live = source.line = true;
        source.what = formatted("a serial line at %d baud, 8 data bits, no parity (7-bit lines read too)",
                                options.baud);
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) {
        // live turns on the idle limit and the progress row. A regular file needs neither, since
        // poll() reports it ready at once and its end is a read of 0 bytes.
        source.live = true;
        source.what = "a pipe or device, read as it comes";
    } else {
        source.what = "a capture file";
    }
    return true;
}

// Owns one output file. file stays null when its option was not given, and that null is how
// EchoLog and runFromEcho know to write nothing.
struct Output {
    std::FILE* file = nullptr;
    ~Output() {
        if (file)
            std::fclose(file);
    }
    bool open(const std::string& path, const char* option, const char* mode, std::string& error) {
        file = std::fopen(path.c_str(), mode);
        if (!file) {
            error = shownText(std::string(option) + " " + path +
                              ": cannot open for writing: " + std::strerror(errno));
            return false;
        }
        return true;
    }
};

// The log as the echo comes: each distinct failure's first reports in full,
// then a line at its 10th, 100th... report; every damaged report's text.
class EchoLog {
public:
    // Owns neither the file nor the error record, so both must outlive it. name is the key under
    // which errors keeps this output's failures.
    EchoLog(std::FILE* file, OutputErrors& errors, const std::string& name)
        : file_(file), errors_(errors), name_(name) {}
    void line(const std::string& text) {
        // After the first failed write the log falls silent, while the read itself goes on.
        if (!file_ || errors_.hasFailed(name_))
            return;
        const bool ok = std::fprintf(file_, "%s\n", text.c_str()) >= 0;
        errors_.wrote(file_, name_, ok);
    }
    void stamped(double wall, const std::string& text) { line("[" + clockText(wall) + " wall] " + text); }
    // kept is the record's own entry for the failure, or null when the record did not keep it. nth
    // counts the reports of that one failure, number all failure reports, and damaged all damaged
    // ones so far.
    void report(const EchoReport& r, const SessionFailure* kept, long long nth, long long number, double wall,
                long long damaged) {
        constexpr long long kFullReports = SessionWatch::kFullReports;
        if (r.read == EchoReport::Read::message) {
            stamped(wall, "the program said \"" + r.message + "\" (not a memory failure)");
            return;
        }
        if (r.read == EchoReport::Read::damaged) {
            // Past the kept ones a damaged report leaves a trace only when the total is a power of
            // ten, so a noisy line cannot fill the log.
            if (damaged > (long long)SessionRecord::Echo::kKeptDamaged) {
                if (powerOfTen(damaged))
                    stamped(wall, formatted("%lld damaged reports so far; the log has the first %zu in full",
                                            damaged, SessionRecord::Echo::kKeptDamaged));
                return;
            }
            stamped(wall, "a damaged report, not read (" + r.problem + "), as the echo gave it:");
            for (const std::string& text : r.failure.reportLines)
                line("    " + text);
            return;
        }
        // Past the record's kept failures, the log tells them apart itself.
        if (!kept) {
            // The newline after each line keeps the borders in the signature: the lines "ab", "c"
            // and the lines "a", "bc" would otherwise join to the same text.
            std::string signature;
            for (const std::string& text : r.failure.reportLines)
                signature += text + '\n';
            auto at = signatures_.find(signature);
            // A new signature is taken in only while there is room, but one already in the map
            // goes on counting after it is full.
            if (at == signatures_.end() && signatures_.size() < SessionWatch::kLogSignatures)
                at = signatures_.emplace(signature, 0).first;
            // A new entry starts at 0, so its first report gives 1. An nth of 0 therefore means a
            // failure the map has no room for.
            nth = at == signatures_.end() ? 0 : ++at->second;
            if (nth == 0) {
                if (powerOfTen(++unsigned_))
                    stamped(wall,
                            formatted("%lld reports of failures past the first %zu distinct ones, which "
                                      "the log tells apart",
                                      unsigned_, SessionWatch::kLogSignatures));
                return;
            }
        }
        // The first report of a failure has the failure's own number and gets no remark. If
        // failure 3 comes again as report 7, the line reads "failure 7 (the same as failure 3)".
        const std::string again =
            kept && kept->number != number ? formatted(" (the same as failure %d)", kept->number) : "";
        if (nth >= 1 && nth <= kFullReports) {
            stamped(wall, formatted("failure %lld%s, as the echo gave it:", number, again.c_str()));
            for (const std::string& text : r.failure.reportLines)
                line("    " + text);
        } else if (nth > kFullReports && powerOfTen(nth)) {
            stamped(wall,
                    kept ? formatted("failure %d: its %lldth report; the log has its first %lld in full",
                                     kept->number, nth, kFullReports)
                         : formatted("report %lld: the %lldth of its failure; the log has its first %lld "
                                     "in full",
                                     number, nth, kFullReports));
        }
    }

    // Distinct failures of the log: the record keeps only its first ones.
    size_t distinct(const SessionRecord& record) const { return record.failures.size() + signatures_.size(); }

private:
    std::FILE* file_;
    OutputErrors& errors_;
    std::string name_;
    // Report text to number of reports, for failures the record did not keep; distinct() adds its
    // size to the record's.
    std::unordered_map<std::string, long long> signatures_;
    // Counts reports, not distinct failures, once the map is full.
    long long unsigned_ = 0;
};

// The machine the page draws when no profile describes the real PC: the
// bus of the echo's tables, 640 KB of base memory, and expanded and
// extended memory as far as the reports reach.
vpc::MachineConfig machineOfEcho(const SessionRecord& record) {
    vpc::MachineConfig config;
    config.name = "a real PC";
    // Any width but 8 gives the 80286, also when the echo has shown no bit table.
    config.cpu = record.echo.busWidth == 8 ? vpc::Cpu::i8088 : vpc::Cpu::i80286;
    config.biosK = 640;
    long long emsEnd = 0, extendedEnd = 0;
    for (const SessionFailure& f : record.failures) {
        // The end is that of the failing word or of its bank, whichever is higher; a negative
        // bankStart means the bank is not known.
        const long long end = std::max(f.linear + 2, f.bankStart >= 0 ? f.bankStart + f.bankBytes : 0);
        if (f.memory == "expanded")
            emsEnd = std::max(emsEnd, end);
        if (f.memory == "extended")
            extendedEnd = std::max(extendedEnd, end);
    }
    // Rounds up to whole 16 KB pages: an end at 20000 gives 36383 / 16384 = 2 pages. The cap of
    // 2048 pages is 32 MB.
    config.emsPages = uint16_t(std::min<long long>((emsEnd + 16383) / 16384, 2048));
    if (extendedEnd > 0x100000) {
        // Rounds up to whole megabytes above the 1 MB line: an end at 180000h gives 1 MB, so 1024
        // KB. Without the cap, 64 MB would be 65536 KB and wrap to 0 in 16 bits.
        const long long mb = (extendedEnd - 0x100000 + 0xFFFFF) / 0x100000;
        config.extendedK = uint16_t(std::min<long long>(mb * 1024, 64512));
    }
    return config;
}

std::string countText(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int boardChoiceOfCode(const std::string& code) {
    std::string upper;
    for (char c : code)
        upper += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (int c = 0; c < kBoardChoiceCount; ++c) {
        // The match is exact after upper-casing, so the table's words must be in capitals.
        // Returning the index plus one leaves 0 free for no match.
        const std::string word = kBoardChoices[c].word;
        if (upper == word || upper == "B" + word)
            return c + 1;
    }
    return 0;
}

int runFromEcho(const HostOptions& options, const std::vector<std::string>& arguments) {
    std::string error;
    int board = 0;
    if (options.boardCode) {
        board = boardChoiceOfCode(*options.boardCode);
        if (board == 0)
            return badInput(shownText("--board " + *options.boardCode +
                                      ": no such board; memsift --list-boards lists the codes (XT640, AT1, "
                                      "SIMM30:1M, ...)"));
    }
    vpc::MachineConfig given;
    // --set alone is enough to count as a described machine, even without a machine name.
    const bool machineGiven = options.machineGiven || !options.sets.empty();
    if (machineGiven) {
        std::string machine = options.machine;
        // A preset wins over a profile of the same name. A name that is neither goes on unchanged
        // to buildMachine.
        if (!vpc::findPreset(machine)) {
            if (const std::string named = findNamedProfile(machine); !named.empty())
                machine = named;
        }
        if (!buildMachine(machine, options.sets, given, error))
            return badInput(error);
    }
    Source source;
    if (!openSource(options, source, error))
        return badInput(error);
    Output logOut, reportOut;
    // The log is appended to, so earlier sessions stay; the page below is written anew. Both open
    // now, so a bad path shows before what may be hours of reading.
    if (options.logPath && !logOut.open(*options.logPath, "--log", "a", error))
        return badInput(error);
    if (options.reportPath && !reportOut.open(*options.reportPath, "--report", "w", error))
        return badInput(error);

    OutputErrors errors(true);
    const std::string logName = options.logPath ? outputName("--log", *options.logPath) : "";
    EchoLog log(logOut.file, errors, logName);
    // A described machine fixes the bus, 8 bits for an 8088 and 16 for anything else; 0 tells the
    // reader none was given.
    EchoReader reader(board, machineGiven ? (given.cpu == vpc::Cpu::i8088 ? 8 : 16) : 0);
    // A reference into the reader, not a copy: the counts read through it below change as the
    // reader is fed.
    SessionRecord& record = reader.record();
    record.startTime = localTimeText();
    record.commandLine = commandLineText(arguments);
    record.echo.source = source.name;
    record.machineName = machineGiven ? given.name : "a real PC";
    record.machineDescription =
        "read from its echo in " + source.name + " (" + source.what + ")" +
        (machineGiven && !given.description.empty() ? "; described as " + given.description : "");
    log.line("memsift session, started " + record.startTime);
    log.line("echo: " + source.name + " (" + source.what +
             "): what MEMSIFT sent to a printer or serial port");
    log.line("options: " + record.commandLine);

    // A steady clock, so that setting the system time during a long read does not upset the idle
    // limit or the stamps.
    const auto start = std::chrono::steady_clock::now();
    auto wallSeconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Captures locals by reference and reads the record's counts at the time of each call, so the
    // reader must not call it after this function has returned.
    reader.setListener([&](const EchoReport& r, const SessionFailure* kept, long long nth) {
        log.report(r, kept, nth, record.failureReports, wallSeconds(), record.echo.damagedReports);
    });

    // sa_flags stays 0, without SA_RESTART, so a signal during poll() or read() ends the call with
    // EINTR and the loop soon sees the flag.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onEchoStopSignal;
    struct sigaction previous[3];
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        sigaction(signals[i], &action, &previous[i]);
    echoStopSignal = 0;

    const bool progress = source.live && !options.quiet && isatty(STDERR_FILENO);
    bool shown = false;
    // Starting lastData at 0 makes the idle limit run from the start of the read when no byte has
    // come yet.
    double lastData = 0, nextProgress = 0;
    std::string how = "the echo ended at the end of its file";
    char buffer[4096];
    for (;;) {
        if (echoStopSignal != 0) {
            record.stopSignal = echoStopSignal;
            how = "the read was stopped by a signal";
            break;
        }
        pollfd p{source.fd, POLLIN, 0};
        // The 250 ms limit bounds how long a silent line can hold up the stop flag, the idle limit
        // and the progress row.
        const int ready = poll(&p, 1, 250);
        const double now = wallSeconds();
        if (ready < 0 && errno != EINTR) {
            how = std::string("the echo could not be read: ") + std::strerror(errno);
            break;
        }
        // revents is not looked at: a hang-up or an error also makes poll() return, and the read
        // then tells which it was.
        if (ready > 0) {
            const ssize_t n = read(source.fd, buffer, sizeof buffer);
            if (n > 0) {
                reader.feed(buffer, size_t(n), now);
                lastData = now;
            } else if (n == 0) {
                if (source.line)
                    how = "the line closed";
                break;
            } else if (errno == EIO) {
                // A serial line or pseudo-terminal whose other end has gone.
                how = "the line closed";
                break;
            } else if (errno != EAGAIN && errno != EINTR) {
                // EAGAIN and EINTR are not errors here; the loop simply polls again.
                how = std::string("the echo could not be read: ") + std::strerror(errno);
                break;
            }
        }
        if (options.idleSeconds > 0 && source.live && now - lastData >= options.idleSeconds) {
            how = "the line was idle for " + clockText(options.idleSeconds);
            break;
        }
        if (progress && now >= nextProgress) {
            nextProgress = now + 0.25;
            const std::string row =
                "memsift: reading " + source.name + ": " +
                countText(record.failureReports, "failure report", "failure reports") +
                formatted(" (%zu distinct)", record.failures.size()) +
                (record.echo.damagedReports
                     ? ", " + countText(record.echo.damagedReports, "damaged", "damaged")
                     : std::string()) +
                ", last data " +
                (record.echo.bytes ? clockText(now - lastData) + " ago" : std::string("none yet")) +
                "; Ctrl+C ends";
            // The cut to 79 characters keeps the row from wrapping on an 80-column terminal, where
            // the carriage return could not get back to its start. ESC [K wipes what a longer row
            // left behind.
            std::fprintf(stderr, "\r%s\x1b[K", row.substr(0, 79).c_str());
            std::fflush(stderr);
            shown = true;
        }
    }
    if (shown)
        std::fputs("\r\x1b[K", stderr);
    // The old handlers return before the page is written, so a signal from here on acts as it did
    // before the run.
    for (int i = 0; i < 3; ++i)
        sigaction(signals[i], &previous[i], nullptr);
    reader.finish(wallSeconds());
    record.ended = true;
    record.endText = how;
    record.wallSeconds = wallSeconds();
    record.endTime = localTimeText();

    const SessionRecord::Echo& echo = record.echo;
    std::string endLine = "ended: " + how;
    if (record.stopSignal != 0)
        endLine += formatted(" (signal %d)", record.stopSignal);
    log.stamped(record.wallSeconds, endLine);
    for (const std::string& note : echo.notes)
        log.line("note: " + note);
    // distinct() also counts failures past the record's kept ones, so this figure can be higher
    // than the one in the progress row.
    log.line("summary: " + countText(record.failureReports, "failure report", "failure reports") +
             formatted(" (%zu distinct)", log.distinct(record)) + ", " +
             countText(echo.damagedReports, "damaged report", "damaged reports") + ", " +
             countText(echo.linesOutside, "line", "lines") + " outside any report; " +
             countText(echo.bytes, "byte", "bytes") + " in " + clockText(record.wallSeconds) +
             " wall time; what was tested, and when, an echo does not tell");

    if (reportOut.file) {
        // Built only now, because machineOfEcho needs all the failures to find how far the memory
        // reaches.
        const std::string page = reportPage(record, machineGiven ? given : machineOfEcho(record));
        errors.wrote(reportOut.file, outputName("--report", *options.reportPath),
                     std::fwrite(page.data(), 1, page.size(), reportOut.file) == page.size());
    }
    if (!options.quiet)
        std::fprintf(
            stderr, "%s\n",
            runSummary(record, options.logPath.value_or(""), options.reportPath.value_or("")).c_str());
    // A failed output outranks the failures found: the status is then kStatusOutputError even when
    // the echo held failure reports.
    if (errors.any())
        return kStatusOutputError;
    return runFoundFailures(record) ? kStatusFailures : kStatusOk;
}

}  // namespace host
