#include "plain_text/plain_label.h"

#include <QTextDocument>

// The format comes before the text, so that no text is ever parsed as markup, not even once.
PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

RichLabel::RichLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::RichText); }

void setPlainToolTip(QWidget* widget, const QString& text) {
  // a tooltip has no format of its own: Qt takes it for markup exactly when mightBeRichText says so
  widget->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text);
}

QMessageBox::StandardButton askPlain(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, QString(), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
