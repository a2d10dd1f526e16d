# Fails when a view could show text as markup: a label that is not a PlainLabel or a RichLabel, a text format
# set by hand, a tooltip or message box that does not go through the plain helpers.
# -DSOURCES=<list of files> -DSTAMP=<file written on success>; plain_label.* and report.cpp hold the helpers.
set(rules
  "new[ \t]+QLabel([^A-Za-z0-9_]|$)|[:,][ \t]*QLabel[ \t]*[({]|public[ \t]+QLabel([^A-Za-z0-9_]|$)|(^|[^A-Za-z0-9_:])QLabel[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({;]"
  "setTextFormat[ \t]*\\("
  "(^|[^A-Za-z0-9_])setToolTip[ \t]*\\(|QToolTip::showText"
  "QMessageBox::(warning|information|critical|question|about)[ \t]*\\(|QMessageBox[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({]")
set(bad)
foreach(f ${SOURCES})
  if(NOT EXISTS ${f} OR f MATCHES "/plain_label\\.(h|cpp)$")
    continue()
  endif()
  foreach(rule ${rules})
    if(f MATCHES "/common/report\\.cpp$" AND rule MATCHES "QMessageBox|setTextFormat")
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "${rule}")
    foreach(l ${lines})
      string(STRIP "${l}" l)
      if(NOT l MATCHES "^//")
        list(APPEND bad "${f}: ${l}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "a view shows text as markup (use PlainLabel, RichLabel, setPlainToolTip):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
