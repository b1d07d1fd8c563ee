#include "vpc/processor/unicorn_library.h"

#if MEMSIFT_HAVE_UNICORN
#include <dlfcn.h>

namespace vpc {

namespace {

template <typename Function>
bool find(void* handle, const char* name, Function& into) {
    into = reinterpret_cast<Function>(dlsym(handle, name));
    return into != nullptr;
}

// The library binds its tens of thousands of references to itself first:
// each would otherwise look through this program and the C library before
// it, a good part of the load. It defines nothing this program does. The
// sanitizers' runtime refuses such a load.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBinding = 0;
#else
constexpr int kBinding = RTLD_DEEPBIND;
#endif

UnicornLibrary load(bool& ok) {
    UnicornLibrary u{};
    void* handle = dlopen("libunicorn.so.2", RTLD_NOW | RTLD_LOCAL | kBinding);
    ok = handle && find(handle, "uc_open", u.open) && find(handle, "uc_close", u.close) &&
         find(handle, "uc_mem_map_ptr", u.memMapPtr) && find(handle, "uc_mmio_map", u.mmioMap) &&
         find(handle, "uc_mem_unmap", u.memUnmap) && find(handle, "uc_hook_add", u.hookAdd) &&
         find(handle, "uc_hook_del", u.hookDel) && find(handle, "uc_reg_read", u.regRead) &&
         find(handle, "uc_reg_write", u.regWrite) && find(handle, "uc_emu_start", u.emuStart) &&
         find(handle, "uc_emu_stop", u.emuStop) && find(handle, "uc_strerror", u.strerror) &&
         find(handle, "uc_ctl", u.ctl);
    return u;
}

}  // namespace

const UnicornLibrary* unicornLibrary() {
    static bool ok = false;
    static const UnicornLibrary library = load(ok);
    return ok ? &library : nullptr;
}

}  // namespace vpc
#endif
