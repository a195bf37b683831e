# Helpers shared by every target of the project.

# Warnings on our own code only; third-party headers come in as system headers. They are
# errors with LK_WERROR (./run and CI).
function(lk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A layer is one static library made of every .cpp below its folder, so a new file needs
# no edit here. Layers are listed from the bottom up in src/CMakeLists.txt.
function(lk_layer name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    # A layer with nothing in it yet still links, so the layers above need no special case.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty_layer.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PUBLIC
    LK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LK_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
  lk_warnings(${name})
endfunction()

# An executable that opens downloaded lobby packages. The package library is built against
# the launcher's headers and resolves the launcher's symbols against the executable, so the
# executable exports its symbols and links every object of the layers, whether it uses it
# itself or not.
function(lk_lobby_host target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE
    "SHELL:-Wl,--whole-archive $<TARGET_FILE:lk_launcherkit> $<TARGET_FILE:lk_bootstrap> $<TARGET_FILE:lk_catalog> $<TARGET_FILE:lk_runtime> $<TARGET_FILE:lk_platform> -Wl,--no-whole-archive")
endfunction()
