// SPDX-License-Identifier: Apache-2.0
#include "Link.h"

namespace cao
{

// Each handle gets its own try, so one refused read fills only its own entry. kControllerHandle is
// read as taskNames with an empty option.
ReadResults Link::getValues(const QList<Handle> &objects)
{
    ReadResults results;
    results.reserve(objects.size());
    for (const Handle object : objects) {
        try {
            results.append(object == kControllerHandle ? taskNames(QString()) : getValue(object));
        } catch (const CaoError &e) {
            results.append(e);
        }
    }
    return results;
}

// This default does the whole read synchronously and calls done before it returns. If an
// overriding getValues throws, every entry gets that same error.
void Link::getValuesLater(const QList<Handle> &objects, ReadsDone done)
{
    ReadResults results;
    try {
        results = getValues(objects);
    } catch (const CaoError &e) {
        results = ReadResults(objects.size(), e);
    }
    done(results);
}

} // namespace cao
