/*
 * Keeps a stack of pages in a QStackedWidget, with names_ in step beside it: one name per page,
 * empty for a page pushed without a route. make() builds a page from the factory found in a
 * process-wide map, so the initial route must be registered before a navigator is constructed.
 * Push, pop and replace all end in changed(), which drops the toasts and publishes the name now on
 * top.
 */
#include "ui/navigator.h"

#include <QPointer>
#include <map>
#include <stdexcept>

#include "ui/common/navigator_key.h"
#include "ui/common/toast.h"

namespace {
std::map<QString, RouteFactory>& routes() {
  static std::map<QString, RouteFactory> r;
  return r;
}
}  // namespace

void Navigator::registerRoute(const QString& name, RouteFactory factory) { routes()[name] = std::move(factory); }

Navigator* Navigator::root() { return dynamic_cast<Navigator*>(navigatorKey().currentWidget()); }

Navigator::Navigator(const QString& initialRoute, QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("Navigator"));
  push(initialRoute);
}

Navigator::~Navigator() = default;

QWidget* Navigator::make(const QString& name) {
  const auto it = routes().find(name);
  if (it == routes().end() || !it->second) throw std::invalid_argument("no route named " + name.toStdString());
  QWidget* page = it->second();
  if (!page) throw std::runtime_error("the route " + name.toStdString() + " made no page");
  page->setProperty("routeName", name);
  return page;
}

void Navigator::push(const QString& name) {
  QWidget* page = make(name);
  names_ << name;
  addWidget(page);
  setCurrentWidget(page);
  changed();
}

void Navigator::pushPage(QWidget* page) {
  names_ << QString();
  addWidget(page);
  setCurrentWidget(page);
  changed();
}

void Navigator::replace(const QString& name) {
  // The page is made first: if make() throws, the stack and names_ are still as they were.
  QWidget* page = make(name);
  QWidget* old = currentWidget();
  if (!names_.isEmpty()) names_.removeLast();
  names_ << name;
  addWidget(page);
  setCurrentWidget(page);
  if (old) {
    removeWidget(old);
    old->deleteLater();
  }
  changed();
}

bool Navigator::pop() {
  if (count() <= 1) return false;
  QWidget* top = widget(count() - 1);
  names_.removeLast();
  setCurrentIndex(count() - 2);
  removeWidget(top);
  // removeWidget() only takes the page out of the stack. Deletion waits for the event loop, since
  // a pop may be started from a handler of the page itself.
  top->deleteLater();
  changed();
  return true;
}

QCoro::Task<bool> Navigator::maybePop() {
  if (count() <= 1) co_return false;
  // The page's answer may take a while, and both the navigator and the page can be deleted
  // meanwhile.
  QPointer<Navigator> self(this);
  QPointer<QWidget> top = currentWidget();
  if (auto* guard = dynamic_cast<PopGuard*>(top.data())) {
    if (!co_await guard->willPop()) co_return false;
  }
  // the page may have been replaced while it was asked
  if (!self || !top || self->currentWidget() != top) co_return false;
  co_return self->pop();
}

QString Navigator::currentRoute() const { return names_.isEmpty() ? QString() : names_.last(); }

void Navigator::changed() {
  // toasts belong to the page they were shown on
  Toast::dismissAll();
  currentRouteNt_.force(currentRoute());
}
