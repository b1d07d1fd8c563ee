#include "shell/machine_profile.h"

MachineProfile machineProfile;

void resetMachineProfile() {
    machineProfile = MachineProfile{};
}
