#include "vpc/devices/serial_printer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_bus.h"

namespace fs = std::filesystem;
using vpc::SerialPrinterPorts;
using vpc_ports::FakeBus;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/vpc_ports_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint8_t sendTo(SerialPrinterPorts& ports, int index, uint8_t c) {
    return index < 2 ? ports.serialSend(static_cast<uint8_t>(index), c)
                     : ports.printerSend(static_cast<uint8_t>(index - 2), c);
}

}  // namespace

// Every port appends to its own file, each byte on disk as soon as it is sent.
TEST(SerialPrinterPorts, AttachedPortsAppendEachByteAtOnce) {
    TempDir dir;
    FakeBus bus;
    SerialPrinterPorts ports(bus, 8.0);
    const char* names[4] = {"COM1", "COM2", "LPT1", "LPT2"};
    for (int i = 0; i < 4; ++i) {
        fs::path file = dir.path / names[i];
        std::ofstream(file) << "old " << names[i] << "\n";
        std::string error;
        ASSERT_TRUE(ports.attach(i, file.string(), error)) << error;
    }
    const std::string text = "\rA\r\n";
    for (int i = 0; i < 4; ++i) {
        std::string expected = std::string("old ") + names[i] + "\n";
        for (char c : text) {
            uint8_t status = sendTo(ports, i, static_cast<uint8_t>(c));
            EXPECT_EQ(status, i < 2 ? vpc::kSerialSent : vpc::kPrinterSent) << names[i];
            expected += c;
            EXPECT_EQ(slurp(dir.path / names[i]), expected) << names[i];
        }
        sendTo(ports, i, static_cast<uint8_t>('0' + i));  // marks which port got which byte
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(slurp(dir.path / names[i]), std::string("old ") + names[i] + "\n" + text + char('0' + i));

    auto echoes = bus.eventsNamed("echo");
    ASSERT_EQ(echoes.size(), 4 * (text.size() + 1));
    for (size_t k = 0; k < echoes.size(); ++k) {
        size_t port = k / (text.size() + 1), at = k % (text.size() + 1);
        EXPECT_EQ(vpc_ports::textField(echoes[k], "port"), names[port]);
        uint8_t byte = at < text.size() ? static_cast<uint8_t>(text[at]) : static_cast<uint8_t>('0' + port);
        EXPECT_EQ(vpc_ports::intField(echoes[k], "byte"), byte);
    }
}

// Ports nobody attached, and units the firmware has no port for, time out
// after the firmware's wait; a byte that goes through costs far less.
TEST(SerialPrinterPorts, UnattachedPortsTimeOut) {
    TempDir dir;
    FakeBus bus;
    SerialPrinterPorts ports(bus, 8.0);
    std::string error;
    ASSERT_TRUE(ports.attach(0, (dir.path / "com1").string(), error));
    ASSERT_TRUE(ports.attach(2, (dir.path / "lpt1").string(), error));

    struct Case {
        bool serial;
        uint8_t unit;
        uint8_t status;
    } cases[] = {
        {true, 1, vpc::kSerialTimeOut},   {true, 2, vpc::kSerialTimeOut},   {true, 0xFF, vpc::kSerialTimeOut},
        {false, 1, vpc::kPrinterTimeOut}, {false, 3, vpc::kPrinterTimeOut}, {true, 0, vpc::kSerialSent},
        {false, 0, vpc::kPrinterSent},
    };
    for (const Case& c : cases) {
        double before = bus.virtualSeconds();
        uint8_t status = c.serial ? ports.serialSend(c.unit, 'x') : ports.printerSend(c.unit, 'x');
        double spent = bus.virtualSeconds() - before;
        SCOPED_TRACE(testing::Message() << (c.serial ? "serial" : "printer") << " unit " << int(c.unit));
        EXPECT_EQ(status, c.status);
        if (c.status == vpc::kSerialSent || c.status == vpc::kPrinterSent) {
            EXPECT_GT(spent, 0.0);
            EXPECT_LT(spent, 0.01);
        } else {
            EXPECT_NEAR(spent, SerialPrinterPorts::kTimeOutSeconds, 0.01);
        }
    }
    EXPECT_EQ(bus.eventsNamed("echo").size(), 2u);
    EXPECT_EQ(slurp(dir.path / "com1"), "x");
    EXPECT_EQ(slurp(dir.path / "lpt1"), "x");
}

TEST(SerialPrinterPorts, AttachRefusesWhatCannotBeOpened) {
    TempDir dir;
    FakeBus bus;
    SerialPrinterPorts ports(bus, 8.0);
    ::mkfifo((dir.path / "fifo").c_str(), 0600);  // nobody reads it
    struct Case {
        int index;
        std::string path;
        std::string mentions;
    } cases[] = {
        {2, (dir.path / "missing" / "lpt1.txt").string(), "LPT1"},
        {1, dir.path.string(), "COM2"},
        {0, "", "COM1"},
        {3, (dir.path / "fifo").string(), "LPT2"},
        {4, (dir.path / "x").string(), "port"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ports.attach(c.index, c.path, error)) << c.path;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        if (!c.path.empty() && c.index < 4) {
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
        }
        if (c.index < 4) {
            EXPECT_FALSE(ports.attached(c.index));
        }
    }
}

// A full disk or a reader that went away: the line times out, the printer
// reports an error (time-out, I/O error, out of paper), traced once until a
// byte goes through again; the process survives.
TEST(SerialPrinterPorts, WriteErrorsBecomeTheirPortsErrorStatus) {
    TempDir dir;
    FakeBus bus;
    SerialPrinterPorts ports(bus, 8.0);
    std::string error;
    ASSERT_TRUE(ports.attach(0, "/dev/full", error)) << error;
    ASSERT_TRUE(ports.attach(2, "/dev/full", error)) << error;
    fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(ports.attach(3, fifo.string(), error)) << error;

    EXPECT_EQ(ports.printerSend(1, 'a'), vpc::kPrinterSent);
    char got = 0;
    EXPECT_EQ(::read(reader, &got, 1), 1);
    EXPECT_EQ(got, 'a');
    ::close(reader);  // the device goes away

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ports.serialSend(0, 'x'), vpc::kSerialTimeOut);
        EXPECT_EQ(ports.printerSend(0, 'x'), vpc::kPrinterError);
        EXPECT_EQ(ports.printerSend(1, 'x'), vpc::kPrinterError);
    }
    auto errors = bus.eventsNamed("port-error");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(vpc_ports::textField(errors[0], "port"), "COM1");
    EXPECT_EQ(vpc_ports::textField(errors[1], "port"), "LPT1");
    EXPECT_EQ(vpc_ports::textField(errors[2], "port"), "LPT2");
    EXPECT_EQ(bus.eventsNamed("echo").size(), 1u);

    // Re-attached to a working file, the port answers again; a later error is traced anew.
    ASSERT_TRUE(ports.attach(0, (dir.path / "com1").string(), error));
    EXPECT_EQ(ports.serialSend(0, 'y'), vpc::kSerialSent);
    EXPECT_EQ(slurp(dir.path / "com1"), "y");
}

