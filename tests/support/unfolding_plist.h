#pragma once
// Small binary property lists that unfold hugely.
//
// A small binary property list that unfolds hugely: a dictionary whose one
// value is an array holding the next array twice, `levels` deep, ending in
// one long string. The reader keeps the sharing (a few kilobytes in memory);
// written out unshared it would be 2^levels copies of the string.
//
//   const QByteArray crafted = vb::test::unfoldingPlist("Crafted");   // ~10 KB, ~2.5 GB as XML

#include <QByteArray>
#include <QList>

#include <cstring>
#include <utility>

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

namespace vb::test {

// Binary property lists whose objects are shared as a crafted file shares
// them: objects are added one by one and referred to by number, so one record
// may be reached thousands of times. Strings are ASCII; references two bytes.
//
//   SharedPlist p;
//   const int record = p.dict({{p.string("Path"), p.string(QByteArray(9000, 'x'))}});
//   const QByteArray crafted = p.bytes(p.array(QList<int>(16384, record)));   // ~42 KB, ~150 MB unfolded
class SharedPlist {
public:
    int string(const QByteArray& ascii) { return add(header(0x5, ascii.size()) + ascii); }
    int integer(qint64 value) {
        QByteArray o(1, char(0x13));
        be(o, quint64(value), 8);
        return add(o);
    }
    // Seconds since 1 January 2001, UTC.
    int date(double seconds) {
        QByteArray o(1, char(0x33));
        quint64 bits;
        std::memcpy(&bits, &seconds, 8);
        be(o, bits, 8);
        return add(o);
    }
    int array(const QList<int>& refs) {
        QByteArray o = header(0xa, refs.size());
        for (int r : refs) be(o, quint64(r), 2);
        return add(o);
    }
    int dict(const QList<std::pair<int, int>>& entries) {
        QByteArray o = header(0xd, entries.size());
        for (const auto& e : entries) be(o, quint64(e.first), 2);
        for (const auto& e : entries) be(o, quint64(e.second), 2);
        return add(o);
    }
    // `levels` arrays each holding the next twice, the last holding `leaf` twice.
    int doubling(int leaf, int levels) {
        int inner = leaf;
        for (int i = 0; i < levels; ++i) inner = array({inner, inner});
        return inner;
    }
    QByteArray bytes(int top) const {
        QByteArray out("bplist00");
        QList<quint64> offsets;
        for (const QByteArray& o : objects_) offsets << quint64(out.size()), out += o;
        const quint64 table = quint64(out.size());
        for (quint64 o : offsets) be(out, o, 4);
        out += QByteArray(6, '\0');
        out += char(4);  // offset width
        out += char(2);  // reference width
        be(out, quint64(objects_.size()), 8);
        be(out, quint64(top), 8);
        be(out, table, 8);
        return out;
    }

private:
    static void be(QByteArray& out, quint64 v, int width) {
        for (int i = width - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
    }
    static QByteArray header(int type, qsizetype count) {
        QByteArray o;
        if (count < 15) {
            o += char((type << 4) | int(count));
            return o;
        }
        o += char((type << 4) | 0xf);
        o += char(0x12);  // a four-byte integer follows
        be(o, quint64(count), 4);
        return o;
    }
    int add(const QByteArray& object) {
        objects_ << object;
        return int(objects_.size() - 1);
    }
    QList<QByteArray> objects_;
};

}  // namespace vb::test
