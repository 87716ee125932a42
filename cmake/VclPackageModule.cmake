# Building package modules and language resource modules (ELF).
#
# vcl_add_package_module(<target>
#     PACKAGE <description.json>   name, description, version, flags, requires, contains, options
#     EXPORTS <table.exports>      the export table (see package/export-names.md)
#     RC <script.rc>               the resource script, compiled with windres to a .res image
#     SOURCES <files...>           the module's code; one of them includes <name>_exports.inc and
#                                  says VCL_DEFINE_MODULE_EXPORTS(VCL_MODULE_EXPORT_LIST)
#     [RC_DEPENDS <files...>]      further inputs of the resource script
#     [RC_INCLUDE_DIRS <dirs...>]  where windres finds them (the generated folder and the
#                                  script's folder are searched anyway)
#     [RC_DEFINES <NAME[=value]...>]
#     [OUTPUT_DIRECTORY <dir>])    default: the current binary folder
#   Makes <name>.dpl: a shared library loaded with dlopen, linking SysInit and vcl30, whose
#   .res image stands in section .kres, its description in section .kdesc, and whose only
#   dynamic symbols are the plain names of its export table. On Win32 a PE32 DLL instead:
#   the export names through the generated .def, the script's resources linked in by
#   windres, the description at data directory 7 (see vcl_add_pe_package_module). The generated files stand in
#   ${CMAKE_CURRENT_BINARY_DIR}/<target>_gen (among them <name>.def for a Win32 build).
#   Sets the target property VCL_PACKAGE_NAME.
#
# vcl_add_language_module(<target> MODULE <package target> EXTENSION <PTB|PT|...> RC <script.rc>
#     [OUTPUT_DIRECTORY <dir>])    default: beside the package module
#   Makes <name>.<EXTENSION>: an ELF file without code whose section .kres holds the .res image
#   of the script, or on Win32 a resource-only DLL without code or entry point. The package
#   runtime reads it as data.

include_guard(GLOBAL)

find_program(VCL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VCL_PYTHON NAMES python3 REQUIRED)
find_program(VCL_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres REQUIRED)
find_program(VCL_RC_PREPROCESSOR NAMES cpp REQUIRED)

# The generator and the parameter code table it reads (cache entries, so that
# every folder that calls the functions sees them).
set(VCL_PACKAGE_TOOL "${CMAKE_CURRENT_LIST_DIR}/vcl_package.py" CACHE INTERNAL "")
set(VCL_EXPORT_CODES "${PROJECT_SOURCE_DIR}/package/export-names.md" CACHE INTERNAL "")

# vcl_compile_resources(<output.res> <script.rc> DEPENDS ... INCLUDE_DIRS ... DEFINES ...)
function(vcl_compile_resources output script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;INCLUDE_DIRS;DEFINES")
  get_filename_component(script "${script}" ABSOLUTE)
  get_filename_component(script_dir "${script}" DIRECTORY)
  get_filename_component(output_dir "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${output_dir}")
  set(flags --preprocessor=${VCL_RC_PREPROCESSOR} -O res -I "${script_dir}")
  foreach(dir IN LISTS arg_INCLUDE_DIRS)
    list(APPEND flags -I "${dir}")
  endforeach()
  foreach(define IN LISTS arg_DEFINES)
    list(APPEND flags -D "${define}")
  endforeach()
  add_custom_command(OUTPUT "${output}"
    COMMAND "${VCL_WINDRES}" ${flags} -i "${script}" -o "${output}"
    DEPENDS "${script}" ${arg_DEPENDS}
    COMMENT "Compiling the resources ${script}"
    VERBATIM)
endfunction()

function(vcl_add_package_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;EXPORTS;RC;OUTPUT_DIRECTORY"
    "SOURCES;RC_DEPENDS;RC_INCLUDE_DIRS;RC_DEFINES")
  foreach(required PACKAGE EXPORTS RC SOURCES)
    if(NOT arg_${required})
      message(FATAL_ERROR "vcl_add_package_module(${target}): ${required} is missing")
    endif()
  endforeach()
  get_filename_component(description "${arg_PACKAGE}" ABSOLUTE)
  get_filename_component(exports "${arg_EXPORTS}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${description}")
  file(READ "${description}" json)
  string(JSON name GET "${json}" name)
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()

  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${target}_gen")
  set(res "${gen}/${name}.res")
  set(generated
    "${gen}/PACKAGEINFO.bin" "${gen}/PACKAGEOPTIONS.bin" "${gen}/DESCRIPTION.bin" "${gen}/package_version.h"
    "${gen}/${name}_module.cpp" "${gen}/${name}_exports.inc" "${gen}/${name}.map" "${gen}/${name}.def")
  add_custom_command(OUTPUT ${generated}
    COMMAND "${VCL_PYTHON}" "${VCL_PACKAGE_TOOL}" package --description "${description}" --exports "${exports}"
      --codes "${VCL_EXPORT_CODES}" --res "${res}" --outdir "${gen}" --module-file "${name}.dpl"
    DEPENDS "${VCL_PACKAGE_TOOL}" "${description}" "${exports}" "${VCL_EXPORT_CODES}"
    COMMENT "Generating the package information, exports and resources of ${name}"
    VERBATIM)
  if(WIN32)
    vcl_add_pe_package_module()
    return()
  endif()
  vcl_compile_resources("${res}" "${arg_RC}"
    DEPENDS "${gen}/PACKAGEINFO.bin" "${gen}/PACKAGEOPTIONS.bin" "${gen}/DESCRIPTION.bin"
            "${gen}/package_version.h" ${arg_RC_DEPENDS}
    INCLUDE_DIRS "${gen}" ${arg_RC_INCLUDE_DIRS}
    DEFINES ${arg_RC_DEFINES})

  add_library(${target} MODULE ${arg_SOURCES} "${gen}/${name}_module.cpp")
  set_source_files_properties("${gen}/${name}_module.cpp" PROPERTIES OBJECT_DEPENDS "${res}")
  # The sources that include the generated export list.
  set_source_files_properties(${arg_SOURCES} PROPERTIES OBJECT_DEPENDS "${gen}/${name}_exports.inc")
  target_include_directories(${target} PRIVATE "${gen}")
  target_link_libraries(${target} PRIVATE vcl_sysinit vcl30)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${gen}/${name}.map")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".dpl"
    OUTPUT_NAME "${name}"
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}"
    LINK_DEPENDS "${gen}/${name}.map"
    VCL_PACKAGE_NAME "${name}")
  kestrane_warnings(${target})
