// Debian's libunicorn, opened when CPU mode first needs it rather than
// linked: a native run then starts without loading and relocating a
// library of that size, and a machine without it still runs memsift.
#pragma once

#if MEMSIFT_HAVE_UNICORN
#include <unicorn/unicorn.h>

namespace vpc {

struct UnicornLibrary {
    decltype(&::uc_open) open;
    decltype(&::uc_close) close;
    decltype(&::uc_mem_map_ptr) memMapPtr;
    decltype(&::uc_mmio_map) mmioMap;
    decltype(&::uc_mem_unmap) memUnmap;
    decltype(&::uc_hook_add) hookAdd;
    decltype(&::uc_hook_del) hookDel;
    decltype(&::uc_reg_read) regRead;
    decltype(&::uc_reg_write) regWrite;
    decltype(&::uc_emu_start) emuStart;
    decltype(&::uc_emu_stop) emuStop;
    decltype(&::uc_strerror) strerror;
    decltype(&::uc_ctl) ctl;
};

// The library's entry points, or null when it cannot be opened.
const UnicornLibrary* unicornLibrary();

}  // namespace vpc
#endif
