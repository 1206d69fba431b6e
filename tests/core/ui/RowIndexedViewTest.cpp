/*
 * Tests TRowIndexedView, a wrapper around a TMemoryListView whose FindRow returns the uppermost
 * row holding a caption, or -1 when no row does. Its answers must stay right after changes made
 * through the wrapper and after changes made directly on the wrapped view.
 */
#include "core/ui/RowIndexedView.h"
#include "core/ui/MemoryListView.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

class RowIndexedViewTest : public ::testing::Test {
protected:
    void Fill(std::initializer_list<const char*> Captions) {
        FIndexed.Clear();
        for (const char* caption : Captions)
            FIndexed.AddRow(caption, 0, {});
    }

    TMemoryListView FView;
    // FView is declared first, so it is built before the wrapper that takes it.
    TRowIndexedView FIndexed{FView};
};

TEST_F(RowIndexedViewTest, FindsTheUppermostRowOfACaption) {
    Fill({"1", "2", "3", "2"});
    EXPECT_EQ(FIndexed.FindRow("2"), 1);
    EXPECT_EQ(FIndexed.FindRow("3"), 2);
    EXPECT_EQ(FIndexed.FindRow("9"), -1);
    // After the refill, none of the positions found for the previous rows may remain.
    Fill({"3", "2", "1"}); // a refill in another order
    EXPECT_EQ(FIndexed.FindRow("1"), 2);
    EXPECT_EQ(FIndexed.FindRow("3"), 0);
}

TEST_F(RowIndexedViewTest, FollowsChangesThroughItAndAroundIt) {
    Fill({"1", "2", "3", "4"});
    FIndexed.DeleteRow(0);
    EXPECT_EQ(FIndexed.FindRow("4"), 2);
    FIndexed.InsertRow(0, "4", 0, {});
    EXPECT_EQ(FIndexed.FindRow("4"), 0);
    FIndexed.SetRow(0, "7", 0, {});
    // The rows are now 7,2,3,4, so the only "4" left is the last row.
    EXPECT_EQ(FIndexed.FindRow("4"), 3);
    EXPECT_EQ(FIndexed.FindRow("7"), 0);
    // Removed directly on the wrapped view.
    FView.DeleteRow(1);
    // The rows are now 7,3,4.
    EXPECT_EQ(FIndexed.FindRow("3"), 1);
    EXPECT_EQ(FIndexed.FindRow("2"), -1);
    // Rewritten directly without a change of count.
    FView.SetRow(1, "8", 0, {});
    // The rows are now 7,8,4; the row count is the same as before, so it cannot reveal this
    // change.
    EXPECT_EQ(FIndexed.FindRow("3"), -1);
    EXPECT_EQ(FIndexed.FindRow("8"), 1);
}

} // namespace
