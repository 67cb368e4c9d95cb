/*
 * Expands a Mac-style format in one pass from left to right, so inserted text is not scanned
 * again.
 */
#include "libFirewall/QxFirewall/FWTool/QxMacFormat.h"

QString qxMacFormat(const QString& format, std::initializer_list<QVariant> arguments) {
    QString out;
    out.reserve(format.size() + 32);
    auto next = arguments.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            out.append(c);
            continue;
        }
        const QChar spec = format.at(i + 1);
        if (spec == u'%') {
            out.append(u'%');
            ++i;
        } else if (spec == u'@' || spec == u'd') {
            if (next != arguments.end()) {
                out.append(spec == u'd' ? QString::number(next->toLongLong()) : next->toString());
                ++next;
            }
            ++i;
        } else {
            // Only the "%" is copied here; the next pass copies the character after it, so "%x"
            // stays "%x".
            out.append(c);
        }
    }
    return out;
}
