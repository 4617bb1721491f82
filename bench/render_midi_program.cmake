# bench_render_midi has a main of its own: besides the benchmarks it renders
# a MIDI file offline (--render), which tools/compare-fluidsynth runs; the
# test build makes it too, for that script's test.
find_package(benchmark REQUIRED)
add_executable(bench_render_midi ${CMAKE_CURRENT_LIST_DIR}/bench_render_midi.cpp)
target_link_libraries(bench_render_midi PRIVATE zantrel_instrument_builder benchmark::benchmark)
# The FFT planner's stored knowledge (testsupport/fftw_wisdom.txt) for its
# engine's start.
target_compile_definitions(bench_render_midi PRIVATE ZANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# Its --convert mode loads the import library as the program does, from
# beside itself: the library is built at the top of the build tree, and a
# link to it goes next to the benchmark (as next to the program).
add_dependencies(bench_render_midi morvex64)
add_custom_command(TARGET bench_render_midi POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:morvex64> $<TARGET_FILE_DIR:bench_render_midi>/morvex64.so)
# Its process is what the render comparison measures, start-up included: the
# default linker with packed relative relocations (about 49,000 of them, a
# table of 0.9 MiB the loader reads at every start, then 6 KiB) keeps about
# 1.2 MiB less resident. Not mold: it writes packed relocations without the C
# library's version mark, and the loader refuses such a program.
set_target_properties(bench_render_midi PROPERTIES ZANTREL_DEFAULT_LINKER ON)
target_link_options(bench_render_midi PRIVATE -Wl,-z,pack-relative-relocs)
# In Release the functions and data it never reaches are left out (each in a
# section of its own there): its text shrinks from 5.6 to 4.1 MB, and the
# pages its start and render touch (the kernel maps 64 KiB around each first
# touch of the program's file) by 1.3 MiB.
target_link_options(bench_render_midi PRIVATE $<$<CONFIG:Release>:LINKER:--gc-sections>)
