// metrics_page.cpp: the metrics and health pages.
#include "server/pages/metrics_page.h"

#include "server/engine/engine.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "server/site/metrics.h"
#include "server/site/site.h"

namespace qelhost {

// Fills the replies for two monitoring pages, both marked no-store so that each request sees the
// present state. The metrics page adds two gauges read at this moment to the registry's text; the
// health page tries the database and reduces the outcome to 200 or 503.
void MetricsPage(Site &site, const HttpRequest &, PageContext &, HttpReply *reply)
{
    reply->contentType = "text/plain; version=0.0.4; charset=utf-8";
    reply->headers.emplace_back("Cache-Control", "no-store");
    reply->body = site.Counters().Text(
        {{"qel_http_workers", double(site.Settings().threads)},
         {"qel_odbc_pool_connections", double(site.DataSources()->Pool().Count())}});
}

void HealthPage(Site &site, const HttpRequest &, PageContext &, HttpReply *reply)
{
    reply->contentType = "text/plain; charset=utf-8";
    reply->headers.emplace_back("Cache-Control", "no-store");
    bool healthy = false;
    if (!site.DefaultConnection().empty()) {
        // The site's pages run on its data source: that must answer now.
        healthy = site.DataSources()->Answers(site.DefaultConnection());
    } else if (const std::shared_ptr<Engine> &engine = site.DatabaseEngine()) {
        // The reason is collected because Acquire takes a place for it, but it never reaches the
        // reply.
        std::string error;
        std::unique_ptr<Connection> connection = engine->Acquire(&error);
        if (connection) {
            healthy = connection->Exec("SELECT count(*) FROM qel_databases", nullptr);
            // Given back whether or not the query succeeded; without a connection there is nothing
            // to release and the answer stays 503.
            engine->Release(std::move(connection));
        }
    }
    reply->status = healthy ? 200 : 503;
    reply->body = healthy ? "ok\n" : "unavailable\n";
}

} // namespace qelhost
