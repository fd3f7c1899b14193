// The module's identity and the names of its three tags.
// Built once when the library is loaded (before the host has delivered its
// memory hooks, so their blocks come from the run-time heap) and unchanged
// until it is unloaded; requests only read them. Name keys are made with
// QelString::IgnoreCase, so a key compares equal with the same name in any
// letter case.
#ifndef QEL_MODULE_MODULE_IDENTITY_H
#define QEL_MODULE_MODULE_IDENTITY_H

#include "foundation/qel_name_key.h"
#include "foundation/qel_string.h"
#include "qel/qel_tag_names.h"

/// What the module tells the host about itself at registration.
namespace QelModuleIdentity {
extern const QelString name;           // "Database Module"
extern const QelString version;        // "2.1.8"
extern const QelString vendor;         // "Orlanvik Software, Inc."
extern const QelString versionTracker; // the build's version-tracking address
} // namespace QelModuleIdentity

/// The three tags, in the tag table's order.
namespace QelTagName {
extern const QelNameKey editDatabase;   // qelEditDatabase
extern const QelNameKey modifyDatabase; // qelModifyDatabase
extern const QelNameKey searchDatabase; // qelSearchDatabase
/// The tag names as texts in the table's order, ended by an empty entry.
extern const QelString list[QelTagCount + 1];
} // namespace QelTagName

#endif // QEL_MODULE_MODULE_IDENTITY_H
