# Fails when a view could show text as markup: a label that is not a PlainLabel or a RichLabel, a text format
# set by hand, a tooltip or message box that does not go through the plain helpers. Fails too when a view
# reads an exception's own text: what the user reads of a failure is tenvo::userText's, through reportFailure.
# -DSOURCES=<list of files> -DSTAMP=<file written on success>; plain_label.* holds the helpers.
set(rules
  "new[ \t]+QLabel([^A-Za-z0-9_]|$)|[:,][ \t]*QLabel[ \t]*[({]|public[ \t]+QLabel([^A-Za-z0-9_]|$)|(^|[^A-Za-z0-9_:])QLabel[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({;]"
  "setTextFormat[ \t]*\\("
  "(^|[^A-Za-z0-9_])setToolTip[ \t]*\\(|QToolTip::showText"
  "QMessageBox::(warning|information|critical|question|about)[ \t]*\\(|QMessageBox[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({]")
# the last rule: an exception's own text
list(APPEND rules "(\\.|->)what[ \t]*\\([ \t]*\\)")
set(bad)
set(own_text)
foreach(f ${SOURCES})
  if(NOT EXISTS ${f})
    continue()
  endif()
  foreach(rule ${rules})
    set(into bad)
    if(rule MATCHES "what")
      set(into own_text)
    elseif(f MATCHES "/plain_label\\.(h|cpp)$")
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "${rule}")
    foreach(l ${lines})
      string(STRIP "${l}" l)
      if(NOT l MATCHES "^//")
        list(APPEND ${into} "${f}: ${l}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(own_text)
  list(JOIN own_text "\n  " text)
  message(FATAL_ERROR "a view turns an exception into text itself (use reportFailure, tenvo::userText or "
    "tenvo::exceptionText):\n  ${text}")
endif()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "a view shows text as markup (use PlainLabel, RichLabel, setPlainToolTip):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
