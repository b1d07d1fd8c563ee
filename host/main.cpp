// memsift for Linux: the host library does the work.
#include <unistd.h>

#include <string>
#include <vector>

#include "host/memsift_host.h"
#include "vpc/virtual_pc.h"

int main(int argc, char** argv) {
    vpc::VirtualPc::leaveEmulatorToProcessExit();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return host::runMemsift(arguments, isatty(STDIN_FILENO) != 0);
}
