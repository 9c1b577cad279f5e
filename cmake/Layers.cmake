# The engine as a stack of layer libraries, lowest first: each links the one below it and compiles
# against a header tree of its own layer and the layers below, staged in the build folder under the
# repository's paths. An include of a header from a layer above finds no such file and fails to
# build. tools/check-layers.py keeps the same order for the sources themselves (and for includes
# that name no folder, which the compiler looks up beside the including file first).
#
# vx_layer(NAME GLOBS pattern... [EXCLUDE regex]) adds the next layer: the files matching the globs
# (relative to the source folder) that no lower layer holds, less those matching EXCLUDE, entry
# points (files ending in Main.cpp) and the windowed files of a headless build. A layer with
# sources is a static library vx_NAME; one with headers only is an interface library of them.

set(VX_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
file(REMOVE_RECURSE ${VX_LAYER_ROOT})
set(VX_LAYERS)
set(VX_LAYER_BELOW)
set(VX_LAYER_CLAIMED)
set(VX_LAYER_MAP)

function(vx_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXCLUDE" "GLOBS")
    set(files)
    foreach(pattern ${arg_GLOBS})
        file(GLOB found RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
        list(APPEND files ${found})
    endforeach()
    list(REMOVE_DUPLICATES files)
    if(VX_LAYER_CLAIMED)
        list(REMOVE_ITEM files ${VX_LAYER_CLAIMED})
    endif()
    if(arg_EXCLUDE)
        list(FILTER files EXCLUDE REGEX "${arg_EXCLUDE}")
    endif()
    set(claimed ${VX_LAYER_CLAIMED} ${files})
    set(VX_LAYER_CLAIMED ${claimed} PARENT_SCOPE)

    set(stage ${VX_LAYER_ROOT}/${name})
    set(sources)
    foreach(file ${files})
        list(APPEND VX_LAYER_MAP "${name} ${file}")
        if(file MATCHES "\\.h$")
            get_filename_component(folder ${stage}/${file} DIRECTORY)
            file(MAKE_DIRECTORY ${folder})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${file} ${stage}/${file} SYMBOLIC)
        elseif(file MATCHES "\\.cpp$" AND NOT file MATCHES "Main\\.cpp$")
            if(NOT VX_GUI AND (file IN_LIST VX_GUI_FILES OR file MATCHES "^(${VX_GUI_FOLDER_REGEX})/"))
                continue()
            endif()
            list(APPEND sources ${CMAKE_SOURCE_DIR}/${file})
        endif()
    endforeach()
    set(VX_LAYER_MAP ${VX_LAYER_MAP} PARENT_SCOPE)
    if(NOT files)
        return()
    endif()
    file(MAKE_DIRECTORY ${stage})

    set(target vx_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${stage})
        # The per-sample loops become vector code: runtime overlap checks and remainder loops are
        # allowed, and float comparisons may be evaluated unconditionally (no floating-point traps
        # are ever enabled). Neither changes a result: the compiler keeps every operation and its
        # order.
        target_compile_options(${target} PRIVATE -fno-trapping-math)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -fvect-cost-model=dynamic)
        endif()
        set(scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${stage})
        set(scope INTERFACE)
    endif()
    if(VX_LAYER_BELOW)
        target_link_libraries(${target} ${scope} ${VX_LAYER_BELOW})
    endif()
    set(VX_LAYER_BELOW ${target} PARENT_SCOPE)
    set(VX_LAYERS ${VX_LAYERS} ${target} PARENT_SCOPE)
endfunction()

list(JOIN VX_GUI_FOLDERS "|" VX_GUI_FOLDER_REGEX)

vx_layer(platform GLOBS platform/*)
vx_layer(redraw GLOBS surface/Redraw.*)
vx_layer(diag GLOBS diag/*)
vx_layer(dsp_tables GLOBS dsp/* EXCLUDE "^dsp/(Dsp|Panels)\\.")
vx_layer(widgets GLOBS surface/Button.* surface/Knob.* surface/KnobText.*)
vx_layer(stages GLOBS effects/*)
vx_layer(measure GLOBS measure/*)
vx_layer(recorder GLOBS recorder/*)
vx_layer(chain GLOBS dsp/Dsp.* dsp/Panels.*)
vx_layer(panel_model GLOBS surface/PanelTable.* surface/PanelBindings.* surface/PanelValues.* surface/XEffects.*)
vx_layer(presets GLOBS presets/*)
vx_layer(audio GLOBS audio/* DirectKS2/*)
vx_layer(render GLOBS render/*)
vx_layer(surface GLOBS surface/*)
vx_layer(shell GLOBS app/*)

# Every file and its layer, for tools/check-layers.py to compare with its own table.
list(JOIN VX_LAYER_MAP "\n" VX_LAYER_MAP_TEXT)
file(WRITE ${VX_LAYER_ROOT}/layers.txt "${VX_LAYER_MAP_TEXT}\n")

# What every layer needs from the system, and the generated build information (a leaf that names
# nothing of ours), are usage requirements of the lowest layer.
target_include_directories(vx_platform PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vx_platform PUBLIC Threads::Threads ${VX_GUI_LIBRARIES} PkgConfig::JACK PkgConfig::ALSA
    PkgConfig::SNDFILE PkgConfig::FFTW3F PkgConfig::SAMPLERATE)
if(VX_GUI)
    target_compile_definitions(vx_platform PUBLIC VX_GUI=1)
endif()

# The umbrella the programs, tests, benchmarks and fuzz targets link: every layer.
add_library(vexaphon_core INTERFACE)
target_link_libraries(vexaphon_core INTERFACE ${VX_LAYER_BELOW})