endfunction()

# The Win32 form of vcl_add_package_module (a macro: it works in that
# function's scope). A PE32 DLL <name>.dpl: the exports of the generated .def
# file (the export table's names, aliases sharing addresses), the resource
# script compiled by windres and linked in, a 256-byte section .kdesc that the
# post-link step cmake/pe_set_description.py fills with the 8-bit description
# and points data directory 7 at; the runtime DLLs are copied beside it.
macro(vcl_add_pe_package_module)
  string(JSON description_text GET "${json}" description)
  set(slot "${gen}/${name}_description_slot.cpp")
  file(CONFIGURE OUTPUT "${slot}" CONTENT
"// Generated by cmake/VclPackageModule.cmake: the room for the module's 8-bit
// description, which the post-link step writes and data directory 7 points at.
extern \"C\" __attribute__((section(\".kdesc\"), used)) const char vcl_module_description_slot[256] = {};
")
  get_filename_component(rc_script "${arg_RC}" ABSOLUTE)
  get_filename_component(rc_dir "${rc_script}" DIRECTORY)
  add_library(${target} MODULE ${arg_SOURCES} "${gen}/${name}.def" "${rc_script}" "${slot}")
  set_source_files_properties("${rc_script}" PROPERTIES OBJECT_DEPENDS
    "${gen}/PACKAGEINFO.bin;${gen}/PACKAGEOPTIONS.bin;${gen}/DESCRIPTION.bin;${gen}/package_version.h;${arg_RC_DEPENDS}")
  set_source_files_properties(${arg_SOURCES} PROPERTIES OBJECT_DEPENDS "${gen}/${name}_exports.inc")
  target_include_directories(${target} PRIVATE "${gen}")
  foreach(dir IN ITEMS "${rc_dir}" ${arg_RC_INCLUDE_DIRS})
    target_include_directories(${target} PRIVATE "$<$<COMPILE_LANGUAGE:RC>:${dir}>")
  endforeach()
  foreach(define IN LISTS arg_RC_DEFINES)
    target_compile_definitions(${target} PRIVATE "$<$<COMPILE_LANGUAGE:RC>:${define}>")
  endforeach()
  target_link_libraries(${target} PRIVATE vcl_sysinit vcl30)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".dpl"
    OUTPUT_NAME "${name}"
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}"
    VCL_PACKAGE_NAME "${name}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${VCL_PYTHON}" "${PROJECT_SOURCE_DIR}/cmake/pe_set_description.py" "$<TARGET_FILE:${target}>"
      "${description_text}"
    VERBATIM)
  kestrane_warnings(${target})
  kestrane_runtime_dlls(${target})
endmacro()

function(vcl_add_language_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MODULE;EXTENSION;RC;OUTPUT_DIRECTORY" "")
  get_target_property(name ${arg_MODULE} VCL_PACKAGE_NAME)
  get_target_property(dir ${arg_MODULE} LIBRARY_OUTPUT_DIRECTORY)
  if(arg_OUTPUT_DIRECTORY)
    set(dir "${arg_OUTPUT_DIRECTORY}")
  endif()
  if(WIN32)
    # A resource-only DLL without code or entry point, loaded as data.
    get_filename_component(rc_script "${arg_RC}" ABSOLUTE)
    get_filename_component(rc_dir "${rc_script}" DIRECTORY)
    add_library(${target} MODULE "${rc_script}")
    target_include_directories(${target} PRIVATE "${rc_dir}")
    target_link_options(${target} PRIVATE -nostdlib "LINKER:--entry=0")
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${name}" SUFFIX ".${arg_EXTENSION}"
      LIBRARY_OUTPUT_DIRECTORY "${dir}" LINKER_LANGUAGE CXX)
    return()
  endif()
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${target}_gen")
  set(res "${gen}/${name}.${arg_EXTENSION}.res")
  set(asm "${gen}/${name}.${arg_EXTENSION}.s")
  set(object "${gen}/${name}.${arg_EXTENSION}.o")
  set(output "${dir}/${name}.${arg_EXTENSION}")
  if(WIN32)
    vcl_add_pe_package_module()
    return()
  endif()
  vcl_compile_resources("${res}" "${arg_RC}")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${VCL_PYTHON}" "${VCL_PACKAGE_TOOL}" language-module --res "${res}" --out "${asm}"
    COMMAND "${CMAKE_CXX_COMPILER}" -x assembler -c "${asm}" -o "${object}"
    COMMAND "${CMAKE_CXX_COMPILER}" -shared -nostdlib -o "${output}" "${object}"
    DEPENDS "${res}" "${VCL_PACKAGE_TOOL}"
    COMMENT "Making the language resource module ${name}.${arg_EXTENSION}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
