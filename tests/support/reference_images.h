#pragma once
// Pictures compared with reference pictures kept in the repository under
// tests/references/<set>/, one PNG per picture with the picture's file name.
//
//   const QStringList files = vb::ui::writeShots(dir, "controls-*", 2.0, &errors);
//   const QStringList wrong = vb::test::compareWithReferences(files, "controls");
//   EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
//
// A picture test's set-up: its pictures go to picturesFolder(), and the check
// at its end is
//
//   const QString dir = vb::test::picturesFolder();
//   ASSERT_FALSE(dir.isEmpty());
//   ... write "<dir>/<name>.png" for each state, collect them in `files` ...
//   EXPECT_TRUE(vb::test::matchReferences(files, "stat/disk"));
//
// A picture matches when it has its reference's size and no pixel differs
// from the reference's by more than the tolerance in any channel. A picture
// that does not match is answered with a line naming it, and a diff picture
// "<picture>-diff.png" is written beside it: the reference, the picture and
// the reference faded with the differing pixels in magenta, side by side.
// A reference of the set that no picture answers fails too (a state that was
// renamed or removed).
//
// With VELBRIN_UPDATE_REFERENCES=1 in the environment the pictures replace
// their references instead (and references no picture answers are removed);
// tools/screenshot/update-references.sh runs the picture tests so.

#include <gtest/gtest.h>
#include <QImage>
#include <QString>
#include <QStringList>

namespace vb::test {

// Largest difference of one channel (0-255) that still counts as equal:
// room for rounding in blending, not for a changed colour or shadow.
constexpr int kReferenceTolerance = 8;

// The repository's folder of reference pictures.
QString referenceFolder();
bool updatingReferences();

// Counts the pixels of `picture` that differ from `reference` by more than
// `tolerance` in a channel; -1 when the sizes differ or either is null.
int differingPixels(const QImage& picture, const QImage& reference, int tolerance = kReferenceTolerance);
// The three panels described above.
QImage differencePicture(const QImage& picture, const QImage& reference, int tolerance = kReferenceTolerance);

// The folder a test writes its pictures to: $VELBRIN_SHOTS_DIR, else
// "screenshots" (with `subfolder`, "screenshots/<subfolder>") beside the test
// program; made when missing. Empty, with a failure added, when it cannot be.
QString picturesFolder(const QString& subfolder = QString());

// Compares (or, when updating, stores) the written picture files of `set`.
// Answers one line per failure; empty when all match.
QStringList compareWithReferences(const QStringList& pictureFiles, const QString& set,
                                  int tolerance = kReferenceTolerance);
// The same with the references in `folder`.
// compareWithReferences as an assertion: its message names every failure.
::testing::AssertionResult matchReferences(const QStringList& pictureFiles, const QString& set,
                                           int tolerance = kReferenceTolerance);
QStringList compareWithReferenceFolder(const QStringList& pictureFiles, const QString& folder,
                                       int tolerance = kReferenceTolerance);

}  // namespace vb::test
