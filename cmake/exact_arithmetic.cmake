# Flags that would change results: -ffast-math and what implies it let the
# compiler turn the division by 100 into a product by an inexact 0.01 and
# reassociate the tests' references, and link a start-up file that flushes
# subnormal results to zero. No later flag takes that start-up file out of
# the link again, so the build refuses them rather than overriding them.
# Checked in every flag variable a user, packager or toolchain file fills.
set(cm2m_refused_flags
  -ffast-math -Ofast -funsafe-math-optimizations -freciprocal-math -fassociative-math
  -ffp-model=fast -mdaz-ftz crtfastmath.o)
set(cm2m_flag_variables CMAKE_CXX_FLAGS CMAKE_C_FLAGS CMAKE_EXE_LINKER_FLAGS)
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  list(APPEND cm2m_flag_variables
    CMAKE_CXX_FLAGS_${config} CMAKE_C_FLAGS_${config} CMAKE_EXE_LINKER_FLAGS_${config})
endforeach()
foreach(variable ${cm2m_flag_variables})
  separate_arguments(words UNIX_COMMAND "${${variable}}")
  foreach(word ${words})
    # Whole words only: -fno-fast-math is welcome. A start-up file may come
    # with its path, and -fdenormal-fp-math=... with any mode but ieee.
    if(word IN_LIST cm2m_refused_flags OR word MATCHES "/crtfastmath\\.o$"
       OR (word MATCHES "^-fdenormal-fp-math=" AND NOT word STREQUAL "-fdenormal-fp-math=ieee"))
      message(FATAL_ERROR "${variable} has ${word}, which changes cm2m's results "
        "(the division by 100 and subnormal values); build without it")
    endif()
  endforeach()
endforeach()
