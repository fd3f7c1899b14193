# cmake -DROOT=<source tree> -DWORK=<scratch folder> -P host_layer_check_test.cmake
#
# Copies the host's sources, proves the layer check passes on them as they
# are, then plants one include (or file) at a time and proves the check
# fails naming it, or, for the includes a layer may make, still passes.
cmake_minimum_required(VERSION 3.20)
set(check "${ROOT}/cmake/QelHostLayerCheck.cmake")
set(failures "")

function(run_check expect_pass label expected_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${WORK}/tree" -P "${check}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_pass AND NOT result EQUAL 0)
    set(failures "${failures}\n${label}: the check failed:\n${err}" PARENT_SCOPE)
  elseif(NOT expect_pass AND result EQUAL 0)
    set(failures "${failures}\n${label}: the check passed" PARENT_SCOPE)
  elseif(NOT expect_pass AND NOT err MATCHES "${expected_text}")
    set(failures "${failures}\n${label}: the check did not name ${expected_text}:\n${err}"
      PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}/tree")
file(COPY "${ROOT}/server" DESTINATION "${WORK}/tree")
run_check(TRUE "the sources as they are" "")

# file | include planted in it | passes | what the failure names
set(plants
  "common/text_utilities.h|server/http/http_server.h|FALSE|common/text_utilities.h: server/http/http_server.h"
  "engine/engine.h|server/boundary/cells.h|FALSE|engine/engine.h: server/boundary/cells.h"
  "engine/csv.h|server/engine/odbc/odbc_text.h|FALSE|engine/csv.h: server/engine/odbc/odbc_text.h"
  "engine/odbc/odbc_text.h|server/engine/sqlite/state.h|FALSE|odbc_text.h: server/engine/sqlite/state.h"
  "site/site.h|server/pages/page_scanner.h|FALSE|site/site.h: server/pages/page_scanner.h"
  "boundary/cells.h|server/pages/admin_routes.h|FALSE|boundary/cells.h: server/pages/admin_routes.h"
  "pages/page_processor.h|server/requests/request_pipeline.h|FALSE|page_processor.h: server/requests/"
  "requests/request_pipeline.h|server/http/worker_pool.h|FALSE|request_pipeline.h: server/http/"
  "http/worker_pool.h|server/cli/site_check.h|FALSE|worker_pool.h: server/cli/site_check.h"
  "engine/engine.h|bridge/bridge_host.h|FALSE|engine/engine.h: bridge/bridge_host.h"
  "site/logs.h|tags/shared/tag_text.h|FALSE|site/logs.h: tags/shared/tag_text.h"
  "pages/error_report.h|server/no_layer.h|FALSE|error_report.h: server/no_layer.h"
  "cli/site_check.h|server/common/text_utilities.h|TRUE|"
  "http/worker_pool.h|server/site/metrics.h|TRUE|"
  "engine/odbc/odbc_text.h|server/engine/csv.h|TRUE|"
  "site/module_loader.h|bridge/bridge_host.h|TRUE|")
foreach(plant IN LISTS plants)
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 file)
  list(GET fields 1 include)
  list(GET fields 2 passes)
  list(GET fields 3 named)
  set(target "${WORK}/tree/server/${file}")
  file(READ "${target}" original)
  file(APPEND "${target}" "#include \"${include}\"\n")
  run_check(${passes} "${file} including ${include}" "${named}")
  file(WRITE "${target}" "${original}")
endforeach()

# A source beside the layer folders belongs to none.
file(WRITE "${WORK}/tree/server/stray.cpp" "// stray.cpp\n")
run_check(FALSE "a source beside the layer folders" "server/stray.cpp: outside every layer folder")
file(REMOVE "${WORK}/tree/server/stray.cpp")
file(REMOVE_RECURSE "${WORK}/tree")

if(failures)
  message(FATAL_ERROR "the host's layer check:${failures}")
endif()
