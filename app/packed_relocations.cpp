// Linked into the shipped module alone, whose relative relocations are packed (DT_RELR, see
// CMakeLists.txt). glibc applies packed ones from 2.36 on and an older one would leave them undone:
// a reference to glibc's mark of the format ties the module to a glibc that has it, so an older one
// refuses the module at load instead of running it unrelocated.
extern "C" const char GLIBC_ABI_DT_RELR;
[[gnu::used]] static const void *const packedRelocationsNeedThem = &GLIBC_ABI_DT_RELR;
