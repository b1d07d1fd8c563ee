// A batch key script as the machine types it: each plain key when the
// program waits for one, typed-ahead groups into the BIOS buffer as soon as
// the key before them was taken, each after its {Wait} delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vpc/virtual_pc.h"

namespace vpc {

class KeyScriptFeeder {
public:
    void setScript(std::vector<ScriptKey> keys) {
        script_ = std::move(keys);
        position_ = 0;
        armed_ = false;
    }

    bool empty() const { return position_ >= script_.size(); }
    // The next key waits for the program to ask (not typed ahead).
    bool nextIsPlain() const { return !empty() && !script_[position_].typedAhead; }
    bool nextIsTypedAhead() const { return !empty() && script_[position_].typedAhead; }

    // A typed-ahead key is due at due(), once armed.
    bool armed() const { return armed_; }
    uint64_t due() const { return due_; }
    // Arms the next key: due delayTicks after now (cycles for them by ticksToCycles).
    template <typename TicksToCycles>
    void arm(uint64_t now, TicksToCycles ticksToCycles) {
        armed_ = true;
        due_ = now + ticksToCycles(double(script_[position_].delayTicks));
    }

    // Takes the next key to type, with its position as the tag that comes
    // back when the program takes it.
    ScriptKey take(int& tag) {
        armed_ = false;
        tag = int(position_);
        return script_[position_++];
    }
    // After a typed-ahead key: the next of its group follows on its own
    // delay; the next group waits until this key has been taken.
    template <typename TicksToCycles>
    void afterTypedAhead(uint64_t now, TicksToCycles ticksToCycles) {
        if (nextIsTypedAhead() && !script_[position_].startsGroup)
            arm(now, ticksToCycles);
    }
    // The program took the key tagged tag: the group after it may start.
    bool groupMayStart(int tag) const {
        return tag >= 0 && !armed_ && position_ == size_t(tag) + 1 && nextIsTypedAhead();
    }

private:
    std::vector<ScriptKey> script_;
    size_t position_ = 0;  // next key not yet typed
    bool armed_ = false;
    uint64_t due_ = 0;  // cycle at which the next key is typed
};

}  // namespace vpc
