#pragma once
// The common start of the fuzz targets that unpack: inputs up to 1 MiB, the
// unpacking limits lowered so a bomb stops quickly, and a scratch folder.
#include <QTemporaryDir>

#include <cstddef>
#include <memory>

#include "platform/task/extract.h"

namespace vb::fuzz {

// nullptr when the input is too large or no scratch folder can be made.
inline std::unique_ptr<QTemporaryDir> unpackScratch(std::size_t inputSize) {
    if (inputSize > (std::size_t(1) << 20)) return nullptr;
    vb::task::setExtractionLimits({.totalBytes = 8 << 20, .entries = 2000});
    auto scratch = std::make_unique<QTemporaryDir>();
    if (!scratch->isValid()) return nullptr;
    return scratch;
}

}  // namespace vb::fuzz
