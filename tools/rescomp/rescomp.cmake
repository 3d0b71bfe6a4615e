# Resource compiler: embeds the files listed in resource index files into a
# static library with the assembler's .incbin directive, plus the table that
# FindResourceA searches.
#
#   vellora_resource_library(TARGET name BASE_DIR dir GEN_DIR dir INDEX file...
#                            [STANDALONE] [OUTPUTS file...] [DEPENDS target...])
#
# An index file has one resource per line, "TYPE ID PATH": TYPE and ID are
# decimal integers (0..65535), PATH is relative to BASE_DIR, or starts with
# "$GEN/" for a file that a generator writes under GEN_DIR. "#" at the start
# of a line, or after a blank, starts a comment.
#
# Generators announce their files from anywhere in the build:
#   set_property(GLOBAL APPEND PROPERTY VELLORA_RES_OUTPUTS <absolute output files>)
#   set_property(GLOBAL APPEND PROPERTY VELLORA_RES_TARGETS <custom target names>)
# The table is written at the end of the top-level configure, so these may be
# set in any folder. OUTPUTS and DEPENDS add generated files and targets that
# only this library knows about; STANDALONE ignores the announced ones (test
# fixtures, which must not wait for the real generators). A "$GEN/" entry that no generator announced, a missing
# file, a malformed line and a repeated TYPE/ID are warned about and skipped,
# so the build never breaks over one entry.
#
# The library carries a link option that pulls its table into every program
# that links it (the kernel refers to the table weakly).

function(vellora_resource_library)
  cmake_parse_arguments(R "STANDALONE" "TARGET;BASE_DIR;GEN_DIR" "INDEX;OUTPUTS;DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}_table.cpp)
  if(NOT EXISTS ${out})
    file(WRITE ${out} "// placeholder until the resource table is generated\n")
  endif()
  add_library(${R_TARGET} STATIC ${out})
  target_link_libraries(${R_TARGET} PUBLIC vl_kernel)
  target_link_options(${R_TARGET} INTERFACE "LINKER:--undefined=vellora_resource_count")
  set_property(GLOBAL PROPERTY _VELLORA_RESCOMP_${R_TARGET}
    "${R_BASE_DIR}|${R_GEN_DIR}|${out}|${CMAKE_CURRENT_SOURCE_DIR}|${R_INDEX}")
  set_property(GLOBAL PROPERTY _VELLORA_RESCOMP_${R_TARGET}_OUTPUTS ${R_OUTPUTS})
  set_property(GLOBAL PROPERTY _VELLORA_RESCOMP_${R_TARGET}_DEPENDS ${R_DEPENDS})
  set_property(GLOBAL PROPERTY _VELLORA_RESCOMP_${R_TARGET}_STANDALONE ${R_STANDALONE})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${R_INDEX})
  # Arguments of a deferred call are expanded when it runs, so bake the name in.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL _vellora_rescomp_generate \"${R_TARGET}\")")
endfunction()

