// metrics_page.h: /qel-admin/metrics, the metrics registry in the
// Prometheus text format, and /qel-admin/health, the health check.
#ifndef QELHOST_PAGES_METRICS_PAGE_H
#define QELHOST_PAGES_METRICS_PAGE_H

#include "server/pages/admin_routes.h"

namespace qelhost {

// /qel-admin/metrics (protected): the registry as Prometheus text.
void MetricsPage(Site &site, const HttpRequest &request, PageContext &form, HttpReply *reply);
// /qel-admin/health (open to all): 200 "ok" when the site's database opens
// (its default data source, when it has one), 503 otherwise; never any detail.
void HealthPage(Site &site, const HttpRequest &request, PageContext &form, HttpReply *reply);

} // namespace qelhost

#endif
