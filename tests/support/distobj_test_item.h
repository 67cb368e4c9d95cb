/*
 * Writes an item and its children to an archive by key and rebuilds the same tree from those keys.
 */
#pragma once
// A small archivable model object shared by the distributed-objects test and
// its peer program.

#include "platform/values/archive.h"

namespace vb::test {

class TestItem : public Archivable {
public:
    QString name;
    qint64 size = 0;
    std::vector<std::shared_ptr<TestItem>> children;

    QString archiveClassName() const override { return QStringLiteral("TestItem"); }
    void encodeWithCoder(ArchiveEncoder& coder) const override {
        coder.encode(QStringLiteral("name"), name);
        coder.encode(QStringLiteral("size"), size);
        coder.encodeObjects(QStringLiteral("children"), children);
    }
    // Reads the keys encodeWithCoder writes; a key or type changed in one has to change in the
    // other, or the field is lost on the way.
    static std::shared_ptr<TestItem> initWithCoder(ArchiveDecoder& coder) {
        auto item = std::make_shared<TestItem>();
        item->name = coder.string(QStringLiteral("name"));
        item->size = coder.integer(QStringLiteral("size"));
        item->children = coder.objects<TestItem>(QStringLiteral("children"));
        return item;
    }
};

}  // namespace vb::test
