# What the tests, the fuzzers and the benchmarks share: a byte source over
# text, decimal texts of binary values, the reader computed on the x87 unit,
# and the exact references, which need GMP. The native builds require GMP;
# the cross builds have none and do without the exact references, which
# CM2M_EXACT_REFERENCE, 1 or 0 and never undefined (-Wundef), then says.
if(CMAKE_CROSSCOMPILING)
  find_path(GMP_INCLUDE_DIR gmp.h)
  find_library(GMP_LIBRARY gmp)
else()
  find_path(GMP_INCLUDE_DIR gmp.h REQUIRED)
  find_library(GMP_LIBRARY gmp REQUIRED)
endif()

add_library(cm2m_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decimal_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hardware_reader.cpp)
target_include_directories(cm2m_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cm2m_test_support PUBLIC cm2m_number PRIVATE cm2m_warnings)
if(GMP_INCLUDE_DIR AND GMP_LIBRARY)
  target_sources(cm2m_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exact_reference.cpp)
  target_include_directories(cm2m_test_support PUBLIC ${GMP_INCLUDE_DIR})
  target_link_libraries(cm2m_test_support PUBLIC ${GMP_LIBRARY})
  target_compile_definitions(cm2m_test_support PUBLIC CM2M_EXACT_REFERENCE=1)
else()
  target_compile_definitions(cm2m_test_support PUBLIC CM2M_EXACT_REFERENCE=0)
endif()
