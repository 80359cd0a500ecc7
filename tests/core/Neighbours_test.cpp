/*
 * Checks that SelectPlaceholder passes its arguments to the installed handler and returns that
 * handler's text, or an empty string when none is installed.
 */
#include "core/Neighbours.h"

#include <gtest/gtest.h>

namespace {

TEST(Neighbours, SelectPlaceholderGoesToTheInstalledDialog) {
  // Nothing installed: as if the user cancelled.
  EXPECT_EQ(SelectPlaceholder(kDefaultDialogPos, ptMail, "Backup"), "");

  TPoint seenPos;
  // Starts as a kind other than the one passed below, so the check proves it was forwarded.
  TPhType seenKind = ptTime;
  std::string seenAction;
  SetSelectPlaceholderHandler([&](TPoint APos, TPhType Kind, const std::string& Action) {
    seenPos = APos;
    seenKind = Kind;
    seenAction = Action;
    return std::string("%taskname%");
  });
  EXPECT_EQ(SelectPlaceholder(TPoint{120, 80}, ptMail, "Backup"), "%taskname%");
  EXPECT_EQ(seenPos.X, 120);
  EXPECT_EQ(seenPos.Y, 80);
  EXPECT_EQ(seenKind, ptMail);
  EXPECT_EQ(seenAction, "Backup");

  // Also drops the lambda, which refers to locals of this test.
  SetSelectPlaceholderHandler(nullptr);
  EXPECT_EQ(SelectPlaceholder(kDefaultDialogPos, ptTime, ""), "");
}

}  // namespace
