// The AT's second 8259A interrupt controller at ports A0h and A1h (IRQ 8-15).
// On a PC or XT, A0h is the NMI mask register instead; on an AT a write
// there is a command to this controller, so it is classified and kept.
#pragma once

#include <cstdint>
#include <functional>

#include "vpc/devices/ports.h"

namespace vpc {

class SlavePic {
public:
    // What a byte written to A0h is, by the 8259A data sheet: bit 4 set is
    // ICW1 (start of initialisation); else bit 3 set is OCW3; else OCW2.
    enum class Command : uint8_t { icw1, ocw2, ocw3 };
    static Command classify(uint8_t value) {
        if (value & 0x10)
            return Command::icw1;
        if (value & 0x08)
            return Command::ocw3;
        return Command::ocw2;
    }
    static const char* name(Command c) {
        switch (c) {
            case Command::icw1:
                return "icw1";
            case Command::ocw2:
                return "ocw2";
            case Command::ocw3:
                return "ocw3";
        }
        return "?";
    }

    // A0h (commands, each told to noted) and A1h (data, the mask).
    void claimPorts(PortTable& ports, std::function<void(Command)> noted) {
        ports.claim(0xA0, PortHandler{{}, [this, noted](uint8_t v) { noted(command(v)); }});
        ports.claim(0xA1, PortHandler{[this] { return readMask(); }, [this](uint8_t v) { data(v); }});
    }

    Command command(uint8_t value) {
        Command c = classify(value);
        ++commands_;
        // ICW1 restarts initialisation: the mask is cleared, ICW2.. follow on A1h.
        if (c == Command::icw1) {
            mask_ = 0;
            pendingIcw_ = (value & 0x01) ? 3 : 2;
        }
        return c;
    }
    void data(uint8_t value) {
        if (pendingIcw_ > 0) {
            --pendingIcw_;
            return;
        }
        mask_ = value;  // OCW1
    }
    uint8_t readMask() const { return mask_; }
    uint32_t commands() const { return commands_; }

private:
    uint8_t mask_ = 0;  // the firmware leaves IRQ 8-15 unmasked as needed; none are modelled
    int pendingIcw_ = 0;
    uint32_t commands_ = 0;
};

}  // namespace vpc
