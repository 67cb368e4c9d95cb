#pragma once
// Arrays of settings values merged as sets: what `b` adds to `a`, each value
// once (the order of the result is not part of the contract).

#include <QVariantList>

inline QVariantList qxUnionAsSet(const QVariantList& a, const QVariantList& b) {
    QVariantList result = a;
    for (const QVariant& v : b)
        if (!result.contains(v)) result.append(v);
    return result;
}
