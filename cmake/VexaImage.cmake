# Building application images from C sources with the project's own tools.
#
#   vexa_add_image(NAME SOURCES files... [LINK_ARGS args...])
#     compiles the sources as image code and links NAME.img
#   vexa_pack_appended(NAME [RUNTIME target] [OUTPUT file])
#     packs NAME.img into a copy of the runtime: NAME.exe

set(VEXA_TOOLS ${CMAKE_SOURCE_DIR}/tools)
set(VEXA_IMAGE_FLAGS -O1 -fno-jump-tables -ffunction-sections -fno-omit-frame-pointer
    -fno-asynchronous-unwind-tables -fno-builtin -fno-stack-protector -Wall)

function(vexa_add_image name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK_ARGS;DEPENDS" ${ARGN})
  add_library(${name}_code OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_code PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
  target_compile_options(${name}_code PRIVATE ${VEXA_IMAGE_FLAGS})
  set(img ${CMAKE_CURRENT_BINARY_DIR}/${name}.img)
  add_custom_command(
    OUTPUT ${img}
    COMMAND ${Python3_EXECUTABLE} ${VEXA_TOOLS}/vexa_link.py -o ${img} ${ARG_LINK_ARGS}
            $<TARGET_OBJECTS:${name}_code>
    DEPENDS ${name}_code $<TARGET_OBJECTS:${name}_code> ${VEXA_TOOLS}/vexa_link.py
            ${VEXA_TOOLS}/vexa_image.py ${ARG_DEPENDS}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking image ${name}.img")
  add_custom_target(${name}_img ALL DEPENDS ${img})
endfunction()

function(vexa_pack_appended name)
  cmake_parse_arguments(ARG "" "RUNTIME;OUTPUT" "" ${ARGN})
  if(NOT ARG_RUNTIME)
    set(ARG_RUNTIME vexa)
  endif()
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
  endif()
  set(img ${CMAKE_CURRENT_BINARY_DIR}/${name}.img)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${Python3_EXECUTABLE} ${VEXA_TOOLS}/vexa_pack.py appended
            --runtime $<TARGET_FILE:${ARG_RUNTIME}> --image ${img} -o ${ARG_OUTPUT}
    DEPENDS ${ARG_RUNTIME} ${img} ${VEXA_TOOLS}/vexa_pack.py
    COMMENT "Packing ${name}")
  get_filename_component(out_name ${ARG_OUTPUT} NAME_WE)
  add_custom_target(${out_name}_packed ALL DEPENDS ${ARG_OUTPUT})
endfunction()
