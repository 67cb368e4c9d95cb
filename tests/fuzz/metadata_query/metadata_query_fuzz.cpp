// The metadata query text, as MetadataQuery::create takes it: each input is
// parsed, and a query that parses is prepared and tested against a few items
// held in memory (a file, a plain folder, a bundle, an item without dates), so
// every comparison, modifier and $time form is exercised without the disk.
#include "platform/files/content_types.h"
#include "platform/files/metadata_predicate.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Item : vb::md::Candidate {
    std::string path, name, displayName;
    bool folder = false;
    std::optional<std::int64_t> bytes, modified, created, used;

    std::optional<std::string_view> text(vb::md::Attr attr) override {
        switch (attr) {
        case vb::md::Attr::Path: return std::string_view(path);
        case vb::md::Attr::FSName: return std::string_view(name);
        case vb::md::Attr::DisplayName: return std::string_view(displayName);
        default: return std::nullopt;
        }
    }
    std::optional<std::int64_t> size() override { return bytes; }
    std::optional<std::int64_t> dateMs(vb::md::Attr attr) override {
        switch (attr) {
        case vb::md::Attr::FSContentChangeDate: return modified;
        case vb::md::Attr::FSCreationDate: return created;
        case vb::md::Attr::LastUsedDate: return used;
        default: return std::nullopt;
        }
    }
    const vb::uti::TypeInfo* type() override { return vb::uti::typeOf(name, folder); }
};

Item makeItem(const char* path, const char* name, const char* displayName, bool folder,
              std::optional<std::int64_t> bytes, std::optional<std::int64_t> dateMs) {
    Item item;
    item.path = path;
    item.name = name;
    item.displayName = displayName;
    item.folder = folder;
    item.bytes = bytes;
    item.modified = item.created = item.used = dateMs;
    return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    static const QDateTime now(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());
    static Item items[] = {
        makeItem("/Users/tester/Movies/Clip.MOV", "Clip.MOV", "Clip.MOV", false, 5000, 1714521600000),
        makeItem("/Users/tester/Documents", "Documents", "Documents", true, std::nullopt, 0),
        makeItem("/Applications/Résumé Maker.app", "Résumé Maker.app", "Résumé Maker", true, 209715200, -978307200000),
        makeItem("/tmp/a", "a", "a", false, 0, std::nullopt),
    };
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto predicate = vb::md::Predicate::parse(text);
    if (!predicate) return 0;
    predicate->prepare(now);
    for (Item& item : items) (void)predicate->matches(item);
    return 0;
}
