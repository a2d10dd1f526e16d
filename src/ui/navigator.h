#pragma once
// The page navigator: a stack of pages opened by route name. Each route makes its page anew from a factory
// registered by name; registering a name again replaces its factory. UI thread only.

#include <QCoroTask>
#include <QStackedWidget>
#include <QStringList>
#include <functional>

#include "utils/notifier.h"

using RouteFactory = std::function<QWidget*()>;

// A page that may refuse or delay being left (an editor saving its work) implements this.
class PopGuard {
 public:
  virtual ~PopGuard() = default;
  // True when the page may be left now.
  virtual QCoro::Task<bool> willPop() = 0;
};

class Navigator : public QStackedWidget {
 public:
  explicit Navigator(const QString& initialRoute, QWidget* parent = nullptr);
  ~Navigator() override;

  static void registerRoute(const QString& name, RouteFactory factory);
  // The navigator of the root view, or null when there is none.
  static Navigator* root();

  // Fail with std::invalid_argument for a name without a route.
  void push(const QString& name);
  // Pushes a page made by the caller, without a route of its own (its name in the stack is empty).
  void pushPage(QWidget* page);
  void replace(const QString& name);
  // Removes the top page; false when only the first page is left.
  bool pop();
  // Asks the top page (when it is a PopGuard) before popping; true when it popped.
  QCoro::Task<bool> maybePop();

  QString currentRoute() const;
  QStringList routeStack() const { return names_; }
  QWidget* currentPage() const { return currentWidget(); }
  // The name of the route on top; changes on every push, pop and replace.
  Notifier<QString>& currentRouteNt() { return currentRouteNt_; }

 private:
  QWidget* make(const QString& name);
  void changed();

  QStringList names_;
  Notifier<QString> currentRouteNt_;
};
