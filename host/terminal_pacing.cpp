#include "host/terminal_pacing.h"

namespace host {

void Pacer::rebase(double virtualSeconds, double wallSeconds) {
    started_ = true;
    virtualOrigin_ = virtualSeconds;
    wallOrigin_ = wallSeconds;
}

double Pacer::secondsToWait(double virtualSeconds, double wallSeconds) {
    if (flatOut())
        return 0;
    if (!started_)
        rebase(virtualSeconds, wallSeconds);
    const double due = wallOrigin_ + (virtualSeconds - virtualOrigin_) / speed_;
    if (due > wallSeconds)
        return due - wallSeconds;
    if (wallSeconds - due > kMaxLagSeconds)
        rebase(virtualSeconds, wallSeconds);
    return 0;
}

void Pacer::noteIdle(double virtualSeconds, double wallSeconds) {
    if (flatOut())
        return;
    if (!started_) {
        rebase(virtualSeconds, wallSeconds);
        return;
    }
    const double due = wallOrigin_ + (virtualSeconds - virtualOrigin_) / speed_;
    if (due < wallSeconds)
        rebase(virtualSeconds, wallSeconds);
}

}  // namespace host
