// Every test of this program finds the operations' panels registered, as the app does at start-up.

#include "ui/operation_panels/operation_panels.h"

namespace {

[[maybe_unused]] const bool kRegistered = (registerOperationPanels(), true);

}  // namespace
