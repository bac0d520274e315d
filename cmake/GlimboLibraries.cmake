# The program's code is built in layers; a layer uses only the ones listed above it.
#
#   glimbo_juce_audio   JUCE core, audio basics and audio formats (compiled once, here)
#   glimbo_engine       engine/ (all subfolders), the sound, and files/, the reading and
#                       writing of files, on glimbo_juce_audio: a static library that links
#                       alone; the engine and files tests link nothing else
#   glimbo_juce_ui      the rest of JUCE: events, GUI, devices, plug-in processors
#   glimbo_processor    processor/ and common/ (with libexpat, the reader of outside XML)
#   glimbo_editor       editor/ and language/
#
# All of them fold into libglimbo_core.so, which the plug-in, the standalone program, the
# processor, language and editor tests and the benchmarks link. Every JUCE module and every
# source file compiles once; the object libraries only sort the objects into layers.

set(GLIMBO_JUCE_AUDIO_MODULES juce_core juce_audio_basics juce_audio_formats)
set(GLIMBO_JUCE_UI_MODULES
    juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_devices juce_audio_processors juce_audio_utils)

find_package(Threads REQUIRED)

# juce_core compiles from a copy whose UTF-8 conversion is mended (GLIMBO_JUCE_CORE_SOURCES).
include(${CMAKE_CURRENT_LIST_DIR}/juce/UnicodeTextRepair.cmake)

# Compiles the modules' sources into `target` and passes their headers, switches and system
# libraries on to whatever uses it. A module's own dependencies on other modules are left out:
# those compile in their own layer, so no module is built twice.
function(glimbo_compile_juce_modules target)
    set(all_modules ${GLIMBO_JUCE_AUDIO_MODULES} ${GLIMBO_JUCE_UI_MODULES})
    foreach(module IN LISTS ARGN)
        if(module STREQUAL "juce_core")
            set(sources ${GLIMBO_JUCE_CORE_SOURCES})
        else()
            get_target_property(sources juce::${module} INTERFACE_SOURCES)
        endif()
        target_sources(${target} PRIVATE ${sources})
        target_include_directories(${target} PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)

        get_target_property(dependencies juce::${module} INTERFACE_LINK_LIBRARIES)
        foreach(dependency IN LISTS dependencies)
            string(REGEX REPLACE "^juce::" "" bare "${dependency}")
            if(dependency AND NOT bare IN_LIST all_modules)
                target_link_libraries(${target} PUBLIC ${dependency})
            endif()
        endforeach()
    endforeach()
endfunction()

# Our own sources build with JUCE's recommended warnings; JUCE's module sources do not.
function(glimbo_own_code target)
    target_link_libraries(${target} PRIVATE
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
endfunction()

# For the layers that fold into libglimbo_core.so. Nothing replaces the library's functions
# from outside (no preloads, and hosts load plug-ins with local symbols), so the compiler may
# call and inline them directly instead of keeping every call replaceable. Inline functions
# stay out of the library's symbol table: whoever uses one compiles its own copy.
function(glimbo_library_code target)
    glimbo_own_code(${target})
    target_compile_options(${target} PRIVATE -fno-semantic-interposition -fvisibility-inlines-hidden)
endfunction()

# The engine's sections each live in a file of their own, yet run once per sample inside the
# engine's loop: optimised across files at link time, they can inline into it. Sanitizer and
# fuzz builds keep plain objects, so their reports point at the code as written.
set(GLIMBO_USE_LTO OFF)
if(GLIMBO_LTO AND NOT (GLIMBO_SANITIZE OR GLIMBO_TSAN OR GLIMBO_FUZZ))
    include(CheckIPOSupported)
    check_ipo_supported(RESULT GLIMBO_USE_LTO OUTPUT GLIMBO_LTO_ERROR LANGUAGES CXX)
    if(NOT GLIMBO_USE_LTO)
        message(WARNING "Link-time optimisation is not available: ${GLIMBO_LTO_ERROR}")
    endif()
endif()

# Link-time optimisation in the optimised configurations. The objects then hold the compiler's
# intermediate code, which the link optimises and compiles. A static library is archived with
# gcc-ar, which indexes that code, and whatever links it runs the optimiser too.
function(glimbo_link_time_optimised target)
    if(NOT GLIMBO_USE_LTO)
        return()
    endif()
    foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
        set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION_${config} ON)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        target_link_options(${target} INTERFACE
            $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-flto=auto>)
    endif()
