// The serial (COM1, COM2) and printer (LPT1, LPT2) ports behind the firmware
// services INT 14h AH=01h and INT 17h AH=00h, attached to host files or
// devices. Every byte is written to the host at once, so nothing is lost
// when the run crashes or the host is killed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vpc/common/bus.h"

namespace vpc {

// Index of a port as VirtualPc::attachPort numbers them.
enum class EchoPortId : uint8_t { com1 = 0, com2 = 1, lpt1 = 2, lpt2 = 3 };

// Status bytes the firmware answers with (AH).
inline constexpr uint8_t kSerialSent = 0x60;      // transmitter holding and shift registers empty
inline constexpr uint8_t kSerialTimeOut = 0x80;   // bit 7: time-out
inline constexpr uint8_t kPrinterSent = 0x90;     // not busy, selected
inline constexpr uint8_t kPrinterTimeOut = 0x01;  // time-out and nothing else: nobody answers
inline constexpr uint8_t kPrinterBusy = 0x11;     // selected, busy, time-out: stayed busy
// Time-out, I/O error and out of paper, selected: a printer that cannot print
// (the file behind it is full or its device failed).
inline constexpr uint8_t kPrinterError = 0x39;

class SerialPrinterPorts {
public:
    // clockMHz converts the firmware's waiting time into processor cycles.
    SerialPrinterPorts(Bus& bus, double clockMHz);
    ~SerialPrinterPorts();
    SerialPrinterPorts(const SerialPrinterPorts&) = delete;
    SerialPrinterPorts& operator=(const SerialPrinterPorts&) = delete;

    // index 0 COM1, 1 COM2, 2 LPT1, 3 LPT2. Opens the path for append
    // (created if missing; a serial device keeps its line settings).
    // Returns false with a one-line message when it cannot be opened.
    // Attaching again replaces the earlier attachment.
    bool attach(int index, const std::string& path, std::string& error);
    bool attached(int index) const;

    // INT 14h AH=01h AL=character DX=unit -> AH line status.
    uint8_t serialSend(uint8_t unit, uint8_t character);
    // INT 17h AH=00h AL=character DX=unit -> AH printer status.
    uint8_t printerSend(uint8_t unit, uint8_t character);

    // Virtual time the firmware spends, for the record and the tests.
    static constexpr double kSerialByteSeconds = 10.0 / 9600.0;  // one frame at 9600 baud
    static constexpr double kPrinterByteSeconds = 0.0002;        // strobe and acknowledge
    static constexpr double kTimeOutSeconds = 1.0;               // the firmware's wait loop

private:
    uint8_t send(int index, uint8_t character);

    Bus& bus_;

public:
    // The last time-out the firmware waited out (a port with nothing
    // attached, or one whose file fails): its port (0-3 COM1..LPT2) and the
    // machine time it ended at; false when there was none.
    bool lastTimeOut(int& port, double& endSeconds) const {
        port = lastTimeOutPort_;
        endSeconds = lastTimeOutEnd_;
        return lastTimeOutPort_ >= 0;
    }

private:
    int lastTimeOutPort_ = -1;
    double lastTimeOutEnd_ = 0;
    double cyclesPerSecond_;
    std::array<int, 4> fds_{-1, -1, -1, -1};
    std::array<bool, 4> failing_{};           // a write error was traced and not yet cleared by a good write
    std::array<bool, 4> unattachedTraced_{};  // the program wrote to it with nothing attached: traced once
};

// "COM1" ... "LPT2" for index 0..3.
const char* echoPortName(int index);

}  // namespace vpc
