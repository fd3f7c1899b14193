// Registration of the module with its host at 'MIni'.
#ifndef QEL_MODULE_REGISTRATION_H
#define QEL_MODULE_REGISTRATION_H

#include "qel/qel.h"

/// Computes the label keys, registers the module's name, version, vendor
/// and version-tracking address and its three tags, then fills the label
/// table. All seven registration calls are made whatever their outcomes;
/// true when all seven succeeded.
bool RegisterModule(QelRequest &request);

#endif // QEL_MODULE_REGISTRATION_H
