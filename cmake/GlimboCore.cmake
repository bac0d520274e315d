# JUCE and all of the program's own code compile once into libglimbo_core.so.
# The plug-in, the standalone program, the tests and the benchmarks link it.

set(GLIMBO_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_devices juce_audio_processors juce_audio_utils)

file(GLOB_RECURSE GLIMBO_CORE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/processor/*.cpp
    ${PROJECT_SOURCE_DIR}/engine/*.cpp
    ${PROJECT_SOURCE_DIR}/editor/*.cpp
    ${PROJECT_SOURCE_DIR}/language/*.cpp)

find_package(Threads REQUIRED)

add_library(glimbo_core SHARED ${GLIMBO_CORE_SOURCES})

foreach(module IN LISTS GLIMBO_JUCE_MODULES)
    # Linked privately so that the module sources compile into this library only; the
    # headers and module switches are re-exported below for everything that links it.
    target_link_libraries(glimbo_core PRIVATE juce::${module})
    target_include_directories(glimbo_core PUBLIC
        $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(glimbo_core PUBLIC
        $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

target_compile_definitions(glimbo_core PUBLIC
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

target_include_directories(glimbo_core PUBLIC ${PROJECT_SOURCE_DIR})

target_link_libraries(glimbo_core
    PRIVATE
        PkgConfig::GLIMBO_CODECS
        PkgConfig::GLIMBO_IMAGES
        juce::juce_recommended_config_flags
    PUBLIC
        Threads::Threads)

# Every symbol the library needs must resolve when it is linked, not when a host loads it.
target_link_options(glimbo_core PRIVATE "-Wl,--no-undefined")

set_target_properties(glimbo_core PROPERTIES
    OUTPUT_NAME glimbo_core
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
