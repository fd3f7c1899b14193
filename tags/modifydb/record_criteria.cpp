// The criteria builder of the modify tag (see record_criteria.h). Its
// conditions and ORDER BY clause are written as the search tag writes them.
#include "tags/modifydb/record_criteria.h"

#include "host/host_services.h"
#include "tags/modifydb/modifydb_names.h"
#include "tags/shared/criteria_text.h"

QelString BuildModifyCriteria(QelRequest &request, QelMissingKeyValue *missing)
{
    QelString criteria;
    if (GetTagParameter(request, QelModifyParameter::searchString, 0, QelString(), criteria))
        return criteria;

    QelString pendingKey; // the key field waiting for its value
    QelNameKey name;
    QelString parameterValue;
    for (uint32_t index = 0; GetTagParameterAt(request, index, name, parameterValue); ++index) {
        if (name == QelModifyParameter::keyFieldName) {
            pendingKey = parameterValue;
            continue;
        }
        QelString value;
        const QelValueSource source = ValueSourceOf(name);
        if (source != QelValueSource::None && !pendingKey.IsEmpty()) {
            if (ReadFirstValue(request, source, parameterValue, value))
                AppendSearchCondition(criteria, pendingKey, value);
            else if (missing && missing->source == QelValueSource::None)
                *missing = {source, parameterValue};
        }
        // A value, used or not, ends the pairing; so does any other parameter.
        pendingKey.Clear();
    }

    AppendOrderByClause(request, QelModifyParameter::orderByField, QelModifyParameter::reverseOrder,
                        criteria);
    criteria.TrimWhiteSpace();
    return criteria;
}
