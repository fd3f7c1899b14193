// The module's three tags: their registration flags and handlers, and the
// dispatch of one tag occurrence to its handler by case-blind name key.
#ifndef QEL_MODULE_TAG_TABLE_H
#define QEL_MODULE_TAG_TABLE_H

#include <stdint.h>

#include "foundation/qel_name_key.h"
#include "foundation/qel_string.h"
#include "qel/qel.h"
#include "qel/qel_tag_names.h"

typedef uint32_t (*QelTagHandler)(QelRequest &request, QelString &output);

struct QelTagEntry {
    const QelNameKey *name; // the tag's name key (a module global)
    uint32_t flags;         // the host's tag-kind bits, sent at registration
    QelTagHandler handler;  // appends the tag's HTML, returns its status
};

/// The table, in the order of QelTagNames (qel_tag_names.h), which gives
/// each tag its flags; QelTagCount entries.
const QelTagEntry &TagEntryAt(uint32_t index);

/// Puts another handler in the table entry at index and returns the one it
/// held. For tests that watch the dispatch without a real tag; never called
/// by the module, and never while a request runs.
QelTagHandler ReplaceTagHandler(uint32_t index, QelTagHandler handler);

/// Calls the handler of the first tag whose key equals tag, with the
/// request and the output text, and returns its status; 0, with output left
/// alone, when no tag matches.
uint32_t DispatchTag(QelRequest &request, const QelNameKey &tag, QelString &output);

#endif // QEL_MODULE_TAG_TABLE_H
