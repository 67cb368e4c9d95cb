// Fuzzes decoding keyed archives: the bytes go through the archive codec with
// an allow-list of two small classes (one holding the other); what decodes is
// archived again and must decode to the same fields.
#include <cstdint>
#include <cstdlib>

#include "platform/values/archive.h"

namespace {

class Item : public vb::Archivable {
public:
    QString name;
    qint64 size = 0;
    QString archiveClassName() const override { return QStringLiteral("Item"); }
    void encodeWithCoder(vb::ArchiveEncoder& c) const override {
        c.encode(QStringLiteral("name"), name);
        c.encode(QStringLiteral("size"), size);
    }
    // Reads back the same keys, "name" and "size", that encodeWithCoder writes. A key changed on
    // one side only would lose that field on the second decode, and the comparison in the fuzz
    // entry would abort.
    static std::shared_ptr<Item> initWithCoder(vb::ArchiveDecoder& d) {
        auto o = std::make_shared<Item>();
        o->name = d.string(QStringLiteral("name"));
        o->size = d.integer(QStringLiteral("size"));
        return o;
    }
};

class Group : public vb::Archivable {
public:
    QString title;
    std::vector<std::shared_ptr<Item>> items;
    QVariantMap extra;
    QString archiveClassName() const override { return QStringLiteral("Group"); }
    void encodeWithCoder(vb::ArchiveEncoder& c) const override {
        c.encode(QStringLiteral("title"), title);
        c.encodeObjects(QStringLiteral("items"), items);
        c.encode(QStringLiteral("extra"), extra);
    }
    static std::shared_ptr<Group> initWithCoder(vb::ArchiveDecoder& d) {
        auto o = std::make_shared<Group>();
        o->title = d.string(QStringLiteral("title"));
        o->items = d.objects<Item>(QStringLiteral("items"));
        o->extra = d.dictionary(QStringLiteral("extra"));
        return o;
    }
};

// Both decodes use this list. It needs "Item" as well as "Group", since a group's items are
// archived objects of their own class.
const QStringList kAllowed{QStringLiteral("Group"), QStringLiteral("Item")};

}  // namespace

// libFuzzer calls this once, before the first input. The names registered here must match
// archiveClassName() and kAllowed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vb::registerArchiveClass<Item>(QStringLiteral("Item"));
    vb::registerArchiveClass<Group>(QStringLiteral("Group"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs above 1 MiB (1 << 20 = 1048576 bytes) are skipped, not counted as failures; one of
    // exactly that size still runs.
    if (size > (1u << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto group = vb::unarchiveObject<Group>(bytes, kAllowed, &error);
    // Refused bytes are an ordinary outcome. From here on the group is one the codec accepted, so
    // any failure aborts.
    if (!group) return 0;
    // Archiving what was read and reading it again keeps the fields.
    const QByteArray again = vb::archivedData(group, vb::PlistFormat::Binary, &error);
    if (again.isEmpty()) std::abort();
    const auto back = vb::unarchiveObject<Group>(again, kAllowed, &error);
    // The order matters: the null test guards the dereferences, and equal item counts keep the
    // loop's index inside both vectors.
    if (!back || back->title != group->title || back->items.size() != group->items.size()) std::abort();
    for (std::size_t i = 0; i < back->items.size(); ++i)
        if (back->items[i]->name != group->items[i]->name || back->items[i]->size != group->items[i]->size)
            std::abort();
    return 0;
}
