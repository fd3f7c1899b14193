// admin_routes.cpp: the table of the host's own pages under /qel-admin/.
// Each page lives in a file of its own; adding one is adding a row here.
#include "server/pages/admin_routes.h"

#include "server/pages/metrics_page.h"
#include "server/pages/preferences_page.h"
#include "server/pages/transfers_page.h"

namespace qelhost {

namespace {

const AdminRoute kRoutes[] = {
    {"/qel-admin/metrics", true, &MetricsPage},
    {"/qel-admin/health", false, &HealthPage},
    {kPreferencesPage, true, &PreferencesPage},
    {kTransfersPage, true, &TransfersPage},
    {nullptr, false, nullptr},
};

} // namespace

const AdminRoute *FindAdminRoute(std::string_view path)
{
    for (const AdminRoute &route : kRoutes)
        if (route.path && path == route.path)
            return &route;
    return nullptr;
}

} // namespace qelhost
