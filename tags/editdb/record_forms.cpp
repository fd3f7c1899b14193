// The record form (the current record in editable controls, its ID in a
// hidden field) and the new-record form (empty controls). Not built yet:
// both end the controller's chain with EditorStatusNotYetAvailable, which
// the host reports as a failed tag.
#include "tags/editdb/editor.h"
#include "tags/editdb/screen_frame.h"

uint32_t ShowRecordForm(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                        const QelString &recordIdFieldName)
{
    (void)request;
    (void)output;
    (void)handle;
    (void)recordIdFieldName;
    return EditorStatusNotYetAvailable;
}

uint32_t ShowNewRecordForm(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                           bool afterSubmit)
{
    (void)request;
    (void)output;
    (void)handle;
    (void)afterSubmit;
    return EditorStatusNotYetAvailable;
}
