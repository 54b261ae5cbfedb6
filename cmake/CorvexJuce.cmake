# corvex_juce: the JUCE modules compiled once into one static library.
#
# Dependants link corvex_juce and see the same module configuration (PUBLIC definitions),
# the module include paths as system includes, and the libraries the modules need.
#
# Plug-in targets reuse it instead of compiling the modules again: juce_add_plugin links no
# module by itself, only the plug-in client's own sources (juce_audio_plugin_client_utils into
# the shared-code target, the format wrapper into <target>_VST3), which it compiles with that
# target's JucePlugin_* definitions. So link corvex_juce PUBLIC (the wrapper must see the same
# JUCE_PLUGINHOST_VST3=1: it then includes the VST3 SDK headers only and uses the SDK code
# already compiled here) and link no juce::juce_* module target:
#
#   juce_add_plugin(corvex_plugin FORMATS VST3 PLUGIN_MANUFACTURER_CODE ... PLUGIN_CODE ...)
#   target_link_libraries(corvex_plugin PUBLIC corvex_juce <engine/editor libraries>)
#
# The binary-data targets of juce_add_binary_data get -fPIC and hidden visibility from the
# project-wide defaults set in the top CMakeLists.txt.

find_package(PkgConfig REQUIRED)
# Debian's JUCE builds against the system image codecs instead of its bundled copies.
pkg_check_modules(CORVEX_JUCE_SYSLIBS REQUIRED IMPORTED_TARGET libpng libjpeg)

include(CorvexPatch)

# juce_events is compiled from a copy of its unity source beside a patched copy of
# messages/juce_MessageManager.cpp (cmake/juce-patches/juce_MessageManager/*.patch, see the
# README's build section): the copy includes that file from its own folder and everything else
# from the installed module's folder.
set(installed_events_dir "${JUCE_MODULES_DIR}/juce_events")
set(patched_events_dir "${CMAKE_CURRENT_BINARY_DIR}/juce-patched/juce_events")
configure_file("${installed_events_dir}/juce_events.cpp" "${patched_events_dir}/juce_events.cpp"
    COPYONLY)
corvex_patch_framework_source("${installed_events_dir}/messages/juce_MessageManager.cpp"
    "${patched_events_dir}/messages/juce_MessageManager.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/juce_MessageManager"
    "Patching the framework's juce_MessageManager.cpp")
set_source_files_properties("${patched_events_dir}/juce_events.cpp" PROPERTIES
    INCLUDE_DIRECTORIES "${installed_events_dir}"
    OBJECT_DEPENDS "${patched_events_dir}/messages/juce_MessageManager.cpp")

get_target_property(events_sources juce_events INTERFACE_SOURCES)
list(FILTER events_sources EXCLUDE REGEX "/juce_events\\.cpp$")
list(APPEND events_sources "${patched_events_dir}/juce_events.cpp")
set_property(TARGET juce_events PROPERTY INTERFACE_SOURCES ${events_sources})

add_library(corvex_juce STATIC)

target_link_libraries(corvex_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        PkgConfig::CORVEX_JUCE_SYSLIBS)

target_compile_definitions(corvex_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_AU=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_LOG_ASSERTIONS=1
        # The plug-in runs no modal loop (the bar's menu is asynchronous); the tests' message
        # pump, MessageManager::runDispatchLoopUntil, exists only with this flag.
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    # JUCE_STANDALONE_APPLICATION is left out: no module reads it, and juce_add_plugin
    # defines it on plug-in targets (a second value here would clash there).
    INTERFACE
        # Module availability flags, DEBUG/NDEBUG, LINUX=1: exactly what the modules were built with.
        $<TARGET_PROPERTY:corvex_juce,COMPILE_DEFINITIONS>)

target_include_directories(corvex_juce SYSTEM
    INTERFACE
        $<TARGET_PROPERTY:corvex_juce,INCLUDE_DIRECTORIES>)

# JUCE's own sources are not ours to warn about.
target_compile_options(corvex_juce PRIVATE -w)
