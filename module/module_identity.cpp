// The module's identity and tag names, built at library load in this order;
// the tag names come from the contract's table (qel_tag_names.h).
#include "module/module_identity.h"

#include "qel/qel_tag_names.h"

#ifndef QEL_VERSION_TRACKER
#error "QEL_VERSION_TRACKER (the version-tracking address) must be defined by the build"
#endif

namespace QelModuleIdentity {
const QelString name("Database Module");
const QelString version("2.1.8");
const QelString vendor("Orlanvik Software, Inc.");
const QelString versionTracker(QEL_VERSION_TRACKER);
} // namespace QelModuleIdentity

namespace QelTagName {
const QelNameKey editDatabase(QelTagNames[QelTagEditDatabase].name, QelString::IgnoreCase);
const QelNameKey modifyDatabase(QelTagNames[QelTagModifyDatabase].name, QelString::IgnoreCase);
const QelNameKey searchDatabase(QelTagNames[QelTagSearchDatabase].name, QelString::IgnoreCase);
const QelString list[QelTagCount + 1] = {QelString(QelTagNames[QelTagEditDatabase].name),
                                         QelString(QelTagNames[QelTagModifyDatabase].name),
                                         QelString(QelTagNames[QelTagSearchDatabase].name),
                                         QelString()};
} // namespace QelTagName
