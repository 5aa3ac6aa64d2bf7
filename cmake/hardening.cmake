# Debian's hardening for the optimised builds (Release, RelWithDebInfo,
# MinSizeRel), which the packages and tarballs are made from: position
# independent code, the stack protector, checked libc calls, read-only
# relocations bound at start. Debug builds go without: _FORTIFY_SOURCE needs
# optimisation, and the sanitizers check more than it does.
option(VASTOR_HARDEN "Build the optimised configurations with Debian's hardening flags" ON)
option(VASTOR_STATIC "Link the programs statically, for any Linux of the architecture" OFF)

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT VASTOR_STATIC)
  check_pie_supported()  # then -pie at the link; a static build links below
endif()

# Windows programs (PE, not ELF) get the system's own: ASLR and DEP marks.
if(VASTOR_HARDEN AND WIN32)
  target_link_options(vastor_settings INTERFACE LINKER:--dynamicbase,--nxcompat,--high-entropy-va)
elseif(VASTOR_HARDEN AND NOT VASTOR_SANITIZE AND NOT VASTOR_FUZZ)
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  set(hardening_compile -fstack-protector-strong -fstack-clash-protection
      -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  # Control-flow protection where the processor has it: CET marks on x86-64,
  # pointer authentication and branch targets on arm64.
  check_cxx_compiler_flag(-fcf-protection=full vastor_has_cf_protection)
  check_cxx_compiler_flag(-mbranch-protection=standard vastor_has_branch_protection)
  if(vastor_has_cf_protection)
    list(APPEND hardening_compile -fcf-protection=full)
  elseif(vastor_has_branch_protection)
    list(APPEND hardening_compile -mbranch-protection=standard)
  endif()
  target_compile_options(vastor_settings INTERFACE "$<${optimised}:${hardening_compile}>")
  target_link_options(vastor_settings INTERFACE "$<${optimised}:LINKER:-z,relro,-z,now>")
endif()

if(VASTOR_STATIC)
  # A static PIE keeps address randomisation where the C library has one;
  # 32-bit Arm's glibc has no static PIE start, so it gets a plain static
  # program there.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" vastor_has_static_pie)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  # A static program needs no loader to find libraries: the emulator alone.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 CMAKE_CROSSCOMPILING_EMULATOR)
  endif()
  if(vastor_has_static_pie)
    target_link_options(vastor_settings INTERFACE -static-pie)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
    target_link_options(vastor_settings INTERFACE -static)
  endif()
endif()
