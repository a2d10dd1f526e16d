# The plain-text check of the views (cmake/refuse_markup_labels.cmake) refuses each way a view could show text
# as markup, and lets the plain helpers through. -DCHECK=<the check script> -DWORK=<scratch folder>
set(refused
  "auto* l = new QLabel(name, this);"
  "auto* l = new QLabel;"
  "class NameLabel : public QLabel {"
  "  Banner(QWidget* p) : QLabel(p) {}"
  "  QLabel title(name);"
  "  label->setTextFormat(Qt::AutoText);"
  "  cell->setToolTip(fileName);"
  "  setToolTip(fileName);"
  "  QToolTip::showText(pos, fileName);"
  "  QMessageBox::warning(this, title, fileName);"
  "  QMessageBox box(QMessageBox::Warning, title, fileName);"
  "  label->setText(QString::fromUtf8(e.what()));"
  "  tenvo::log(std::string(\"drag: \") + error->what ());")
set(allowed
  "auto* l = new PlainLabel(name, this);"
  "class NameLabel : public PlainLabel {"
  "  QLabel* title = findChild<QLabel*>();"
  "  setPlainToolTip(cell, fileName);"
  "  connect(l, &QLabel::linkActivated, l, open);"
  "// a comment may name new QLabel(x)"
  "  reportFailure(S::current().openProjectFailed, std::current_exception());"
  "  tenvo::log(\"drag end: \" + tenvo::exceptionText(e));")
file(MAKE_DIRECTORY ${WORK})
set(failures)
foreach(kind refused allowed)
  foreach(line ${${kind}})
    file(WRITE ${WORK}/view.cpp "#include \"plain_text/plain_label.h\"\n${line}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCES=${WORK}/view.cpp -P ${CHECK}
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(kind STREQUAL refused AND (rc EQUAL 0 OR NOT err MATCHES "shows text as markup|turns an exception into text"))
      list(APPEND failures "not refused: ${line}")
    elseif(kind STREQUAL allowed AND NOT rc EQUAL 0)
      list(APPEND failures "refused: ${line}: ${err}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the plain-text check is wrong:\n  ${text}")
endif()
