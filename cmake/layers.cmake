# The dependency order of the source tree, bottom to top:
#
#   common/string  the text library: includes nothing else of ours
#   platform/      every call into the operating system: the text library
#   common/        log, configuration, registry helpers: platform/ and below
#   idl/           the interface (generated stubs): the text library only
#   server/        the server: everything above, but nothing of components/,
#                  tools/ or ombrel/ (the server owns the headers that
#                  declare its components, such as server/host/dir_access.h)
#   components/    what the server loads or talks to: nothing of tools/ or
#                  ombrel/
#   tools/         programs built on all of the above
#   ombrel/        the installation library: the text library and platform/
#
# pqtal_check_include_layers() reads the sources of each layer and fails
# with the file, its line and the rule when a file includes a folder its
# layer may not use. pqtal_check_link_layers() does the same for the
# targets: a target links only targets of its own layer or below. The
# top-level list runs both at every configure; the build also runs the
# include check again (target pqtal_layer_check) whenever a source changes.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.22)
endif()

# Allowed include prefixes, per layer (a layer's own folder is always
# allowed). Layers are matched longest folder first.
set(PQTAL_LAYERS common/string platform common idl server components tools ombrel bench fuzz)
set(PQTAL_LAYER_ALLOWS_common/string "")
set(PQTAL_LAYER_ALLOWS_platform      common/string)
set(PQTAL_LAYER_ALLOWS_common        common/string platform)
set(PQTAL_LAYER_ALLOWS_idl           common/string)
set(PQTAL_LAYER_ALLOWS_server        common/string platform common idl)
set(PQTAL_LAYER_ALLOWS_components    common/string platform common idl server)
set(PQTAL_LAYER_ALLOWS_tools         common/string platform common idl server components)
set(PQTAL_LAYER_ALLOWS_ombrel        common/string platform)
set(PQTAL_LAYER_ALLOWS_bench         common/string platform common idl server components tools ombrel)
set(PQTAL_LAYER_ALLOWS_fuzz          common/string platform common idl server components tools ombrel)
# The folders whose includes are ours (anything else, such as a generated
# "dorurInterface.hh", is not checked).
set(PQTAL_OUR_FOLDERS common platform idl server components tools ombrel bench fuzz)

# The layer of a path relative to the source root ("" outside every layer).
function(pqtal_layer_of relative out)
  set(found "")
  foreach(layer IN LISTS PQTAL_LAYERS)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${relative}" 0 ${length} head)
    if(head STREQUAL "${layer}/")
      set(found ${layer})
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# True when `included` (a path as written in #include "...") is allowed in
# a file of `layer`.
function(pqtal_include_allowed layer included out)
  set(allowed FALSE)
  string(REGEX MATCH "^[^/]+" top "${included}")
  if(NOT top IN_LIST PQTAL_OUR_FOLDERS OR NOT included MATCHES "/")
    set(allowed TRUE)
  else()
    foreach(prefix IN ITEMS ${layer} ${PQTAL_LAYER_ALLOWS_${layer}})
      string(LENGTH "${prefix}/" length)
      string(SUBSTRING "${included}" 0 ${length} head)
      if(head STREQUAL "${prefix}/")
        set(allowed TRUE)
        break()
      endif()
    endforeach()
    # common/ may use common/string, but common/string may not use the
    # rest of common/: the layer "common/string" matched above only its own
    # folder, so nothing more to do here.
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

function(pqtal_check_include_layers source_dir)
  set(violations "")
  foreach(layer IN LISTS PQTAL_LAYERS)
    if(NOT IS_DIRECTORY "${source_dir}/${layer}")
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE "${source_dir}"
         "${source_dir}/${layer}/*.h" "${source_dir}/${layer}/*.hh" "${source_dir}/${layer}/*.hpp"
         "${source_dir}/${layer}/*.c" "${source_dir}/${layer}/*.cc" "${source_dir}/${layer}/*.cpp")
    foreach(file IN LISTS files)
      pqtal_layer_of("${file}" file_layer)
      if(NOT file_layer STREQUAL layer)
        continue()  # a deeper layer's file (common/string inside common)
      endif()
      file(STRINGS "${source_dir}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
        pqtal_include_allowed(${layer} "${included}" allowed)
        if(NOT allowed)
          string(APPEND violations
                 "  ${file} includes \"${included}\": ${layer}/ may include only "
                 "${layer}/ ${PQTAL_LAYER_ALLOWS_${layer}}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "Layer order broken (a file includes a higher layer):\n${violations}"
            "Move the code down to the layer it needs, or pass what it needs in from above.")
  endif()
endfunction()

# The targets defined in `dir` and every directory below it.
function(pqtal_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    pqtal_targets_below("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(pqtal_check_link_layers)
  pqtal_targets_below("${CMAKE_SOURCE_DIR}" targets)
  set(violations "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${dir}")
    pqtal_layer_of("${relative}/" layer)
    if(NOT layer)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(linked "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND linked ${direct})
      endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND linked ${interface})
    endif()
    list(REMOVE_DUPLICATES linked)
    foreach(library IN LISTS linked)
      if(NOT TARGET "${library}" OR NOT library IN_LIST targets)
        continue()  # a system or imported library
      endif()
      get_target_property(library_dir ${library} SOURCE_DIR)
      file(RELATIVE_PATH library_relative "${CMAKE_SOURCE_DIR}" "${library_dir}")
      pqtal_layer_of("${library_relative}/" library_layer)
      if(NOT library_layer OR library_layer STREQUAL layer)
        continue()
      endif()
      if(NOT library_layer IN_LIST PQTAL_LAYER_ALLOWS_${layer})
        string(APPEND violations
               "  ${target} (${layer}/) links ${library} (${library_layer}/)\n")
      endif()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "Layer order broken (a target links a higher layer):\n${violations}")
  endif()
endfunction()

# Script mode: cmake -DPQTAL_SOURCE_DIR=... -DPQTAL_STAMP=... -P layers.cmake
if(CMAKE_SCRIPT_MODE_FILE AND PQTAL_SOURCE_DIR)
  pqtal_check_include_layers("${PQTAL_SOURCE_DIR}")
  if(PQTAL_STAMP)
    file(TOUCH "${PQTAL_STAMP}")
  endif()
endif()
