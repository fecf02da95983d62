# What a MinGW build of the Windows deliverables needs beyond packaging/CMakeLists.txt: the
# version record for windres, the module's export table, a stand-in for Windows' attrib and
# stripped files. Included by the root build when it targets Windows with MinGW.
get_target_property (VESPER_COMPANY_NAME Vesper JUCE_COMPANY_NAME)
get_target_property (VESPER_PRODUCT_NAME Vesper JUCE_PRODUCT_NAME)
set (vesperVersionRecord "${CMAKE_CURRENT_BINARY_DIR}/windows/VersionRecord.rc")
configure_file ("${CMAKE_CURRENT_LIST_DIR}/VersionRecord.rc.in" "${vesperVersionRecord}" @ONLY)
# windres hands its definitions to the preprocessor through a shell, which strips the quotes of a
# file name; a forced include carries the name intact.
set (vesperVersionRecordHook "${CMAKE_CURRENT_BINARY_DIR}/windows/VersionRecordHook.h")
file (WRITE "${vesperVersionRecordHook}" "#define JUCE_USER_DEFINED_RC_FILE \"${vesperVersionRecord}\"\n")

foreach (vesperTarget IN ITEMS Vesper_VST3 Vesper_Standalone)
    target_compile_options (${vesperTarget} PRIVATE
        "$<$<COMPILE_LANGUAGE:RC>:--preprocessor-arg=-include;--preprocessor-arg=${vesperVersionRecordHook}>")
    target_link_options (${vesperTarget} PRIVATE $<$<CONFIG:Release>:-s>)
endforeach()

# expat is linked statically here, so its header must not declare the functions as DLL imports.
target_compile_definitions (Vesper PRIVATE XML_STATIC)

# Exactly the three entry points, at fixed ordinals, under the module's own name.
target_sources (Vesper_VST3 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/Vesper.def")

# After linking the module JUCE marks the bundle folder and its desktop.ini as system files with
# Windows' attrib. A cross-build has no such command; an installer on Windows sets the attributes.
if (CMAKE_CROSSCOMPILING AND NOT CMAKE_HOST_WIN32)
    find_program (vesperHostTrue true REQUIRED)
    add_executable (attrib IMPORTED)
    set_target_properties (attrib PROPERTIES IMPORTED_LOCATION "${vesperHostTrue}")
endif()

add_subdirectory ("${CMAKE_SOURCE_DIR}/tests/windows" tests/windows)
