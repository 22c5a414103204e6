# Hardening as Debian's build flags give it (dpkg-buildflags, with bindnow as
# for programs that run as root: provtool and chipquery do, in the factory):
# a stack protector in every function with a local array or a local whose
# address is taken, libc's checked string, memory and print calls where the
# compiler can see the sizes, and relocations made read-only and all bound at
# start. The checked calls need optimisation and stand in the sanitizers'
# way: VELA_FORTIFIED (a generator expression, 1 or 0) says where they are on.
include_guard(GLOBAL)

if(VELA_SANITIZE)
  set(VELA_FORTIFIED 0)
else()
  set(VELA_FORTIFIED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
endif()

add_compile_options(-fstack-protector-strong)
# Some compilers set a level of their own; this one is Debian's.
add_compile_options("$<${VELA_FORTIFIED}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(LINKER:-z,relro LINKER:-z,now)
