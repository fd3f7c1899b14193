// database_backend.cpp: the factory of data source backends.
#include "server/engine/database_backend.h"

#include <utility>

namespace qelhost {

namespace {

DataSourceBackendFactory &Factory()
{
    static DataSourceBackendFactory factory;
    return factory;
}

} // namespace

void SetDataSourceBackendFactory(DataSourceBackendFactory factory)
{
    Factory() = std::move(factory);
}

const DataSourceBackendFactory &InstalledDataSourceBackendFactory()
{
    return Factory();
}

} // namespace qelhost
