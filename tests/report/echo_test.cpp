// The echo: which port and unit, what a port that does not answer costs and
// drops, and the silence after the base test when the handler may be gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "machine/machine.h"
#include "program_access.h"
#include "report/report.h"
#include "report_fixture.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

using namespace report_test;

namespace {

void chooseEcho(uint16_t port) {
    programState()->settings.echoPort = port;
    programState()->settings.echoUnit = static_cast<uint16_t>((port - 1) & 1);
}

}  // namespace

// Each echo port reaches its own firmware unit; only the chosen port gets the report.
TEST(Echo, ChosenPortAndUnit) {
    const std::string report = "\rInsufficient Base memory to perform test.\r\n\r\n";
    for (uint16_t port : {1, 2, 3, 4}) {
        RunOutput out = runOnMachine({"at", {0, 1, 2, 3}, "", {}}, [port] {
            chooseEcho(port);
            programState()->failure.kind = kindNoRoomToRelocate;
            reportFailure(programState());
        });
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(out.portFiles[index], index == port - 1 ? report : "") << "echo port " << port;
        auto echoes = eventsNamed(out, "echo");
        ASSERT_EQ(echoes.size(), report.size());
        static const char* names[] = {"COM1", "COM2", "LPT1", "LPT2"};
        for (size_t i = 0; i < echoes.size(); ++i) {
            EXPECT_EQ(fieldText(echoes[i], "port"), names[port - 1]);
            EXPECT_EQ(fieldText(echoes[i], "byte"), std::to_string(static_cast<uint8_t>(report[i])));
        }
    }
}

// A port nobody attached costs the firmware's time-out for the first
// character of each text, and for the carriage return sent ahead of a line
// feed; the rest of the text is dropped and the screen is not affected.
TEST(Echo, UnattachedPortCostsOneTimeOutPerText) {
    struct Case {
        const char* text;
        int timeOuts;
    } cases[] = {{"abc", 1}, {"\nabc", 2}, {"", 0}, {"\n\n", 2}, {"x\ny", 1}};
    for (uint16_t port : {1, 3}) {
        for (const Case& c : cases) {
            uint32_t spent = 0;
            RunOutput out = runOnMachine({"at", {}, "", {}}, [&] {
                chooseEcho(port);
                uint32_t before = ::biosTickCount();
                echoText(programState(), c.text);
                spent = ::biosTickCount() - before;
            });
            SCOPED_TRACE(testing::Message() << "port " << port << " text " << testing::PrintToString(c.text));
            // 18.2 ticks a second, the firmware waiting about a second per time-out.
            EXPECT_GE(spent, static_cast<uint32_t>(c.timeOuts * 18));
            EXPECT_LE(spent, static_cast<uint32_t>(c.timeOuts * 19 + 1));
            EXPECT_EQ(eventsNamed(out, "echo").size(), 0u);
        }
    }
    RunOutput out = runOnMachine({"at", {}, "", {}}, [] {
        chooseEcho(1);
        programState()->failure = FailureRecord{3, 0x5000, 0x1234, 0x12F4, 0x1234, 0};
        programState()->machine.busWidth = 8;
        ::biosSetCursorPosition(0, 14, 0);
        reportFailure(programState());
    });
    EXPECT_EQ(out.rows[14], "Base memory read error at address 51234");
    EXPECT_EQ(out.rows[22], "Error(s):       ^^");
}

// A port that stops taking bytes in the middle of a text: the rest of that
// text is dropped, the next text is sent from its first character.
TEST(Echo, TimeOutInTheMiddleDropsTheRestOfThatText) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    for (uint16_t port : {1, 4}) {
        RunOutput out = runOnMachine({"at", {port - 1}, "", {}}, [port] {
            chooseEcho(port);
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit two = old;
            two.rlim_cur = 2;  // the port's file takes two bytes, the third fails
            setrlimit(RLIMIT_FSIZE, &two);
            echoText(programState(), "abcdef");
            setrlimit(RLIMIT_FSIZE, &old);
            echoText(programState(), "ghi");
        });
        EXPECT_EQ(out.portFiles[port - 1], "abghi") << "port " << port;
        EXPECT_EQ(eventsNamed(out, "port-error").size(), 1u);
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}

// After the base test, a handler recorded at or below the relocation
// segment may have been overwritten: nothing is sent. Before it the vectors
// are not looked at.
TEST(Echo, SilentWhenTheHandlerMayBeOverwritten) {
    struct Case {
        uint16_t port;
        uint16_t baseTested;
        uint16_t int14, int17, relocation;
        bool sent;
    } cases[] = {
        {1, 1, 0x0070, 0xF000, 0x9000, false}, {1, 1, 0x9000, 0xF000, 0x9000, false},
        {1, 1, 0xF000, 0x0070, 0x9000, true},  {1, 0, 0x0070, 0x0070, 0x9000, true},
        {3, 1, 0xF000, 0x0070, 0x9000, false}, {4, 1, 0x0070, 0xF000, 0x9000, true},
        {2, 1, 0x9001, 0x0070, 0x9000, true},  {2, 0xFFFF, 0x8000, 0xF000, 0x8000, false},
        {4, 1, 0xF000, 0x8FFF, 0x9000, false},
    };
    for (const Case& c : cases) {
        RunOutput out = runOnMachine({"at", {0, 1, 2, 3}, "", {}}, [&] {
            chooseEcho(c.port);
            programState()->run.baseMemoryTested = c.baseTested;
            programState()->machine.vectorSegments[slotInt14] = c.int14;
            programState()->machine.vectorSegments[slotInt17] = c.int17;
            programState()->run.relocationSegment = c.relocation;
            ::biosSetCursorPosition(0, 14, 0);
            printAndEcho(programState(), "hi\n");
        });
        EXPECT_EQ(out.portFiles[c.port - 1], c.sent ? "hi\r\n" : "")
            << "port " << c.port << " int14 " << c.int14 << " int17 " << c.int17;
        EXPECT_EQ(out.rows[14], "hi");
    }
}

// A printer that answers busy with its time-out is tried for every
// character; a serial line that times out is given up after the first.
TEST(Echo, BusyPrinterIsTriedForEveryCharacter) {
    TempDir dir;
    std::string fifo = (dir.path / "stalled").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never reads
    int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    char block[4096] = {};
    while (::write(filler, block, sizeof block) > 0) {
    }
    while (::write(filler, block, 1) == 1) {
    }
    struct Case {
        uint16_t port;
        int timeOuts;
    } cases[] = {{3, 2}, {1, 1}};
    for (const Case& c : cases) {
        uint32_t spent = 0;
        RunOutput out = runOnMachine({"at", {}, "", {{c.port - 1, fifo}}}, [&] {
            chooseEcho(c.port);
            uint32_t before = ::biosTickCount();
            echoText(programState(), "ab");
            spent = ::biosTickCount() - before;
        });
        EXPECT_GE(spent, static_cast<uint32_t>(c.timeOuts * 18)) << "port " << c.port;
        EXPECT_LE(spent, static_cast<uint32_t>(c.timeOuts * 19 + 1)) << "port " << c.port;
    }
    ::close(filler);
    ::close(reader);
}
