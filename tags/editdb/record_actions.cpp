// The record actions (add, duplicate, update from the posted values) and the
// two confirmations before records are deleted. Not built yet: each ends
// the controller's chain with EditorStatusNotYetAvailable.
#include "tags/editdb/editor.h"
#include "tags/editdb/screen_frame.h"

uint32_t AddRecordAction(QelRequest &request, QelDatabaseHandle handle)
{
    (void)request;
    (void)handle;
    return EditorStatusNotYetAvailable;
}

uint32_t DuplicateRecordAction(QelRequest &request, QelDatabaseHandle handle)
{
    (void)request;
    (void)handle;
    return EditorStatusNotYetAvailable;
}

uint32_t UpdateRecordAction(QelRequest &request, QelDatabaseHandle handle)
{
    (void)request;
    (void)handle;
    return EditorStatusNotYetAvailable;
}

uint32_t ShowDeleteRecordConfirmation(QelRequest &request, QelString &output,
                                      QelDatabaseHandle handle)
{
    (void)request;
    (void)output;
    (void)handle;
    return EditorStatusNotYetAvailable;
}

uint32_t ShowDeleteAllConfirmation(QelRequest &request, QelString &output, QelDatabaseHandle handle)
{
    (void)request;
    (void)output;
    (void)handle;
    return EditorStatusNotYetAvailable;
}