function(_vellora_rescomp_generate target)
  get_property(config GLOBAL PROPERTY _VELLORA_RESCOMP_${target})
  string(REPLACE "|" ";" config "${config}")
  list(POP_FRONT config base_dir gen_dir out src_dir)
  set(index_files ${config})
  get_property(standalone GLOBAL PROPERTY _VELLORA_RESCOMP_${target}_STANDALONE)
  set(known "")
  set(gen_targets "")
  if(NOT standalone)
    get_property(known GLOBAL PROPERTY VELLORA_RES_OUTPUTS)
    get_property(gen_targets GLOBAL PROPERTY VELLORA_RES_TARGETS)
  endif()
  get_property(own_outputs GLOBAL PROPERTY _VELLORA_RESCOMP_${target}_OUTPUTS)
  get_property(own_targets GLOBAL PROPERTY _VELLORA_RESCOMP_${target}_DEPENDS)
  list(APPEND known ${own_outputs})
  list(APPEND gen_targets ${own_targets})

  set(asm "")
  set(decls "")
  set(rows "")
  set(files "")
  set(seen "")
  set(n 0)
  foreach(index ${index_files})
    file(STRINGS ${index} lines ENCODING UTF-8)
    set(lineno 0)
    foreach(line IN LISTS lines)
      math(EXPR lineno "${lineno} + 1")
      string(REGEX REPLACE "(^|[ \t])#.*$" "" line "${line}")
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      endif()
      if(NOT line MATCHES "^([0-9]+)[ \t]+([0-9]+)[ \t]+(.+)$")
        message(WARNING "rescomp: ${index}:${lineno}: expected \"TYPE ID PATH\", skipped: ${line}")
        continue()
      endif()
      set(type ${CMAKE_MATCH_1})
      set(id ${CMAKE_MATCH_2})
      set(path "${CMAKE_MATCH_3}")
      if(type GREATER 65535 OR id GREATER 65535)
        message(WARNING "rescomp: ${index}:${lineno}: type or id above 65535, skipped")
        continue()
      endif()
      math(EXPR type "${type}")
      math(EXPR id "${id}")
      if("${type}/${id}" IN_LIST seen)
        message(WARNING "rescomp: ${index}:${lineno}: resource ${type}/${id} listed twice, the first one is kept")
        continue()
      endif()
      if(path MATCHES "^\\$GEN/(.*)$")
        set(file "${gen_dir}/${CMAKE_MATCH_1}")
        if(NOT file IN_LIST known)
          message(WARNING "rescomp: ${index}:${lineno}: no generator announced ${file}, skipped")
          continue()
        endif()
      else()
        set(file "${base_dir}/${path}")
        if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
          message(WARNING "rescomp: ${index}:${lineno}: ${file} does not exist, skipped")
          continue()
        endif()
      endif()
      list(APPEND seen "${type}/${id}")
      list(APPEND files "${file}")
      string(REPLACE "\\" "\\\\" quoted "${file}")
      string(REPLACE "\"" "\\\"" quoted "${quoted}")
      set(sym "vellora_res_${target}_${n}")
      # A TGA picture starts 14 bytes before a 16-byte boundary, so that its
      # pixels, after the 18-byte header, are aligned where they lie.
      if(file MATCHES "\\.[tT][gG][aA]$")
        string(APPEND asm "    .skip 14\n")
      endif()
      string(APPEND asm "    .globl ${sym}\n    .hidden ${sym}\n${sym}:\n    .incbin \"${quoted}\"\n"
                        "    .globl ${sym}_end\n    .hidden ${sym}_end\n${sym}_end:\n    .byte 0\n    .balign 16\n")
      string(APPEND decls "extern const unsigned char ${sym}[];\nextern const unsigned char ${sym}_end[];\n")
      string(APPEND rows "    {${type}, ${id}, ${sym}, ${sym}_end},\n")
      math(EXPR n "${n} + 1")
    endforeach()
  endforeach()

  if(n EQUAL 0)
    set(rows "    {0, 0, nullptr, nullptr},\n")
  endif()
  set(text "// Generated by tools/rescomp from the resource index files; do not edit.\n")
  string(APPEND text "#include <cstddef>\n\n#include \"platform/kernel/kernel.h\"\n\n")
  if(n GREATER 0)
    string(APPEND text "asm(R\"rescomp(\n    .pushsection .rodata.vellora_resources,\"a\",@progbits\n    .balign 16\n"
                       "${asm}    .popsection\n)rescomp\");\n\n")
  endif()
  string(APPEND text "extern \"C\" {\n${decls}extern const kernel::ResourceEntry vellora_resource_entries[];\n"
                     "extern const std::size_t vellora_resource_count;\n"
                     "const kernel::ResourceEntry vellora_resource_entries[] = {\n${rows}};\n"
                     "const std::size_t vellora_resource_count = ${n};\n}\n")
  file(WRITE ${out}.tmp "${text}")
  configure_file(${out}.tmp ${out} COPYONLY)
  if(files)
    set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${files}")
  endif()
  foreach(t IN LISTS gen_targets)
    if(TARGET ${t})
      add_dependencies(${target} ${t})
    endif()
  endforeach()
endfunction()
