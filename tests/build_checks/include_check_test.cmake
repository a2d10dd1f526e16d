# The include check of the libraries below the views (cmake/refuse_widget_includes.cmake): without widgets, no
# widget header and no view; with -DVIEWS_ONLY=ON (widgets of their own allowed), no view.
# -DCHECK=<the check script> -DWORK=<scratch folder>
# mode|line|refused or allowed
set(cases
  "full|#include \"ui/common/report.h\"|refused"
  "full|  #  include <QWidget>|refused"
  "full|#include <QtWidgets/QLabel>|refused"
  "full|#include <gtest/gtest.h>|refused"
  "full|#include \"utils/log.h\"|allowed"
  "full|#include <QImage>|allowed"
  "full|// #include \"ui/common/report.h\" in a comment|allowed"
  "views|#include \"ui/common/pickers.h\"|refused"
  "views|#include <ui/common/plain_label.h>|refused"
  "views|#include <QWidget>|allowed"
  "views|#include \"plain_text/plain_label.h\"|allowed"
  "views|#include \"pictures/picture_read.h\"|allowed")
file(MAKE_DIRECTORY ${WORK})
set(failures)
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 mode)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  set(views_only)
  if(mode STREQUAL views)
    set(views_only -DVIEWS_ONLY=ON)
  endif()
  file(WRITE ${WORK}/unit.cpp "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCES=${WORK}/unit.cpp -DSTAMP=${WORK}/stamp ${views_only} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(expected STREQUAL refused AND (rc EQUAL 0 OR NOT err MATCHES "includes in a library without widgets|include of the views"))
    list(APPEND failures "not refused (${mode}): ${line}")
  elseif(expected STREQUAL allowed AND NOT rc EQUAL 0)
    list(APPEND failures "refused (${mode}): ${line}: ${err}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the include check is wrong:\n  ${text}")
endif()
