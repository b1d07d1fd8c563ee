// Key scripts: any bytes give keys or a one-line refusal, never a crash.
#include <cstdint>
#include <cstdlib>

#include "host/input/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::vector<vpc::ScriptKey> keys;
    std::string error;
    if (host::parseKeyScript(script, keys, error)) {
        // Never more keys than characters, and only typed-ahead keys wait.
        if (keys.size() > size)
            std::abort();
        for (const vpc::ScriptKey& k : keys) {
            if (k.delayTicks != 0 && !k.typedAhead)
                std::abort();
        }
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
