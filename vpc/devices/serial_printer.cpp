#include "vpc/devices/serial_printer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace vpc {

namespace {

// The firmware's own work around the port access: register set-up, the
// status loop's first pass, IRET. Roughly the same on every processor.
constexpr uint64_t kServiceCycles = 250;

// A device that cannot take the byte right now gets this long (wall clock)
// before it counts as not answering; long enough for a slow reader.
constexpr int kDeviceWaitMs = 1000;

bool isSerial(int index) {
    return index == 0 || index == 1;
}

// One byte to the host, without letting a closed pipe kill the process.
// Returns 0 or the errno of the failure.
int writeByte(int fd, uint8_t byte) {
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    int result = 0;
    for (;;) {
        ssize_t n = ::write(fd, &byte, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            int ready = ::poll(&p, 1, kDeviceWaitMs);
            if (ready > 0 && (p.revents & POLLOUT))
                continue;
            result = EAGAIN;
            break;
        }
        result = n < 0 ? errno : EIO;
        break;
    }
    if (result == EPIPE) {
        // Take the pending SIGPIPE so it does not fire once unblocked.
        timespec zero{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

}  // namespace

const char* echoPortName(int index) {
    static const char* const names[4] = {"COM1", "COM2", "LPT1", "LPT2"};
    return index >= 0 && index < 4 ? names[index] : "?";
}

SerialPrinterPorts::SerialPrinterPorts(Bus& bus, double clockMHz)
    : bus_(bus), cyclesPerSecond_(clockMHz * 1e6) {}

SerialPrinterPorts::~SerialPrinterPorts() {
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

bool SerialPrinterPorts::attach(int index, const std::string& path, std::string& error) {
    if (index < 0 || index > 3) {
        error = "no such port (index " + std::to_string(index) + ")";
        return false;
    }
    if (path.empty()) {
        error = std::string(echoPortName(index)) + ": empty path";
        return false;
    }
    // Non-blocking so that a FIFO without a reader or a modem line without
    // carrier is refused at once instead of hanging the start.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::string(echoPortName(index)) + ": cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (fds_[index] >= 0)
        ::close(fds_[index]);
    fds_[index] = fd;
    failing_[index] = false;
    return true;
}

bool SerialPrinterPorts::attached(int index) const {
    return index >= 0 && index < 4 && fds_[index] >= 0;
}

uint8_t SerialPrinterPorts::serialSend(uint8_t unit, uint8_t character) {
    // Units other than 0 and 1 have no port in the data area: time-out.
    int index = unit < 2 ? unit : -1;
    return send(index, character);
}

uint8_t SerialPrinterPorts::printerSend(uint8_t unit, uint8_t character) {
    int index = unit < 2 ? 2 + unit : -2;
    return send(index, character);
}

uint8_t SerialPrinterPorts::send(int index, uint8_t character) {
    bool serial = index == -1 || isSerial(index);
    uint8_t timeOut = serial ? kSerialTimeOut : kPrinterTimeOut;
    auto waitSeconds = [&](double seconds) {
        bus_.chargeCycles(kServiceCycles + static_cast<uint64_t>(seconds * cyclesPerSecond_));
    };
    // The clock may take a charge only at its next reading: the wait ends a
    // time-out after it began either way.
    const double began = bus_.virtualSeconds();
    auto noteTimeOut = [&](int port) {
        lastTimeOutPort_ = port;
        lastTimeOutEnd_ = std::max(bus_.virtualSeconds(), began + kTimeOutSeconds);
    };
    if (index < 0 || fds_[index] < 0) {
        if (index >= 0 && !unattachedTraced_[index]) {
            unattachedTraced_[index] = true;
            bus_.trace(TraceEvent{
                bus_.ticks(),
                "port-error",
                {{"port", std::string(echoPortName(index))}, {"error", std::string("nothing attached")}}});
        }
        waitSeconds(kTimeOutSeconds);
        if (index >= 0)
            noteTimeOut(index);
        return timeOut;
    }
    int err = writeByte(fds_[index], character);
    if (err != 0) {
        if (!failing_[index]) {
            failing_[index] = true;
            bus_.trace(TraceEvent{
                bus_.ticks(),
                "port-error",
                {{"port", std::string(echoPortName(index))}, {"error", std::string(std::strerror(err))}}});
        }
        waitSeconds(kTimeOutSeconds);
        noteTimeOut(index);
        // A printer that cannot take the byte stays busy until the firmware
        // gives up; one whose file or device fails reports its error, as a
        // printer out of paper does. A line that cannot send times out.
        if (!serial)
            return err == EAGAIN ? kPrinterBusy : kPrinterError;
        return timeOut;
    }
    failing_[index] = false;
    waitSeconds(serial ? kSerialByteSeconds : kPrinterByteSeconds);
    bus_.trace(TraceEvent{
        bus_.ticks(), "echo", {{"port", std::string(echoPortName(index))}, {"byte", int64_t{character}}}});
    return serial ? kSerialSent : kPrinterSent;
}

}  // namespace vpc
