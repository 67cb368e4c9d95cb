#pragma once
// A small binary property list that unfolds hugely: a dictionary whose one
// value is an array holding the next array twice, `levels` deep, ending in
// one long string. The reader keeps the sharing (a few kilobytes in memory);
// written out unshared it would be 2^levels copies of the string.
//
//   const QByteArray crafted = vb::test::unfoldingPlist("Crafted");   // ~10 KB, ~2.5 GB as XML

#include <QByteArray>
#include <QList>

namespace vb::test {

inline QByteArray unfoldingPlist(const QByteArray& key, int levels = 18, int stringBytes = 9500) {
    QList<QByteArray> objects;
    objects << QByteArray("\xd1\x01\x02", 3);  // {key: array}
    QByteArray name(1, char(0x50 | key.size()));
    objects << name + key;
    for (int i = 0; i < levels; ++i) {
        const char next = char(2 + i + 1);
        objects << QByteArray("\xa2", 1) + next + next;
    }
    QByteArray text(1, char(0x5f));
    text += char(0x11);
    text += char(stringBytes >> 8);
    text += char(stringBytes & 0xff);
    text += QByteArray(stringBytes, 'x');
    objects << text;
    // One-byte references and a short key: levels below 250, keys below 15 bytes.

    QByteArray out("bplist00");
    QList<int> offsets;
    for (const QByteArray& o : objects) offsets << int(out.size()), out += o;
    const int table = int(out.size());
    for (int o : offsets) out += char(o >> 8), out += char(o & 0xff);
    out += QByteArray(6, '\0');
    out += char(2);  // offset width
    out += char(1);  // reference width
    auto be64 = [&](quint64 v) {
        for (int i = 7; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
    };
    be64(quint64(objects.size()));
    be64(0);  // top object
    be64(quint64(table));
    return out;
}

}  // namespace vb::test
