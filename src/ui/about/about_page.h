#pragma once
// The page of the route "about": logo, name and version, the update check, rating, contact and the privacy
// policy.

#include <QString>
#include <QWidget>

class BuildEnvironment;

// "Version No. " + version + "+" + build number + "(" + build tag + ")"
QString aboutVersionLine();

class AboutPage : public QWidget {
 public:
  explicit AboutPage(QWidget* parent = nullptr);
  // The entries of another edition; for tests.
  AboutPage(const BuildEnvironment& env, QWidget* parent);
};

void registerAboutRoute();
