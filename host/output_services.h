// Host bridge: output into the page, the host's log, yielding and the
// host's error report.
#ifndef QEL_HOST_OUTPUT_SERVICES_H
#define QEL_HOST_OUTPUT_SERVICES_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "qel/qel.h"

/// 'MWtS': puts the text into the page in place of the tag. An empty text
/// makes no call and counts as ok. Returns ok.
bool WriteOutput(QelRequest &request, const QelString &text);

/// 'MWtL': writes an error entry (kind 'MLgE') to the host's log. Returns ok.
bool WriteLogEntry(QelRequest &request, const QelString &text);

/// 'MYld': lets the host attend to other work during a long loop. Returns ok.
bool YieldToHost(QelRequest &request);

/// 'MSEI': the host's error report; message and hint are HTML fragments
/// that the host shows in its own error format. Returns ok.
bool ReportError(QelRequest &request, const QelString &message, const QelString &hint);

/// The report of a failure of the database itself: ReportError with message
/// and hint, then WriteLogEntry with the message.
void ReportErrorAndLog(QelRequest &request, const QelString &message, const QelString &hint);

#endif // QEL_HOST_OUTPUT_SERVICES_H
