# Debug builds (what the native tests run) carry ASan and UBSan.
# VORLANE_SANITIZE=address builds any configuration (the Release app of the
# soak run) with AddressSanitizer; run it with Malloc=1 so WebKit's own
# allocator hands its blocks to the system malloc, where ASan sees them.
set(VORLANE_SANITIZE "" CACHE STRING "Sanitizer for every build type (address, or empty)")
if(VORLANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
  add_compile_definitions(VORLANE_THREAD_CHECKS=1)
elseif(NOT VORLANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VORLANE_SANITIZE must be address or empty, not ${VORLANE_SANITIZE}")
elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(VORLANE_THREAD_CHECKS=1)
endif()
