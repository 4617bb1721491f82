# bench_render_midi has a main of its own: besides the benchmarks it renders
# a MIDI file offline (--render), which tools/compare-fluidsynth runs; the
# test build makes it too, for that script's test.
find_package(benchmark REQUIRED)
add_executable(bench_render_midi ${CMAKE_CURRENT_LIST_DIR}/bench_render_midi.cpp)
target_link_libraries(bench_render_midi PRIVATE zantrel_instrument_builder benchmark::benchmark)
# Its --convert mode loads the import library as the program does, from
# beside itself: the library is built at the top of the build tree, and a
# link to it goes next to the benchmark (as next to the program).
add_dependencies(bench_render_midi morvex64)
add_custom_command(TARGET bench_render_midi POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:morvex64> $<TARGET_FILE_DIR:bench_render_midi>/morvex64.so)
# Its process is what the render comparison measures, start-up included, so
# its link keeps what the process holds of its own file small. The kernel
# maps the cached file in groups of 64 KiB around each first touch: the
# functions that run (about 1 MB of 4) scattered over the text bring in most
# of it. The Release link therefore leaves out what the program never
# reaches (--gc-sections; Release code is compiled a section per function)
# and, with lld, places the functions listed in render_midi_functions.txt
# (those a render runs; tools/bench-function-order writes the list) side by
# side: 1 MiB of its text resident instead of 4.5. lld is linked
# position-dependent, which leaves no relative relocations to apply (this
# lld writes no packed form the C library accepts). Without lld, and in the
# other configurations: the default linker with packed relative relocations
# (about 49,000 of them, a table of 0.9 MiB the loader reads at every start,
# then 6 KiB). Not mold: it writes packed relocations without the C library's
# version mark, and the loader refuses such a program; nor does it take a
# function order. The text starts on a page of its own (separate-code): else
# it follows the unwind tables at a 16-byte step, and a function added
# anywhere moved every hot loop's place within its 64-byte line, a change
# of a few per cent in the timed renders that had nothing to do with the
# code measured.
set_target_properties(bench_render_midi PROPERTIES ZANTREL_DEFAULT_LINKER ON)
find_program(ZANTREL_LLD_PROGRAM ld.lld)
if(ZANTREL_LLD_PROGRAM)
  set(lld_release $<CONFIG:Release>)
else()
  set(lld_release 0)
endif()
set(render_midi_functions ${CMAKE_CURRENT_LIST_DIR}/render_midi_functions.txt)
target_link_options(bench_render_midi PRIVATE
  $<$<CONFIG:Release>:LINKER:--gc-sections>
  $<$<NOT:${lld_release}>:LINKER:-z,pack-relative-relocs>
  $<${lld_release}:LINKER:-z,separate-code>
  "$<${lld_release}:-fuse-ld=lld;-no-pie;LINKER:--symbol-ordering-file=${render_midi_functions};LINKER:--no-warn-symbol-ordering>")
set_property(TARGET bench_render_midi APPEND PROPERTY LINK_DEPENDS ${render_midi_functions})
