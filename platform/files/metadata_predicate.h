#pragma once
// The text of a metadata query, parsed once into a tree that is then tested
// against each candidate item. Used by vb::MetadataQuery; exposed for the items
// and tests that need the same rules.
//
// Grammar (white space free between tokens):
//   query      := or
//   or         := and ( "||" and )*
//   and        := unary ( "&&" unary )*
//   unary      := "!" unary | "(" or ")" | "InRange" "(" attr "," value "," value ")"
//               | attr op value
//   op         := "==" | "!=" | "<" | "<=" | ">" | ">="  ("=" is taken as "==")
//   value      := quoted [modifiers] | number | time
//   quoted     := '...' or "..." with \ escaping the next character
//   modifiers  := any of c (case ignored), d (diacritics ignored), w (word by word)
//   time       := "$time.now" [ "(" seconds ")" ] | "$time.today" [ "(" days ")" ]
//               | "$time.yesterday" | "$time.iso(" ISO-8601 date ")"
//   attr       := a name such as kMDItemFSSize; unknown names are allowed and
//                 are absent on every item.
// "!" and "(" nest at most 100 levels deep (each counts one); deeper text does
// not parse. Chains of "&&" or "||" may be of any length.
//
// Matching rules:
// - An absent attribute fails every test except "!=", which it passes (an item
//   without a content type is "not a folder").
// - Strings: "==" and "!=" match the whole text; "*" in the value stands for
//   any run of characters. "<", ">" ... compare the texts.
// - Lists (kMDItemContentTypeTree): "==" holds when some element matches, "!="
//   when none does.
// - Numbers (kMDItemFSSize): the value may be quoted ("'409600'") or bare.
// - Dates: $time values, "$time.iso(...)", a bare number (seconds since
//   2001-01-01 00:00 UTC, the Mac's reference date) or a quoted ISO-8601 text.
//   $time.today(n) is local midnight n days from today (n may be negative),
//   $time.now(s) the moment s seconds from now; either reaches at most 10,000
//   years (3652425 days), a farther argument does not parse.
//   $time values are fixed when the query is prepared (at execution), through
//   the clock of platform/dispatch.
// - InRange(attr, a, b) holds for a <= value <= b.

#include "platform_files_export.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vb::uti {
struct TypeInfo;
}

namespace vb::md {

enum class Attr {
    Path,                 // kMDItemPath
    FSName,               // kMDItemFSName
    DisplayName,          // kMDItemDisplayName
    FSSize,               // kMDItemFSSize
    ContentType,          // kMDItemContentType
    ContentTypeTree,      // kMDItemContentTypeTree
    FSContentChangeDate,  // kMDItemFSContentChangeDate (and kMDItemContentModificationDate)
    FSCreationDate,       // kMDItemFSCreationDate (and kMDItemContentCreationDate)
    LastUsedDate,         // kMDItemLastUsedDate
    Unknown,
};

PLATFORM_FILES_EXPORT Attr attributeNamed(std::string_view name);
// The name of a known attribute ("" for Unknown).
PLATFORM_FILES_EXPORT const char* attributeName(Attr attr);

// What a candidate item tells the predicate. Each call may compute and cache;
// answers are UTF-8 texts, sizes in bytes and dates in ms since the epoch.
class PLATFORM_FILES_EXPORT Candidate {
public:
    virtual ~Candidate() = default;
    // Path, FSName, DisplayName; nullopt when absent.
    virtual std::optional<std::string_view> text(Attr attr) = 0;
    // FSSize; nullopt when absent (plain folders have no size).
    virtual std::optional<std::int64_t> size() = 0;
    // One of the date attributes; nullopt when absent.
    virtual std::optional<std::int64_t> dateMs(Attr attr) = 0;
    // ContentType and ContentTypeTree come from the type; nullptr when absent.
    virtual const uti::TypeInfo* type() = 0;
};

class PLATFORM_FILES_EXPORT Predicate {
public:
    // nullptr when the text cannot be parsed; `error` then says where.
    static std::unique_ptr<Predicate> parse(const QString& text, QString* error = nullptr);
    ~Predicate();

    // Fixes $time values against `now` (local time zone). Done by the query at
    // execution; a predicate never prepared uses the moment it was parsed.
    void prepare(const QDateTime& now);
    bool matches(Candidate& candidate) const;

    // Whether the predicate reads the attribute at all (lets a walk avoid work).
    bool uses(Attr attr) const;

    struct Node;

private:
    Predicate();
    std::unique_ptr<Node> root_;
    unsigned usedMask_ = 0;
};

}  // namespace vb::md
