/*
 * Gathers the pages' own registration functions behind one call; a new page needs its call added
 * here.
 */
#include "ui/routes.h"

#include "ui/about/about_page.h"
#include "ui/account/account_page.h"
#include "ui/batch_page/batch_page.h"
#include "ui/export_image/export_image.h"
#include "ui/initpage/init_page.h"
#include "ui/layer_images/layer_images.h"
#include "ui/login/login_page.h"

void registerAppRoutes() {
  registerLayerImagesRoute();
  registerExportImageRoute();
  registerBatchRoute();
  registerInitPageRoute();
  registerAboutRoute();
  registerLoginRoute();
  registerAccountRoute();
}
