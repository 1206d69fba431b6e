/*
 * Checks the work queue and its items without running threads. Items keep name=value lines in
 * Values, and Assign copies lines and batch number. The tests cover taking items from the front or
 * back and which calls hand an item back to the caller rather than free it. CountedItem counts its
 * own destructions, so each test reads ownership from the freed total. The last test uses a real
 * pool's queue to show that Insert counts into the pool's first batch.
 */
#include "core/pool/ThreadPool_Unt.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// An item that counts how often items are freed.
class CountedItem : public TWorkTeamItem {
public:
    // Freed must outlive the item; the name goes in as a name=value line.
    CountedItem(int& Freed, const std::string& Name, int ABatchID = -1) : FFreed(Freed) {
        Values().Add("name=" + Name);
        SetBatchID(ABatchID);
    }
    ~CountedItem() override { ++FFreed; }

private:
    int& FFreed;
};

std::string NameOf(TWorkTeamItem* Item) {
    return Item ? Item->Values().Values("name") : "<none>";
}

std::vector<std::string> Names(TWorkTeam& Queue) {
    std::vector<std::string> names;
    for (int i = 0; i < Queue.Count(); ++i)
        names.push_back(NameOf(Queue.GetTeamItem(i)));
    return names;
}

struct QueueTest : ::testing::Test {
    int freed = 0;
    // A queue with no owning pool, so nothing is counted into batches.
    TWorkTeam queue{nullptr};
    void Fill(std::initializer_list<const char*> NamesToAdd) {
        for (const char* name : NamesToAdd)
            queue.Add(std::make_unique<CountedItem>(freed, name));
    }
};

} // namespace

TEST(WorkTeamItem, ValuesFollowNameValueRules) {
    TWorkTeamItem item;
    EXPECT_EQ(item.BatchID(), -1);
    EXPECT_EQ(item.Values().Count(), 0);
    EXPECT_EQ(item.Values().Values("name"), "");
    EXPECT_EQ(item.Values().IndexOfName("name"), -1);

    // Names match ignoring case, the first line with a name wins, the value is everything after
    // the first '=', a line without '=' has no name, and "=empty name" has the empty name at index
    // 4.
    item.Values().Add("NAME=baidu");
    item.Values().Add("url=http://a.test/?q=1&r=2");
    item.Values().Add("no separator");
    item.Values().Add("name=second");
    item.Values().Add("=empty name");
    EXPECT_EQ(item.Values().Values("name"), "baidu") << "capitals found in small letters";
    EXPECT_EQ(item.Values().IndexOfName("Name"), 0) << "the first line of a name wins";
    EXPECT_EQ(item.Values().Values("url"), "http://a.test/?q=1&r=2") << "after the first =";
    EXPECT_EQ(item.Values().IndexOfName("no separator"), -1);
    EXPECT_EQ(item.Values().IndexOfName(""), 4);
    EXPECT_EQ(item.Values().Count(), 5);
    EXPECT_EQ(item.Values().Strings(2), "no separator");
    EXPECT_THROW(item.Values().Strings(5), std::out_of_range);
}

TEST(WorkTeamItem, AssignCopiesLinesAndBatchButNotUrl) {
    TWorkTeamItem source;
    source.SetBatchID(4);
    source.url = "http://source.test/";
    source.Values().Add("name=google");
    source.Values().Add("website=a.test");

    TWorkTeamItem copy;
    copy.Values().Add("stale=1");
    // The stale line is replaced, not kept, and url is left empty.
    copy.Assign(source);
    EXPECT_EQ(copy.BatchID(), 4);
    EXPECT_EQ(copy.url, "");
    ASSERT_EQ(copy.Values().Count(), 2);
    EXPECT_EQ(copy.Values().Values("website"), "a.test");
    EXPECT_EQ(copy.Values().IndexOfName("stale"), -1);

    copy.Assign(TWorkTeamItem());
    EXPECT_EQ(copy.BatchID(), -1);
    EXPECT_EQ(copy.Values().Count(), 0);
}

