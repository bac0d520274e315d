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

# Compiles the modules' sources into `target` and passes their headers, switches and system
# libraries on to whatever uses it. A module's own dependencies on other modules are left out:
# those compile in their own layer, so no module is built twice.
function(glimbo_compile_juce_modules target)
    set(all_modules ${GLIMBO_JUCE_AUDIO_MODULES} ${GLIMBO_JUCE_UI_MODULES})
    foreach(module IN LISTS ARGN)
        get_target_property(sources juce::${module} INTERFACE_SOURCES)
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
glimbo_own_code(glimbo_engine_objects)

add_library(glimbo_engine STATIC)
target_link_libraries(glimbo_engine PUBLIC glimbo_engine_objects glimbo_juce_audio)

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
glimbo_own_code(glimbo_processor)

file(GLOB GLIMBO_EDITOR_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/editor/*.cpp
    ${PROJECT_SOURCE_DIR}/language/*.cpp)
add_library(glimbo_editor OBJECT ${GLIMBO_EDITOR_SOURCES})
target_link_libraries(glimbo_editor PUBLIC glimbo_processor)
glimbo_own_code(glimbo_editor)

# Linked directly, each object library puts its objects in; to the programs that link
# libglimbo_core.so they pass on only their headers and switches.
add_library(glimbo_core SHARED)
target_link_libraries(glimbo_core PUBLIC
    glimbo_juce_audio
    glimbo_engine_objects
    glimbo_juce_ui
    glimbo_processor
    glimbo_editor)

# Every symbol the library needs must resolve when it is linked, not when a host loads it.
# Under clang's sanitizers and libFuzzer their runtimes live in the executable, so the fuzz
# build resolves those at load time.
if(NOT GLIMBO_FUZZ)
    target_link_options(glimbo_core PRIVATE "-Wl,--no-undefined")
endif()

set_target_properties(glimbo_core PROPERTIES
    OUTPUT_NAME glimbo_core
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
