# Shared build helpers of the project.

# Adds every direct subfolder that has a CMakeLists.txt, in name order.
function(tvx_add_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

function(tvx_add_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Sanitizer builds run several times slower and hold several times the memory: their presets set
# these factors, which scale the tests' time limits (tvx_test_timeout) and the memory ceilings that
# tests measure (TVX_MEMORY_FACTOR in their environment), so the normal limits stay tight.
set(TVX_TEST_TIME_FACTOR 1 CACHE STRING "Multiplies the time limit of every test")
set(TVX_TEST_MEMORY_FACTOR 1 CACHE STRING "Multiplies the memory ceilings tests measure")

# tvx_test_timeout(SECONDS test...): the tests' time limit, scaled for the build.
function(tvx_test_timeout seconds)
  math(EXPR scaled "${seconds} * ${TVX_TEST_TIME_FACTOR}")
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${scaled})
endfunction()

# tvx_test_cost(test... [PROCESSORS n] [HEAVY]): what a test takes of the machine, told to ctest so
# that the suite passes on a 2-core or a busy machine. PROCESSORS: the cores it keeps busy at once
# (an X server beside the program, a burn's reader and writer threads); ctest counts them against
# its -j. HEAVY: minutes of CPU or gigabytes of sparse images; no two heavy tests run at once
# (RESOURCE_LOCK tvx_heavy), whatever -j says. docs/testing.md says which tests are which.
function(tvx_test_cost)
  cmake_parse_arguments(C "HEAVY" "PROCESSORS" "" ${ARGN})
  if(C_PROCESSORS)
    set_tests_properties(${C_UNPARSED_ARGUMENTS} PROPERTIES PROCESSORS ${C_PROCESSORS})
  endif()
  if(C_HEAVY)
    set_property(TEST ${C_UNPARSED_ARGUMENTS} APPEND PROPERTY RESOURCE_LOCK tvx_heavy)
  endif()
endfunction()

# Whether a test's behaviour depends on who runs it: its sources ask for the user's id, another
# user, or a file's permissions (root passes every permission check). Such tests get the label
# `user`; scripts/test-as-user.sh runs them again as an ordinary user with no locale set. Locale,
# HOME and the XDG folders are the test wrapper's, the same for every user. The wrappers a test's
# command starts with are not its sources: short-tmpdir.sh asks for the user only where TMPDIR is
# longer than the suite's own ever is.
set(TVX_USER_DEPENDENT_PATTERN "geteuid|getuid|id -u|EUID|runuser|nobody|chmod|permissions|access\\(|[RWX]_OK|umask|setuid|ordinary user|as root")
set(TVX_TEST_WRAPPERS ${PROJECT_SOURCE_DIR}/tests/support/short-tmpdir.sh)
function(tvx_user_dependent out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs ${f} ABSOLUTE)
    if(abs MATCHES "\\.(cpp|h|sh|py)$" AND EXISTS ${abs} AND NOT IS_DIRECTORY ${abs}
       AND NOT abs IN_LIST TVX_TEST_WRAPPERS)
      file(STRINGS ${abs} hits REGEX "${TVX_USER_DEPENDENT_PATTERN}")
      if(hits)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# _tvx_user_suites(out whole source...): the GoogleTest suites a program's user-dependent sources
# define, so that only their tests get the label `user`. `whole` is TRUE where such a source
# defines no test of its own (a helper every test may use): then every test of the program gets it.
function(_tvx_user_suites out whole)
  set(suites "")
  set(all FALSE)
  foreach(f IN LISTS ARGN)
    tvx_user_dependent(hit ${f})
    if(hit)
      get_filename_component(abs ${f} ABSOLUTE)
      file(STRINGS ${abs} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      if(NOT lines)
        set(all TRUE)
      endif()
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[A-Z_]+\\( *([A-Za-z0-9_]+).*" "\\1" suite "${line}")
        list(APPEND suites ${suite})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
  set(${whole} ${all} PARENT_SCOPE)
endfunction()

# Test programs are compiled for a short build rather than for speed: their time goes into the
# product's libraries, which keep the build type's optimisation and debug information, and into the
# programs they start. Where the build type optimises, a test's own sources get these options after
# the build type's flags (the last -O and -g win); sanitizer and debug builds keep theirs.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
  set(_tvx_test_options_default "-Og;-g0")
endif()
set(TVX_TEST_COMPILE_OPTIONS "${_tvx_test_options_default}" CACHE STRING
    "Compiler options for the tests' own sources, after the build type's flags")
function(_tvx_test_compile_options target)
  if(TVX_TEST_COMPILE_OPTIONS)
    target_compile_options(${target} PRIVATE ${TVX_TEST_COMPILE_OPTIONS})
  endif()
endfunction()

# tvx_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One GoogleTest executable; ctest sees each test case.
function(tvx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  _tvx_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Tests find fixtures and tools through TVX_SOURCE_DIR (a compile definition: a list of
  # environment variables does not survive test discovery).
  target_compile_definitions(${name} PRIVATE TVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # 77: a test that cannot run where it is (its launcher says why).
  set(props ENVIRONMENT "TZ=Europe/Berlin" SKIP_RETURN_CODE 77)
  math(EXPR discovery "60 * ${TVX_TEST_TIME_FACTOR}")
  # NO_PRETTY_VALUES: a parameterised test is named by its generator's name (or its index), never by
  # its printed value, which for a struct holds heap addresses and differs in every build.
  set(discover ${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery} NO_PRETTY_VALUES)
  _tvx_user_suites(user_suites whole ${T_SOURCES})
  if(whole)
    list(APPEND T_LABELS user)
  endif()
  if(user_suites AND NOT whole)
    # The user-dependent suites' tests are listed apart from the others and labelled `user` (one
    # label more: a list of labels would not pass through the discovery's properties). A
    # parameterised suite's names carry its instantiation's prefix, a typed suite's an index.
    if(T_LABELS)
      message(FATAL_ERROR "tvx_add_test(${name}): LABELS and user-dependent suites together")
    endif()
    set(filter "")
    foreach(suite IN LISTS user_suites)
      list(APPEND filter "${suite}.*" "*/${suite}.*" "${suite}/*" "*/${suite}/*")
    endforeach()
    list(JOIN filter ":" filter)
    gtest_discover_tests(${discover} TEST_FILTER "${filter}" PROPERTIES ${props} LABELS user)
    gtest_discover_tests(${discover} TEST_FILTER "-${filter}" PROPERTIES ${props})
  else()
    if(T_LABELS)
      list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${discover} PROPERTIES ${props})
  endif()
endfunction()

# tvx_add_fuzzer(name SOURCES a.cpp LIBS lib1): built only with TVX_FUZZ (clang).
function(tvx_add_fuzzer name)
  if(NOT TVX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# tvx_unity_alone(source...): sources of this folder compiled alone, outside their target's unity
# batches (TVX_UNITY_BUILD): their file-local helpers share a name with another source's.
function(tvx_unity_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# tvx_add_library(name SOURCES ... LIBS ...): a static library of one component,
# included from the project root ("platform/core/ByteOrder.h").
function(tvx_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# tvx_add_qt_test(name SOURCES a.cpp LIBS lib1 [LABELS l1] [SESSION_BUS]): one Qt Test executable,
# one ctest. It runs on the offscreen platform in Berlin time; tests/support/QtTestMain.h gives each
# run its own XDG_CONFIG_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME, and exits 77 (skipped) when
# a test function skipped. SESSION_BUS runs it on a D-Bus session bus of its own.
function(tvx_add_qt_test name)
  cmake_parse_arguments(T "SESSION_BUS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # Found once above the tests' folders (each search of Qt runs pkg-config for its dependencies).
  if(NOT TARGET Qt6::Widgets OR NOT TARGET Qt6::Test)
    find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  endif()
  add_executable(${name} ${T_SOURCES})
  _tvx_test_compile_options(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Widgets Qt6::Test Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE TVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             TVX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_SESSION_BUS)
    add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin")
  if(TVX_TEST_TIME_FACTOR GREATER 1)
    # Qt Test's own watchdog (5 minutes) scales with the build's time limits.
    math(EXPR watchdog "300000 * ${TVX_TEST_TIME_FACTOR}")
    list(APPEND env "QTEST_FUNCTION_TIMEOUT=${watchdog}")
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${env}")
  tvx_user_dependent(by_user ${T_SOURCES})
  if(by_user)
    list(APPEND T_LABELS user)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# _tvx_add_loadable_bundle(name BUNDLE dir/Name.ext BASE lib EXPORTS a b IDENTIFIER id
#                          [RESOURCES_FOLDER] [INFO_EXTRA xml] [SOURCES ...] [LIBS ...] [RESOURCES ...]):
# the shared shape of loadable bundles: Contents/Info.plist and Contents/Linux/Name.so, which
# exports only EXPORTS; the static libraries linked in stay private (--exclude-libs), so a bundle
# never interposes with another copy of them (a version script also keeps the standard library's
# inline type information private).
function(_tvx_add_loadable_bundle name)
  cmake_parse_arguments(B "RESOURCES_FOLDER" "BUNDLE;BASE;IDENTIFIER;INFO_EXTRA" "EXPORTS;SOURCES;LIBS;RESOURCES" ${ARGN})
  set(bundle ${B_BUNDLE})
  add_library(${name} MODULE ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} ${B_BASE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  list(JOIN B_EXPORTS "; " exports)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports "{ global: ${exports}; local: *; };\n")
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL
                      -Wl,--version-script=${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/Linux
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  file(WRITE ${bundle}/Contents/Info.plist
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
  <key>CFBundleExecutable</key><string>${name}.so</string>
  <key>CFBundleIdentifier</key><string>${B_IDENTIFIER}</string>
  <key>CFBundleName</key><string>${name}</string>
  <key>CFBundlePackageType</key><string>BNDL</string>${B_INFO_EXTRA}
</dict>
</plist>
")
  if(B_RESOURCES_FOLDER)
    file(MAKE_DIRECTORY ${bundle}/Contents/Resources)
    foreach(res IN LISTS B_RESOURCES)
      configure_file(${res} ${bundle}/Contents/Resources/ COPYONLY)
    endforeach()
  endif()
  set_property(TARGET ${name} PROPERTY TVX_BUNDLE_DIR ${bundle})
endfunction()

# tvx_add_grwmodule(Name SOURCES a.cpp LIBS lib1 [IDENTIFIER id] [FOLDER dir] [RESOURCES f1 f2]):
# a Graftwork module bundle <dir>/Name.grwmodule (dir: the current binary folder) holding
# Contents/Info.plist, Contents/Linux/Name.so and Contents/Resources/. Everything but the two
# entries is hidden.
function(tvx_add_grwmodule name)
  cmake_parse_arguments(M "" "IDENTIFIER;FOLDER" "SOURCES;LIBS;RESOURCES" ${ARGN})
  if(NOT M_FOLDER)
    set(M_FOLDER ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT M_IDENTIFIER)
    set(M_IDENTIFIER "org.tvx.module.${name}")
  endif()
  _tvx_add_loadable_bundle(${name} BUNDLE ${M_FOLDER}/${name}.grwmodule BASE tvx_graftwork
    EXPORTS GRWBundleMain GRWBundleMessage IDENTIFIER ${M_IDENTIFIER} RESOURCES_FOLDER
    SOURCES ${M_SOURCES} LIBS ${M_LIBS} RESOURCES ${M_RESOURCES})
endfunction()

# tvx_add_cmplugin(Name SOURCES a.cpp FUNCTION f FACTORY uuid [LIBS l] [IDENTIFIER id] [FOLDER dir]):
# a contextual-menu plug-in bundle <dir>/Name.plugin holding Contents/Info.plist (its factory
# registered under the contextual-menu plug-in type) and Contents/Linux/Name.so, which exports the
# factory function alone.
function(tvx_add_cmplugin name)
  cmake_parse_arguments(P "" "FUNCTION;FACTORY;IDENTIFIER;FOLDER" "SOURCES;LIBS" ${ARGN})
  if(NOT P_FOLDER)
    set(P_FOLDER ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT P_IDENTIFIER)
    set(P_IDENTIFIER "org.tvx.cmplugin.${name}")
  endif()
  set(factories "
  <key>CFPlugInFactories</key>
  <dict>
    <key>${P_FACTORY}</key><string>${P_FUNCTION}</string>
  </dict>
  <key>CFPlugInTypes</key>
  <dict>
    <key>2F6522E9-3E66-11D5-80A7-003065B300BC</key>
    <array><string>${P_FACTORY}</string></array>
  </dict>")
  _tvx_add_loadable_bundle(${name} BUNDLE ${P_FOLDER}/${name}.plugin BASE tvx_toolbox
    EXPORTS ${P_FUNCTION} IDENTIFIER ${P_IDENTIFIER} INFO_EXTRA "${factories}"
    SOURCES ${P_SOURCES} LIBS ${P_LIBS})
endfunction()

# tvx_add_app_bundle(target BUNDLE Name.app IDENTIFIER id [SIGNATURE four] [FOLDER dir]
#                    [INFO_EXTRA xml] [RESOURCES f1 f2]): puts an executable target into a toolbox
# application bundle <dir>/Name.app/Contents/{Info.plist, Linux/<target>, Resources/}.
function(tvx_add_app_bundle target)
  cmake_parse_arguments(A "" "BUNDLE;IDENTIFIER;SIGNATURE;FOLDER;INFO_EXTRA" "RESOURCES" ${ARGN})
  if(NOT A_FOLDER)
    set(A_FOLDER ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT A_SIGNATURE)
    set(A_SIGNATURE "????")
  endif()
  set(bundle ${A_FOLDER}/${A_BUNDLE})
  get_filename_component(display ${A_BUNDLE} NAME_WE)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bundle}/Contents/Linux)
  file(WRITE ${bundle}/Contents/Info.plist
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
  <key>CFBundleExecutable</key><string>${target}</string>
  <key>CFBundleIdentifier</key><string>${A_IDENTIFIER}</string>
  <key>CFBundleName</key><string>${display}</string>
  <key>CFBundlePackageType</key><string>APPL</string>
  <key>CFBundleSignature</key><string>${A_SIGNATURE}</string>${A_INFO_EXTRA}
</dict>
</plist>
")
  file(MAKE_DIRECTORY ${bundle}/Contents/Resources)
  foreach(res IN LISTS A_RESOURCES)
    configure_file(${res} ${bundle}/Contents/Resources/ COPYONLY)
  endforeach()
  set_property(TARGET ${target} PROPERTY TVX_BUNDLE_DIR ${bundle})
endfunction()

# tvx_install_shared_library(target): a shared library of the suite, built into <build>/lib/torvanex
# and installed into <prefix>/lib/torvanex, where InstallPrefix() finds the prefix from it.
function(tvx_install_shared_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${TVX_PRIVATE_LIBDIR}
    INSTALL_RPATH "\$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${TVX_PRIVATE_LIBDIR})
endfunction()

# tvx_install_bundle(target DESTINATION folder [EXCLUDE pattern...]): installs the bundle of a
# target (its TVX_BUNDLE_DIR) as <prefix>/<folder>/<Name.ext>: Contents/Info.plist,
# Contents/Resources (without what matches EXCLUDE: bundles inside it install on their own) and
# the executable in Contents/Linux, whose run path reaches <prefix>/lib/torvanex from there.
function(tvx_install_bundle target)
  cmake_parse_arguments(I "" "DESTINATION" "EXCLUDE" ${ARGN})
  get_target_property(bundle ${target} TVX_BUNDLE_DIR)
  get_filename_component(name ${bundle} NAME)
  set(dest "${I_DESTINATION}/${name}")
  string(REPLACE "/" ";" parts "${dest}")
  list(LENGTH parts depth)
  math(EXPR depth "${depth} + 2")  # Contents/Linux
  set(up "")
  foreach(i RANGE 1 ${depth})
    string(APPEND up "/..")
  endforeach()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN${up}/${TVX_PRIVATE_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION "${dest}/Contents/Linux" LIBRARY DESTINATION "${dest}/Contents/Linux")
  install(FILES ${bundle}/Contents/Info.plist DESTINATION "${dest}/Contents")
  if(IS_DIRECTORY ${bundle}/Contents/Resources)
    set(excludes "")
    foreach(pattern IN LISTS I_EXCLUDE)
      list(APPEND excludes PATTERN "${pattern}" EXCLUDE)
    endforeach()
    install(DIRECTORY ${bundle}/Contents/Resources DESTINATION "${dest}/Contents" USE_SOURCE_PERMISSIONS
            ${excludes})
  endif()
endfunction()

# tvx_use_fast_linker(): links with lld where the compiler can use it (TVX_LINKER=lld, the default),
# or with what TVX_LINKER names (bfd, gold, mold). The suite links some 160 programs, most of them
# tests that carry the GUI's static libraries: GNU ld spends several times lld's CPU time on each.
set(TVX_LINKER lld CACHE STRING "Linker the compiler driver is asked for (-fuse-ld=...); empty: its default")
function(tvx_use_fast_linker)
  if(NOT TVX_LINKER)
    return()
  endif()
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${TVX_LINKER} TVX_LINKER_${TVX_LINKER}_WORKS)
  if(TVX_LINKER_${TVX_LINKER}_WORKS)
    add_link_options(-fuse-ld=${TVX_LINKER})
  else()
    message(STATUS "The compiler cannot link with ${TVX_LINKER}: its default linker is used (scripts/install-deps.sh installs lld)")
  endif()
endfunction()

# tvx_add_target_group(group dir...): a target named group that builds every target defined in the
# folders and the folders below them (for a folder added EXCLUDE_FROM_ALL, or a part of the build);
# a folder that was not added is passed over.
function(tvx_add_target_group group)
  add_custom_target(${group})
  set(dirs "")
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endif()
  endforeach()
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
    if(targets)
      add_dependencies(${group} ${targets})
    endif()
    get_property(children DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
  endwhile()
endfunction()
