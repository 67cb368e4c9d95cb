// The toolbox's documents from the web: the catalogue, the version and the
// scores. Any bytes give a list, a version or nothing; scores stay finite for
// finite sums.
#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "QxToolBox/QxToolManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto tools = QxToolManager::analyzeToolXml(text, QStringLiteral("US")))
        for (const auto& tool : *tools)
            if (tool->ratings() == 0 && tool->score() != 0) __builtin_trap();
    QxToolManager::analyzeVersionXml(text);
    if (const auto scores = QxToolManager::analyzeToolVariableXml(text))
        for (const auto& tool : *scores)
            if (tool->ratings() == 0 && tool->score() != 0) __builtin_trap();
    return 0;
}
