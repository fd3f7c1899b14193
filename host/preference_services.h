// Host bridge: the host's preference store and the registration of the
// module and its tags.
#ifndef QEL_HOST_PREFERENCE_SERVICES_H
#define QEL_HOST_PREFERENCE_SERVICES_H

#include <stdint.h>

#include "foundation/qel_name_key.h"
#include "foundation/qel_string.h"
#include "qel/qel.h"

/// 'MSPr': stores a preference. Returns ok.
bool SetPreference(QelRequest &request, const QelString &name, const QelString &value);

/// 'MGPr': a stored preference; defaultValue after a failure (an absent
/// preference included).
bool GetPreference(QelRequest &request, const QelString &name, const QelString &defaultValue,
                   QelString &value);

/// 'MRPr': removes a preference, so that it reads as absent. Returns ok.
bool RemovePreference(QelRequest &request, const QelString &name);

/// 'MRMN', 'MRMV', 'MRMA', 'MRVt': the module's identity. Each returns ok.
bool RegisterModuleName(QelRequest &request, const QelString &name);
bool RegisterModuleVersion(QelRequest &request, const QelString &version);
bool RegisterModuleVendor(QelRequest &request, const QelString &vendor);
bool RegisterVersionTracker(QelRequest &request, const QelString &address);

/// 'MRfT': registers a tag by its key's name with the host's tag-kind
/// flags (QelTagFlagContainer, QelTagFlagEmpty, ...). Returns ok.
bool RegisterTag(QelRequest &request, const QelNameKey &tag, uint32_t flags);

#endif // QEL_HOST_PREFERENCE_SERVICES_H
