#pragma once
// The tick box "I have read and agree to" with the Terms of Use and Privacy Policy links; it can shake
// sideways to draw attention. UI thread only.

#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "plain_text/plain_label.h"

class QCheckBox;

// A piece of text that opens an address when clicked: underlined, with a pointing-hand cursor.
class LinkTextSpan : public PlainLabel {
 public:
  LinkTextSpan(const QString& url, const QString& styleSheet, const QString& text, QWidget* parent = nullptr);
  const QString& url() const { return url_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QString url_;
};

// The sideways offset of the shake, in pixels, `ms` after it started: 0, 10, -10, 5, -5 and 0 at each fifth
// of 400 ms, linear between them.
double agreementShakeOffset(int ms);

class AgreementCheckbox : public QWidget {
 public:
  AgreementCheckbox(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

  bool ticked() const { return ticked_; }
  // Sets the box from outside; does not call onChanged.
  void setValue(bool value);
  // Plays the shake once from its start, also while it runs.
  void shake();
  // The current sideways offset of the row.
  int offset() const { return offset_; }
  QCheckBox* box() const { return box_; }
  const QList<LinkTextSpan*>& links() const { return links_; }
  QSize sizeHint() const override;

  static constexpr int kShakeMs = 400;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void flip();
  void place();

  std::function<void(bool)> onChanged_;
  bool ticked_;
  int offset_ = 0;
  QWidget* row_;
  QCheckBox* box_;
  QList<LinkTextSpan*> links_;
  QVariantAnimation controller_;
};
