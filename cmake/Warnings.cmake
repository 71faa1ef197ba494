function(vorlane_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
      -Wno-missing-field-initializers -Wnon-virtual-dtor -Wold-style-cast -Wnull-dereference -Wimplicit-fallthrough>)
endfunction()
