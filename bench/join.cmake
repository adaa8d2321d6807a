# The join job against cat; included from bench/CMakeLists.txt. Run with
#   QT_QPA_PLATFORM=offscreen bench_join [tmpfs folder] [disk folder] [runs]
add_executable(bench_join ${CMAKE_CURRENT_LIST_DIR}/bench_join.cpp)
target_link_libraries(bench_join PRIVATE parvexcore)
target_compile_features(bench_join PRIVATE cxx_std_20)
