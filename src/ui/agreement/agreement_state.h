#pragma once
// The agreement text of the global dialog: a bold heading and the links to the policies. The first-launch
// form offers the privacy policy only.

#include <QLabel>
#include <optional>

class AgreementState : public QLabel {
 public:
  explicit AgreementState(bool welcome, std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
};
