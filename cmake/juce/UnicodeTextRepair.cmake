# JUCE 7.0.5 builds a String from UTF-8 bytes by counting what decodes and then copying the
# bytes as they are, so a name that is not UTF-8 (listed from the disk by JUCE's file browser,
# its directory iterator, the standalone's own state chooser) is copied past the end of the
# string it was given. The program compiles a copy of juce_core in which that conversion
# checks the bytes first and stands U+FFFD in for each that is not UTF-8.
#
# The copy is made at configure time from the JUCE that find_package found; each change is a
# literal replacement that must match exactly once, so a JUCE whose source differs stops the
# configure instead of building unmended.

get_target_property(GLIMBO_JUCE_MODULES_PATH juce_core INTERFACE_JUCE_MODULE_PATH)
set(GLIMBO_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/patched_juce")
set(GLIMBO_JUCE_PATCH_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The patched file is left out of the copy and written only when its text changes, so a
# configure that changes nothing recompiles nothing.
file(COPY "${GLIMBO_JUCE_MODULES_PATH}/juce_core" DESTINATION "${GLIMBO_PATCHED_JUCE_DIR}"
     PATTERN "juce_String.cpp" EXCLUDE)

set(GLIMBO_STRING_SOURCE "${GLIMBO_JUCE_MODULES_PATH}/juce_core/text/juce_String.cpp")
file(READ "${GLIMBO_STRING_SOURCE}" GLIMBO_STRING_TEXT)
# Debian's copy has Windows line ends; the changes below are written with plain ones.
string(REPLACE "\r\n" "\n" GLIMBO_STRING_TEXT "${GLIMBO_STRING_TEXT}")
file(READ "${GLIMBO_JUCE_PATCH_DIR}/Utf8TextRepair.inc" GLIMBO_UTF8_REPAIR)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${GLIMBO_STRING_SOURCE}" "${GLIMBO_JUCE_PATCH_DIR}/Utf8TextRepair.inc")

# Replaces `from` by `to` in text_var, failing the configure unless `from` occurs exactly once.
function(glimbo_replace_once text_var from to)
    set(text "${${text_var}}")
    string(FIND "${text}" "${from}" first)
    string(FIND "${text}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "JUCE's juce_String.cpp is not the one the UTF-8 repair was written for: "
                            "this text was expected exactly once:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# Text from a NUL-terminated UTF-8 pointer goes through the repair (an overload preferred to
# JUCE's template for every other kind of text).
set(GLIMBO_SINGLE_POINTER
"    template <class CharPointer>
    static CharPointerType createFromCharPointer (const CharPointer text)
    {")
glimbo_replace_once(GLIMBO_STRING_TEXT "${GLIMBO_SINGLE_POINTER}"
                    "${GLIMBO_UTF8_REPAIR}${GLIMBO_SINGLE_POINTER}")

# So does text between two UTF-8 pointers (String::fromUTF8 with a size, substrings), which
# JUCE copied without a look.
set(GLIMBO_POINTER_RANGE
"    static CharPointerType createFromCharPointer (const CharPointerType start, const CharPointerType end)
    {
        if (start.getAddress() == nullptr || start.isEmpty())
            return CharPointerType (emptyString.text);
")
glimbo_replace_once(GLIMBO_STRING_TEXT "${GLIMBO_POINTER_RANGE}"
"${GLIMBO_POINTER_RANGE}
        return createFromUtf8Bytes (start.getAddress(), end.getAddress());
")

set(GLIMBO_PATCHED_STRING "${GLIMBO_PATCHED_JUCE_DIR}/juce_core/text/juce_String.cpp")
set(GLIMBO_OLD_PATCHED_TEXT "")
if(EXISTS "${GLIMBO_PATCHED_STRING}")
    file(READ "${GLIMBO_PATCHED_STRING}" GLIMBO_OLD_PATCHED_TEXT)
endif()
if(NOT GLIMBO_OLD_PATCHED_TEXT STREQUAL GLIMBO_STRING_TEXT)
    file(WRITE "${GLIMBO_PATCHED_STRING}" "${GLIMBO_STRING_TEXT}")
endif()

# juce_core's sources as JUCE lists them, moved to the copy. They include the copy's headers by
# relative paths; everything else includes the system's, which are the same text.
get_target_property(GLIMBO_JUCE_CORE_ORIGINAL_SOURCES juce_core INTERFACE_SOURCES)
set(GLIMBO_JUCE_CORE_SOURCES)
foreach(source IN LISTS GLIMBO_JUCE_CORE_ORIGINAL_SOURCES)
    string(REPLACE "${GLIMBO_JUCE_MODULES_PATH}/juce_core/" "${GLIMBO_PATCHED_JUCE_DIR}/juce_core/" moved "${source}")
    if(moved STREQUAL source)
        message(FATAL_ERROR "juce_core's source ${source} is not inside ${GLIMBO_JUCE_MODULES_PATH}")
    endif()
    list(APPEND GLIMBO_JUCE_CORE_SOURCES "${moved}")
endforeach()
