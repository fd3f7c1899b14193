// host_services.h: every host service the module calls, by family (the
// host-call layer, library qelhostcalls).
#ifndef QEL_HOST_HOST_SERVICES_H
#define QEL_HOST_HOST_SERVICES_H

#include "host/database_services.h"
#include "host/field_services.h"
#include "host/odbc_services.h"
#include "host/output_services.h"
#include "host/page_services.h"
#include "host/preference_services.h"
#include "host/record_services.h"
#include "host/search_services.h"
#include "host/transfer_services.h"

#endif // QEL_HOST_HOST_SERVICES_H
