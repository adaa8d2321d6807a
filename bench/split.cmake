# The split job against GNU split; included from bench/CMakeLists.txt. Run with
#   QT_QPA_PLATFORM=offscreen bench_split [tmpfs folder] [disk folder] [runs]
add_executable(bench_split ${CMAKE_CURRENT_LIST_DIR}/bench_split.cpp)
target_link_libraries(bench_split PRIVATE parvexcore)
target_compile_features(bench_split PRIVATE cxx_std_20)
