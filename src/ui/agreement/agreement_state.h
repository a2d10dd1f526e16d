#pragma once
// The agreement text of the global dialog: a bold heading and the links to the policies. The first-launch
// form offers the privacy policy only.

#include <optional>

#include "plain_text/plain_label.h"

class AgreementState : public RichLabel {
 public:
  explicit AgreementState(bool welcome, std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
};
