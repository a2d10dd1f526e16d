#pragma once
// An enumerator's name as moc records it (Q_ENUM, Q_ENUM_NS), and the enumerator of a name. Any thread.

#include <QMetaEnum>
#include <QString>
#include <QStringView>
#include <optional>

// The enumerator's own spelling; empty for a value with no enumerator.
template <typename E>
QString enumName(E value) {
  return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// The enumerator spelled exactly `name` (no scope prefix), if any.
template <typename E>
std::optional<E> enumFromName(QStringView name) {
  if (name.isEmpty() || name.contains(u':')) return std::nullopt;
  bool ok = false;
  const int value = QMetaEnum::fromType<E>().keyToValue(name.toLatin1().constData(), &ok);
  if (!ok) return std::nullopt;
  return static_cast<E>(value);
}
