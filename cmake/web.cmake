# The web build's libraries and targets (included by CMakeLists.txt when EMSCRIPTEN).
# The libraries come from SALVO_WEB_PREFIX (see cmake/web-toolchain.cmake); they are given the
# names the desktop build finds, so the library graph stays one.
set(P "${SALVO_WEB_PREFIX}")

# Exceptions are off by default in emcc; the game relies on them for bad input.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

set(BULLET_INCLUDE_DIRS "${P}/include/bullet")
set(BULLET_LIBRARIES "${P}/lib/libBulletDynamics.a" "${P}/lib/libBulletCollision.a"
    "${P}/lib/libLinearMath.a")

add_library(SQLite::SQLite3 INTERFACE IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${P}/include"
                      INTERFACE_LINK_LIBRARIES "${P}/lib/libsqlite3.a")

# Headers alone (the host's include folder would bring glibc's headers along).
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES "${P}/include")

add_library(Threads::Threads INTERFACE IMPORTED)
add_library(ZLIB::ZLIB INTERFACE IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${P}/include"
                      INTERFACE_LINK_LIBRARIES "${P}/lib/libz.a")
# A page has no libcurl and no sender thread: platform/web/web_uploader.cpp stands in for the
# analytics uploader (added to salvo_services by salvo_web_page).
add_library(CURL::libcurl INTERFACE IMPORTED)
set(SALVO_PLATFORM_EXCLUDES "/platform/analytics/(uploader|upload_loader)\\.cpp$")

# By full path: emcc rewrites -lSDL2_mixer and friends into its downloadable ports.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::SDL2 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${P}/include;${P}/include/SDL2"
  INTERFACE_LINK_LIBRARIES "${P}/lib/libSDL2_ttf.a;${P}/lib/libfreetype.a;${P}/lib/libSDL2_mixer.a;${P}/lib/libSDL2.a")

# WebGL 2 is GLES 3: the headers come with emscripten, nothing to load.
add_library(PkgConfig::EPOXY INTERFACE IMPORTED)
add_library(PkgConfig::PNG INTERFACE IMPORTED)
set_target_properties(PkgConfig::PNG PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${P}/include"
                      INTERFACE_LINK_LIBRARIES "${P}/lib/libpng16.a;${P}/lib/libz.a")

# GoogleTest from Debian's sources (its libraries are not built for wasm).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# Tests run under node with the host's file system; emcc 3.1.6's output trips over node 20's
# built-in fetch.
set(CMAKE_CROSSCOMPILING_EMULATOR "node;--no-experimental-fetch" CACHE STRING "" FORCE)
set(SALVO_WEB_TEST_LINK -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
   )

option(SALVO_WEB_DEBUG "Web page with the test hook and events shown in the console" OFF)

