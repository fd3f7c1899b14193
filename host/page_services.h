// Host bridge: the current tag, its parameters and body, the request's path
// and post arguments, CGI and page variables, file paths and the language.
//
// Every operation returns normally: a failure comes back as false, a default
// or an empty text. Only running out of memory for a buffer throws
// (QelObject::MemoryAllocationFailure). Names are sent as the module spells
// them; texts the host answers go through the 'MBtS' buffer protocol.
#ifndef QEL_HOST_PAGE_SERVICES_H
#define QEL_HOST_PAGE_SERVICES_H

#include <stdint.h>

#include "foundation/qel_name_key.h"
#include "foundation/qel_string.h"
#include "qel/qel.h"

/// 'MTag': the name of the tag being processed, as a case-blind name key
/// (its name as written in the page); the empty key after a failure.
QelNameKey GetCurrentTag(QelRequest &request);

/// 'MTPm': occurrence index of the parameter named by the key. True and the
/// value on success (a parameter present without a value gives ""), false
/// and defaultValue after a failure.
bool GetTagParameter(QelRequest &request, const QelNameKey &name, uint32_t index,
                     const QelString &defaultValue, QelString &value);

/// 'MTPm' with the value as a case-blind name key; defaultKey after a failure.
bool GetTagParameterKey(QelRequest &request, const QelNameKey &name, uint32_t index,
                        const QelNameKey &defaultKey, QelNameKey &value);

/// 'MTPI': the parameter at position index (0 = first of the tag). True with
/// its name as a case-blind key and its value; outputs untouched otherwise.
bool GetTagParameterAt(QelRequest &request, uint32_t index, QelNameKey &name, QelString &value);

/// GetTagParameter with an empty default; when the parameter is missing,
/// reports it to the host (ReportError) as the missing-parameter message
/// naming the current tag and the key's name. Returns ok.
bool GetRequiredTagParameter(QelRequest &request, const QelNameKey &name, uint32_t index,
                             QelString &value);

/// GetTagParameterKey with an empty default and the same missing-parameter
/// report. Returns ok.
bool GetRequiredTagParameterKey(QelRequest &request, const QelNameKey &name, uint32_t index,
                                QelNameKey &value);

/// Reports a missing tag parameter: message and hint naming the current tag
/// (asked afresh) and the parameter, to ReportError only.
void ReportMissingTagParameter(QelRequest &request, const QelNameKey &name);

/// 'MTBd': the text between the tag's opening and closing tags, written by
/// the host straight into the string; "" after a failure.
QelString GetTagBody(QelRequest &request);

/// 'MPAr': occurrence index of a query-string argument; defaultValue after
/// a failure.
bool GetPathArgument(QelRequest &request, const QelString &name, uint32_t index,
                     const QelString &defaultValue, QelString &value);

/// 'MFAr': occurrence index of a posted form argument; defaultValue after a
/// failure. An argument posted only with empty values counts as not posted.
bool GetPostArgument(QelRequest &request, const QelString &name, uint32_t index,
                     const QelString &defaultValue, QelString &value);

/// 'MCGI': a CGI variable ("SCRIPT_NAME", ...); "" after a failure.
QelString GetCgiVariable(QelRequest &request, const QelString &name);

/// 'MSPV': sets a page variable. Returns ok.
bool SetPageVariable(QelRequest &request, const QelString &name, const QelString &value);

/// 'MGPV': a page variable; defaultValue after a failure.
bool GetPageVariable(QelRequest &request, const QelString &name, const QelString &defaultValue,
                     QelString &value);

/// 'MRCP': hands a file path to the host, which answers the path to use.
/// On success path becomes the host's answer; otherwise it stays as it was.
bool ResolvePath(QelRequest &request, QelString &path);

/// 'MGDL': the page's language code (QelLanguageEnglish, ...); whatever the
/// host left in the cell, preset to 0, whatever the status.
uint32_t GetLanguage(QelRequest &request);

#endif // QEL_HOST_PAGE_SERVICES_H
