# cmake -DSOURCE_DIR=<root> -P CheckLayers.cmake: fails when a source file includes a header of a
# layer above its own, or when code below the front ends includes a GUI header, naming the line.
# Run before every build (the target orvelle_layers), so the order of the layers is kept by the
# build rather than by review.

cmake_policy(VERSION 3.25)

# What each folder may include: itself and the layers below it.
set(allowed_platform platform)
set(allowed_support support platform)
set(allowed_http http platform)
set(allowed_net net http support platform)
set(allowed_engine engine net http support platform)
set(allowed_export export engine net http support platform)
set(allowed_app_common app/common export engine net http support platform)
set(allowed_app_fetch app/fetch app/common export engine net http support platform)
set(allowed_app_window app/window app/common ui export engine net http support platform)
set(allowed_ui ui platform)
# The engine's rooms, each using only those before it (see engine/CMakeLists.txt).
set(below_engine net http support platform)
set(allowed_engine_geometry engine/geometry ${below_engine})
set(allowed_engine_tiles engine/tiles engine/geometry ${below_engine})
set(allowed_engine_area engine/area engine/tiles engine/geometry ${below_engine})
set(allowed_engine_hosts engine/hosts engine/geometry ${below_engine})
set(allowed_engine_folder engine/folder engine/geometry ${below_engine})
set(allowed_engine_threads engine/threads engine/geometry ${below_engine})
set(allowed_engine_run engine/run engine/threads engine/folder engine/hosts engine/area
    engine/tiles engine/geometry ${below_engine})
set(allowed_tools tools)
# Only the window's rooms draw.
set(gui_folders app/window ui)

set(problems "")
set(engine_rooms engine/geometry engine/tiles engine/area engine/hosts engine/folder engine/threads
    engine/run)
foreach(folder platform support http net ${engine_rooms} export app/common app/fetch app/window ui tools)
    string(REPLACE "/" "_" key "${folder}")
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^#include [<\"]")
        foreach(line IN LISTS includes)
            if(line MATCHES "^#include \"((app|engine)/[a-z]+|[a-z]+)/")
                set(target "${CMAKE_MATCH_1}")
                # Above the engine its rooms are one layer.
                if(target MATCHES "^engine/" AND NOT folder MATCHES "^engine/")
                    set(target engine)
                endif()
                if(NOT target IN_LIST allowed_${key})
                    string(APPEND problems "${source}: ${line}: ${folder} may not include ${target}\n")
                endif()
            elseif(line MATCHES "^#include <wx/" AND NOT folder IN_LIST gui_folders)
                string(APPEND problems "${source}: ${line}: only ${gui_folders} include GUI headers\n")
            endif()
        endforeach()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "Includes against the layers:\n${problems}")
endif()