# The page: index.html with its .js, .wasm and .data (content and fonts packed).
function(salvo_web_page)
  target_sources(salvo_services PRIVATE "${CMAKE_SOURCE_DIR}/platform/web/web_uploader.cpp")
  file(GLOB web_srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/platform/web/*.cpp")
  list(FILTER web_srcs EXCLUDE REGEX "/web_uploader\\.cpp$")
  add_library(salvo_web STATIC ${web_srcs})
  target_include_directories(salvo_web PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(salvo_web PUBLIC salvo_gl salvo_wiring)
  if(SALVO_WEB_DEBUG)
    target_compile_definitions(salvo_web PUBLIC SALVO_WEB_DEBUG=1)
  endif()

  add_executable(salvo app/web/main.cpp)
  target_link_libraries(salvo PRIVATE salvo_web salvo_wiring salvo_gl salvo_everything)
  set_target_properties(salvo PROPERTIES OUTPUT_NAME index SUFFIX ".html")

  # The page has no fontconfig: each font of the map, found by family as the desktop finds
  # it, is packed under its "file" name in /fonts, beside its licence's notice.
  find_program(SALVO_FC_MATCH fc-match)
  if(NOT SALVO_FC_MATCH)
    message(FATAL_ERROR "fc-match not found: the web page's fonts are found by family (apt-get "
                        "install fontconfig)")
  endif()
  file(READ "${CMAKE_SOURCE_DIR}/content/fonts.json" fonts_json)
  string(JSON n LENGTH "${fonts_json}")
  # SHELL: keeps CMake from merging the repeated flag.
  # content/levels/ holds the sources tools/make_levels.py writes the scenes from: the game
  # never reads them.
  set(packed "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content"
      "SHELL:--exclude-file ${CMAKE_SOURCE_DIR}/content/levels"
      "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/packaging/fonts/OFL.txt@/fonts/OFL.txt")
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${fonts_json}" ${i})
    string(JSON family GET "${fonts_json}" "${key}" family)
    string(JSON style GET "${fonts_json}" "${key}" style)
    string(JSON name GET "${fonts_json}" "${key}" file)
    execute_process(COMMAND ${SALVO_FC_MATCH} -f "%{file}|%{family}" "${family}:style=${style}"
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "|" ";" found "${found}")
    list(GET found 0 font)
    list(GET found 1 families)
    string(REPLACE "," ";" families "${families}")
    if(NOT family IN_LIST families)
      message(FATAL_ERROR "content/fonts.json: ${key}: no font of the family ${family} is "
                          "installed (fontconfig offers ${font})")
    endif()
    list(APPEND packed "SHELL:--preload-file ${font}@/fonts/${name}")
  endforeach()
  # A response file: through Ninja the '$' of these names would be escaped twice.
  set(rsp "${CMAKE_BINARY_DIR}/web-link.rsp")
  file(WRITE "${rsp}"
       "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=[\"$autoResumeAudioContext\",\"$dynCall\"]\n")
  set(web_dir "${CMAKE_SOURCE_DIR}/app/web")
  target_link_options(salvo PRIVATE
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0
    -lidbfs.js "@${rsp}"
    "-sEXPORTED_RUNTIME_METHODS=[\"FS\",\"ccall\",\"UTF8ToString\"]"
    "-sEXPORTED_FUNCTIONS=[\"_main\",\"_malloc\",\"_free\"]"
    "SHELL:--shell-file ${web_dir}/shell.html" "SHELL:--pre-js ${web_dir}/page.js"
    "SHELL:--pre-js ${web_dir}/uploader.js" ${packed})
  set_property(TARGET salvo APPEND PROPERTY LINK_DEPENDS "${web_dir}/shell.html"
               "${web_dir}/page.js" "${web_dir}/uploader.js" "${CMAKE_SOURCE_DIR}/content/fonts.json")
endfunction()

# Tests of what a page does not have: other processes (fork, the content generators run by
# python), the analytics writer thread and file change notification (content hot reload).
set(SALVO_WEB_SKIPPED_TESTS "SqlitePrefs.DeleteAllWipesStoredAndPendingAtOnce:\
SqlitePrefs.KilledDuringSaveLeavesOldOrNewValuesNeverAMix:\
JsonlAnalytics.StuckWriterNeverBlocksSendAndDropsOverflowOnce:WatchContent.*:Generators.*")

# A test program per area, built from the sources that need neither a GL context nor the
# game's own executable (both missing under node).
function(salvo_web_tests)
  file(GLOB areas LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/tests/*")
  foreach(area_dir ${areas})
    if(IS_DIRECTORY ${area_dir} AND NOT area_dir MATCHES "/fixtures$")
      get_filename_component(area ${area_dir} NAME)
      file(GLOB srcs CONFIGURE_DEPENDS "${area_dir}/*.cpp")
      if(srcs)
        salvo_web_test(${area} "${srcs}")
      endif()
    endif()
  endforeach()
endfunction()

function(salvo_web_test area srcs)
  # The uploader needs libcurl and a sender thread, render and screens a GL context, the runner
  # the game's executable.
  if(area MATCHES "^(render|screens|runner|analytics)$")
    return()
  endif()
  set(kept)
  foreach(s ${srcs})
    file(READ "${s}" text)
    if(NOT text MATCHES "SALVO_BINARY|posix_spawn|renderTo|platform/render/gl/")
      list(APPEND kept "${s}")
    endif()
  endforeach()
  if(NOT kept)
    return()
  endif()
  add_executable(test_${area} ${kept})
  if(area STREQUAL "core")
    target_link_libraries(test_${area} PRIVATE salvo_core GTest::gtest GTest::gtest_main)
  else()
    target_link_libraries(test_${area} PRIVATE salvo_wiring salvo_everything GTest::gtest
                          GTest::gtest_main)
  endif()
  # The desktop finds GoogleMock's headers among the system's.
  target_link_libraries(test_${area} PRIVATE gmock)
  # Optimising test bodies with emcc's exception handling takes clang many minutes per file;
  # the code under test keeps its optimisation.
  target_compile_options(test_${area} PRIVATE -O0)
  target_compile_definitions(test_${area} PRIVATE
    SALVO_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures" SALVO_BINARY="")
  target_link_options(test_${area} PRIVATE ${SALVO_WEB_TEST_LINK})
  add_test(NAME web_${area} COMMAND test_${area} "--gtest_filter=-${SALVO_WEB_SKIPPED_TESTS}")
  set_tests_properties(web_${area} PROPERTIES TIMEOUT 900)
endfunction()
