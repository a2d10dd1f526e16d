/*
 * Says yes at once on platforms other than xcb, and on xcb uses the X connection Qt already holds
 * to look for an owner of the compositing manager's selection, a failed lookup counting as no
 * compositor.
 */
#include "platform/window_translucency.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>

namespace {

// The X screen the display name points at (":0.1" is screen 1).
int screenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const int dot = display.lastIndexOf('.');
  const int colon = display.lastIndexOf(':');
  // A dot before the last colon belongs to the host name: in "a.b:0" the dot is at 1 and the colon
  // at 3, so the screen is 0.
  if (dot <= colon) return 0;
  bool ok = false;
  const int n = display.mid(dot + 1).toInt(&ok);
  return ok ? n : 0;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
bool x11CompositorRuns(xcb_connection_t* connection) {
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber());
  // The 1 asks for an existing atom only; if there is none, no program has claimed the selection.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
  if (!atom) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

}  // namespace

bool windowsCanBeTranslucent() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  return x11CompositorRuns(x11->connection());
}