// Index 0 takes from the front and -1 from the back; the second take replaced "a" in item, freeing
// it, which is why freed is 1.
TEST_F(QueueTest, GetWorkTaskServesFrontBackOrNothing) {
    Fill({"a", "b", "c"});
    std::unique_ptr<TWorkTeamItem> item;
    ASSERT_TRUE(queue.GetWorkTask(item, 0));
    EXPECT_EQ(NameOf(item.get()), "a");
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"b", "c"}));
    ASSERT_TRUE(queue.GetWorkTask(item, -1));
    EXPECT_EQ(NameOf(item.get()), "c");
    EXPECT_EQ(freed, 1) << "the caller owns what it takes";

    item.reset();
    // Only 0 and -1 are accepted, so 1 and -2 fail even with an item queued, and a failed take
    // leaves item untouched.
    EXPECT_FALSE(queue.GetWorkTask(item, 1));
    EXPECT_FALSE(queue.GetWorkTask(item, -2));
    EXPECT_EQ(item, nullptr);
    ASSERT_TRUE(queue.GetWorkTask(item, 0));
    EXPECT_FALSE(queue.GetWorkTask(item, 0));
    EXPECT_FALSE(queue.GetWorkTask(item, -1));
    EXPECT_EQ(NameOf(item.get()), "b") << "a failed take leaves the item as it was";
}

// Delete and TakeItem hand the item to the caller, while DeleteTask frees it: removing b leaves a,
// c, d, DeleteTask(1) frees c, and taking a leaves only d.
TEST_F(QueueTest, DeleteHandsTheItemOverAndDeleteTaskFreesIt) {
    Fill({"a", "b", "c", "d"});
    std::unique_ptr<TWorkTeamItem> kept = queue.Delete(1);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(NameOf(kept.get()), "b");
    queue.DeleteTask(1);
    EXPECT_EQ(freed, 1);
    std::unique_ptr<TWorkTeamItem> taken = queue.TakeItem(0);
    EXPECT_EQ(NameOf(taken.get()), "a");
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"d"}));
    EXPECT_EQ(freed, 1);

    EXPECT_THROW(queue.Delete(1), std::out_of_range);
    EXPECT_THROW(queue.DeleteTask(-1), std::out_of_range);
    EXPECT_THROW(queue.GetTeamItem(1), std::out_of_range);
    EXPECT_THROW(queue.TakeItem(5), std::out_of_range);
    EXPECT_EQ(queue.Count(), 1);
}

// SetCount(2) frees the two items at the tail and cannot grow the queue; Clear frees the rest and
// a destroyed queue frees what it holds, 4 + 2 = 6.
TEST_F(QueueTest, ClearCountAndDestructionFreeQueuedItems) {
    Fill({"a", "b", "c", "d"});
    queue.SetCount(2);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(queue.SetCount(3), std::out_of_range) << "no empty entries";
    queue.Clear();
    EXPECT_EQ(freed, 4);
    EXPECT_EQ(queue.Count(), 0);
    {
        TWorkTeam other(nullptr);
        other.Add(std::make_unique<CountedItem>(freed, "x"));
        other.Add(std::make_unique<CountedItem>(freed, "y"));
    }
    EXPECT_EQ(freed, 6);
}

// Insert counts in the pool's first batch whatever the item's number, but only when a batch
// exists, so the first insert is not counted and the total is 2.
TEST(WorkTeam, InsertCountsInTheOwnersFirstBatch) {
    int freed = 0;
    TThreadPool pool(false);
    TWorkTeam& queue = pool.WorkTeam();
    queue.Insert(0, std::make_unique<CountedItem>(freed, "no batch yet", 2));
    pool.AddWorkBatchItem(0);
    pool.AddWorkBatchItem(0);
    queue.Insert(1, std::make_unique<CountedItem>(freed, "last", 2));
    queue.Insert(0, std::make_unique<CountedItem>(freed, "first", 7));
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"first", "no batch yet", "last"}));
    EXPECT_EQ(pool.WorkBatch().GetBatchItem(0)->HistoryLog().InAllCount(), 2)
        << "whatever the item's number";
    EXPECT_EQ(pool.WorkBatch().GetBatchItem(1)->HistoryLog().InAllCount(), 0);

    // Inserting past the end throws out_of_range and frees the rejected item.
    EXPECT_THROW(queue.Insert(4, std::make_unique<CountedItem>(freed, "far", 1)),
                 std::out_of_range);
    EXPECT_EQ(freed, 1) << "a rejected item is freed";
    EXPECT_EQ(queue.Count(), 3);
}
