#pragma once
// Language identifiers as the Mac writes them ("en", "fr", "pt-BR", "zh-Hans"),
// the user's preferred languages, and the names shown for languages.

#include "platform_bundles_export.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace vb {

// The canonical identifier of a language or lproj folder name:
//   "French.lproj", "french", "fr.lproj", "fr"  -> "fr"
//   "English" -> "en", "Japanese" -> "ja", "Dutch" -> "nl"
//   "zh_CN", "zh-cn", "zh_Hans", "SimpChinese" -> "zh-Hans"
//   "zh_TW", "zh-Hant-TW", "TradChinese"        -> "zh-Hant"
//   "pt_BR" -> "pt-BR", "en_GB" -> "en-GB", "no" -> "nb"
// Case and "_" versus "-" do not matter. An empty name answers "".
PLATFORM_BUNDLES_EXPORT QString canonicalLanguageIdentifier(const QString& name);

// The name of a language identifier in `in` (the current locale by default):
// "fr" -> "French", "zh-Hans" -> "Chinese (Simplified)", "pt-BR" ->
// "Portuguese (Brazil)". Names are English, except for the language of `in`
// itself, which is named in that language ("français" in a French locale).
// An identifier no language matches answers the identifier.
PLATFORM_BUNDLES_EXPORT QString languageDisplayName(const QString& identifier, const QLocale& in = QLocale());

// The user's languages, most wanted first, canonical: "AppleLanguages" of the
// global defaults domain when it holds any, else the system locale's languages,
// else "en". Read once; reloadPreferredLanguages() reads again (tests, a root
// change).
PLATFORM_BUNDLES_EXPORT QStringList preferredLanguages();
PLATFORM_BUNDLES_EXPORT void reloadPreferredLanguages();
// Changes each time the languages are read again (for caches that depend on them).
PLATFORM_BUNDLES_EXPORT quint64 preferredLanguagesGeneration();

// The entry of `available` (folder names such as "English", "fr", "zh_CN") that
// best serves `preferred`: the first preferred language with an entry of the same
// canonical identifier, else one of the same language and script ("fr-CA" takes
// "fr", "fr" takes "fr-CA", "zh-Hant" never takes "zh-Hans"); when none serves,
// the entry for `fallback`, else the first entry other than "Base". Answers the entry as written; empty when
// `available` is empty.
PLATFORM_BUNDLES_EXPORT QString bestLocalization(const QStringList& available, const QStringList& preferred,
                                                 const QString& fallback = QStringLiteral("en"));

}  // namespace vb
