#pragma once
// The ways to reach the maker, per edition.

#include <QList>
#include <QString>

class BuildEnvironment;

struct ContactWay {
  QString title{};  // shown before the value
  QString value{};  // account name or address, shown and copied
  QString link{};   // opened in the browser; empty when none
  QString image{};  // asset path of a QR card; empty when none
  QString icon{};   // name of an icon of the icon set ("email")

  // A new list at every call.
  static QList<ContactWay> contactWayList();
  static QList<ContactWay> contactWayList(const BuildEnvironment& env);
};
