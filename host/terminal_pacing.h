// Keeps virtual time in step with the wall clock at a chosen speed.
#pragma once

namespace host {

class Pacer {
public:
    // speed: virtual seconds per wall second; 0 or less runs flat out.
    explicit Pacer(double speed) : speed_(speed) {}

    bool flatOut() const { return speed_ <= 0; }

    // Wall seconds to wait before the machine may go on, given where virtual
    // time and the wall clock stand now. When the host has fallen behind by
    // more than kMaxLagSeconds the pace starts afresh from here instead of
    // racing to catch up.
    double secondsToWait(double virtualSeconds, double wallSeconds);

    // Starts the pace afresh if virtual time is behind: used while the
    // machine idles for a key or is paused, so that no credit builds up.
    void noteIdle(double virtualSeconds, double wallSeconds);

    static constexpr double kMaxLagSeconds = 0.25;

private:
    void rebase(double virtualSeconds, double wallSeconds);

    double speed_;
    bool started_ = false;
    double virtualOrigin_ = 0;
    double wallOrigin_ = 0;
};

}  // namespace host