// A device that does not take the byte within the firmware's wait: the
// printer answers busy with time-out (not the bare time-out of no printer).
TEST(SerialPrinterPorts, StalledPrinterAnswersBusy) {
    TempDir dir;
    FakeBus bus;
    SerialPrinterPorts ports(bus, 8.0);
    fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    ASSERT_TRUE(ports.attach(2, fifo.string(), error)) << error;
    int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    char block[4096] = {};
    size_t filled = 0;
    for (ssize_t n; (n = ::write(filler, block, sizeof block)) > 0;)
        filled += static_cast<size_t>(n);
    while (::write(filler, block, 1) == 1)
        ++filled;  // the last bytes of a nearly full pipe

    EXPECT_EQ(ports.printerSend(0, 'z'), vpc::kPrinterBusy);
    EXPECT_EQ(bus.eventsNamed("port-error").size(), 1u);

    // Once the reader drains the pipe the next byte goes through.
    std::vector<char> sink(filled + 16);
    size_t drained = 0;
    for (ssize_t n; drained < filled && (n = ::read(reader, sink.data(), sink.size())) > 0;)
        drained += static_cast<size_t>(n);
    EXPECT_EQ(drained, filled);
    EXPECT_EQ(ports.printerSend(0, 'q'), vpc::kPrinterSent);
    EXPECT_EQ(::read(reader, sink.data(), 1), 1);
    EXPECT_EQ(sink[0], 'q');
    ::close(filler);
    ::close(reader);
}