endfunction()

add_library(glimbo_juce_audio OBJECT)
glimbo_compile_juce_modules(glimbo_juce_audio ${GLIMBO_JUCE_AUDIO_MODULES})
target_compile_definitions(glimbo_juce_audio PUBLIC
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_VST3_CAN_REPLACE_VST2=0)
target_include_directories(glimbo_juce_audio PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(glimbo_juce_audio
    PUBLIC
        PkgConfig::GLIMBO_CODECS
        Threads::Threads
    PRIVATE
        juce::juce_recommended_config_flags)

file(GLOB_RECURSE GLIMBO_ENGINE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/engine/*.cpp
    ${PROJECT_SOURCE_DIR}/files/*.cpp)
add_library(glimbo_engine_objects OBJECT ${GLIMBO_ENGINE_SOURCES})
target_link_libraries(glimbo_engine_objects PUBLIC glimbo_juce_audio)
glimbo_library_code(glimbo_engine_objects)
glimbo_link_time_optimised(glimbo_engine_objects)

# The sections are parts of the engine, reached only through EffectEngine. Kept out of the
# library's symbol table, each is known to be called from one place alone, which lets the
# link-time optimiser inline it into the engine's loop.
file(GLOB_RECURSE GLIMBO_ENGINE_SECTION_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/sections/*.cpp)
set_property(SOURCE ${GLIMBO_ENGINE_SECTION_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fvisibility=hidden)

add_library(glimbo_engine STATIC)
target_link_libraries(glimbo_engine PUBLIC glimbo_engine_objects glimbo_juce_audio)
glimbo_link_time_optimised(glimbo_engine)

add_library(glimbo_juce_ui OBJECT)
glimbo_compile_juce_modules(glimbo_juce_ui ${GLIMBO_JUCE_UI_MODULES})
target_link_libraries(glimbo_juce_ui
    PUBLIC
        glimbo_juce_audio
        PkgConfig::GLIMBO_IMAGES
    PRIVATE
        juce::juce_recommended_config_flags)

file(GLOB GLIMBO_PROCESSOR_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/processor/*.cpp
    ${PROJECT_SOURCE_DIR}/common/*.cpp)
add_library(glimbo_processor OBJECT ${GLIMBO_PROCESSOR_SOURCES})
target_link_libraries(glimbo_processor PUBLIC glimbo_engine_objects glimbo_juce_ui PkgConfig::GLIMBO_XML)
glimbo_library_code(glimbo_processor)

file(GLOB GLIMBO_EDITOR_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/editor/*.cpp
    ${PROJECT_SOURCE_DIR}/language/*.cpp)
add_library(glimbo_editor OBJECT ${GLIMBO_EDITOR_SOURCES})
target_link_libraries(glimbo_editor PUBLIC glimbo_processor)
glimbo_library_code(glimbo_editor)

# Linked directly, each object library puts its objects in; to the programs that link
# libglimbo_core.so they pass on only their headers and switches.
add_library(glimbo_core SHARED)
target_link_libraries(glimbo_core PUBLIC
    glimbo_juce_audio
    glimbo_engine_objects
    glimbo_juce_ui
    glimbo_processor
    glimbo_editor)
glimbo_link_time_optimised(glimbo_core)

# Every symbol the library needs must resolve when it is linked, not when a host loads it.
# Under clang's sanitizers and libFuzzer their runtimes live in the executable, so the fuzz
# build resolves those at load time.
if(NOT GLIMBO_FUZZ)
    target_link_options(glimbo_core PRIVATE "-Wl,--no-undefined")
endif()

set_target_properties(glimbo_core PROPERTIES
    OUTPUT_NAME glimbo_core
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
