// The criteria builder of the modify tag (see record_criteria.h).
#include "tags/modifydb/record_criteria.h"

#include "host/bridge.h"
#include "module/module_globals.h"
#include "tags/modifydb/value_parameters.h"

QelString BuildModifyCriteria(QelRequest &request)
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
        if (source != QelValueSource::None && !pendingKey.IsEmpty() &&
            ReadFirstValue(request, source, parameterValue, value)) {
            if (!criteria.IsEmpty())
                criteria.Append(" AND ");
            value.ReplaceAll('\'', "''");
            criteria.Append(pendingKey).Append(" = '").Append(value).Append('\'');
        }
        // A value, used or not, ends the pairing; so does any other parameter.
        pendingKey.Clear();
    }

    QelString orderBy;
    if (GetTagParameter(request, QelModifyParameter::orderByField, 0, QelString(), orderBy)) {
        criteria.Append(" ORDER BY ").Append(orderBy);
        QelString reverse;
        if (GetTagParameter(request, QelModifyParameter::reverseOrder, 0, QelString(), reverse) &&
            reverse.Compare("yes", QelString::IgnoreCase) == QelString::Equal)
            criteria.Append(" DESC");
    }
    criteria.TrimWhiteSpace();
    return criteria;
}
