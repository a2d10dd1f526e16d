/*
 * Stacks a top bar with the given title above empty space, and the stretch keeps the bar at the
 * top.
 */
#include "ui/placeholder_page.h"

#include <QVBoxLayout>

#include "ui/top_bar.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new TopBar(title, this));
  column->addStretch(1);
}
