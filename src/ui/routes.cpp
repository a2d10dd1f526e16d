#include "ui/routes.h"

#include <functional>

#include "texts/s.h"
#include "ui/about/about_page.h"
#include "ui/account/account_page.h"
#include "ui/batch_page/batch_page.h"
#include "ui/export_image/export_image.h"
#include "ui/initpage/init_page.h"
#include "ui/layer_images/layer_images.h"
#include "ui/login/login_page.h"
#include "ui/navigator.h"
#include "ui/placeholder_page.h"

void registerAppRoutes() {
  registerLayerImagesRoute();
  registerExportImageRoute();
  registerBatchRoute();
  registerInitPageRoute();
  registerAboutRoute();
  registerLoginRoute();
  registerAccountRoute();
  struct Entry {
    QString name;
    QString S::*title;
  };
  const Entry entries[] = {
      {Routes::home, &S::Home},         {Routes::layerImages, &S::Edit_photo}, {Routes::exportImages, &S::Export_Image},
      {Routes::about, &S::about},       {Routes::account, &S::Account},        {Routes::login, &S::login},
      {Routes::batch, &S::batchCutout},
  };
  for (const Entry& e : entries) {
    if (Navigator::hasRoute(e.name)) continue;
    const auto title = e.title;
    const QString name = e.name;
    Navigator::registerRoute(name, [title, name] {
      auto* page = new PlaceholderPage(S::current().*title);
      page->setObjectName(name + QStringLiteral("Page"));
      return page;
    });
  }
}
