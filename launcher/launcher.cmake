# The launcher: its library, the opalrun program and its program folder.

file(GLOB _launcher_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/launcher/*.cpp)
list(REMOVE_ITEM _launcher_src ${CMAKE_CURRENT_SOURCE_DIR}/launcher/main.cpp)
file(GLOB _launcher_hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/launcher/*.h)
add_library(opal_launcher STATIC ${_launcher_src} ${_launcher_hdr})
target_include_directories(opal_launcher PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The update check is the one thing the launcher asks of the online services.
target_link_libraries(opal_launcher PUBLIC opal_core opal_online)
# The splash picture is a finished image, as a product's splash is: drawing its name with
# a font at start-up would load the whole font database before the tray icon. It is kept
# uncompressed, so the start-up decodes nothing.
qt_add_resources(opal_launcher launcher_pictures PREFIX /launcher BASE launcher FILES launcher/splash.ppm
                 OPTIONS --no-compress)

# The program folder: opalrun, Help/Index.htm and an empty Tasks folder side by side,
# because the program finds its help, tasks, settings and log beside itself.
add_executable(opalrun launcher/main.cpp)
target_link_libraries(opalrun PRIVATE opal_launcher)
target_compile_definitions(opalrun PRIVATE
  OPALRUN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  OPALRUN_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  OPALRUN_VERSION_PATCH=${PROJECT_VERSION_PATCH})
set_target_properties(opalrun PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OPAL_PROGRAM_DIR})

set(_launcher_help_src ${CMAKE_CURRENT_SOURCE_DIR}/launcher/help/Index.htm)
set(_launcher_help_out ${OPAL_PROGRAM_DIR}/Help/Index.htm)
add_custom_command(
  OUTPUT ${_launcher_help_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OPAL_PROGRAM_DIR}/Help ${OPAL_PROGRAM_DIR}/Tasks
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_launcher_help_src} ${_launcher_help_out}
  DEPENDS ${_launcher_help_src}
  COMMENT "Program folder: Help and Tasks")
add_custom_target(opalrun_program_folder ALL DEPENDS ${_launcher_help_out})
add_dependencies(opalrun opalrun_program_folder)
# What scripts/run builds: the program folder and nothing else (no tests, no benchmarks).
# Whatever else the folder must hold is added to this target where it is defined.
add_custom_target(opalrun_program)
add_dependencies(opalrun_program opalrun)
add_dependencies(opalrun_program mossmark)

# cmake --install puts the same folder under the prefix.
set(OPAL_INSTALL_DIR Opalrun CACHE STRING "The program folder's place under the install prefix")
install(TARGETS opalrun RUNTIME DESTINATION ${OPAL_INSTALL_DIR})
install(TARGETS mossmark LIBRARY DESTINATION ${OPAL_INSTALL_DIR})
install(FILES ${_launcher_help_src} DESTINATION ${OPAL_INSTALL_DIR}/Help)
install(DIRECTORY DESTINATION ${OPAL_INSTALL_DIR}/Tasks)

# End-to-end tests: the built program run as a user runs it (not in a sanitizer build, which
# builds the unit tests only).
if(BUILD_TESTING AND NOT OPAL_SANITIZE)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB _e2e_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/*.cpp)
  if(_e2e_src)
    add_executable(e2e_tests ${_e2e_src})
    target_link_libraries(e2e_tests PRIVATE GTest::gtest GTest::gtest_main Qt6::Core)
    target_include_directories(e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(e2e_tests PRIVATE OPALRUN_BINARY="$<TARGET_FILE:opalrun>"
      ONLINE_TEST_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/tests/online/testserver.py")
    add_dependencies(e2e_tests opalrun)
    # One X display with a window manager and a tray at a time: many of them starting
    # together on a busy machine is what made their start-up miss its guard.
    gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120 RESOURCE_LOCK x11display)
  endif()
endif()
