# A header whose first directive includes another of ours compiles that one alone before anything else
# of its own, so the check of the header alone is the other's check too. That holds along a chain (a.h
# opening with b.h, b.h with c.h: one compile checks all three), so only the headers no header opens
# with are compiled on their own. (A test file would cover the same way, but its check has the test
# programs' larger precompiled set, which would hide a missing outside include.)

# The header (relative to root) that `file` opens with, or "" when its first directive is anything else.
function(trelk_first_include root file out)
  set(${out} "" PARENT_SCOPE)
  file(READ ${file} head LIMIT 8192)
  # Blank lines, line comments and #pragma once may come before it; anything else ends the search.
  if(NOT head MATCHES "^(([ \t]*(//[^\n]*)?\r?\n)|([ \t]*#pragma once[ \t]*\r?\n))*[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
    return()
  endif()
  set(name ${CMAKE_MATCH_5})
  get_filename_component(dir ${file} DIRECTORY)
  # The compiler's order: the file's own folder, then the include paths of the checks.
  foreach(base ${dir} ${root} ${root}/tests ${root}/tests/support ${root}/app ${root}/channel)
    if(EXISTS ${base}/${name})
      get_filename_component(found ${base}/${name} ABSOLUTE)
      file(RELATIVE_PATH relative ${root} ${found})
      set(${out} ${relative} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Of `headers` (relative to root), those that need a compile of their own.
function(trelk_headers_checked_alone root headers out)
  foreach(file IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${file}" id)
    set(header_${id} 1)
  endforeach()
  foreach(file IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${file}" id)
    trelk_first_include(${root} ${root}/${file} first_${id})
    string(MAKE_C_IDENTIFIER "${first_${id}}" next)
    if(first_${id} AND header_${next})
      set(opened_${next} 1)
    endif()
  endforeach()
  # Walk each chain from the headers nothing opens with, which are compiled whatever happens. A header
  # met on the way is covered; one in a ring of headers that open with each other is not reached, so it
  # keeps its own compile.
  set(starts "")
  foreach(file IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${file}" id)
    if(NOT opened_${id})
      list(APPEND starts ${first_${id}})
    endif()
  endforeach()
  foreach(next IN LISTS starts)
    string(MAKE_C_IDENTIFIER "${next}" id)
    while(header_${id} AND NOT covered_${id})
      set(covered_${id} 1)
      string(MAKE_C_IDENTIFIER "${first_${id}}" id)
    endwhile()
  endforeach()
  set(alone "")
  foreach(file IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${file}" id)
    if(NOT covered_${id})
      list(APPEND alone ${file})
    endif()
  endforeach()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()
