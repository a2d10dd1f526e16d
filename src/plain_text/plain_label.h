#pragma once
// Labels and tooltips whose text is never read as markup. Text from outside (names, addresses, answers of the
// services, error details) is shown as it is: a label is a PlainLabel, a tooltip goes through setPlainToolTip.
// Only the program's own composed texts are rich, in a RichLabel, with every outside part escaped. The build
// refuses any other label, text format or tooltip under ui/. UI thread only.

#include <QLabel>
#include <QMessageBox>

class PlainLabel : public QLabel {
 public:
  explicit PlainLabel(QWidget* parent = nullptr);
  explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

// Rich text that the program composed itself; outside parts are escaped with toHtmlEscaped() first.
class RichLabel : public QLabel {
 public:
  explicit RichLabel(QWidget* parent = nullptr);
};

// The tooltip shows `text` as it is: text that Qt would take for markup is escaped, anything else is kept.
void setPlainToolTip(QWidget* widget, const QString& text);

// A message box of its own that shows `text` as it is, until the user answers; the button chosen.
QMessageBox::StandardButton askPlain(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
