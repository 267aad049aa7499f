// TList: append, walk both ways, sort, and emptying that leaves items alone.
#include "shared/tlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Item {
  int key;
};

int CompareKey(const void* a, const void* b) {
  const Item* x = *static_cast<Item* const*>(a);
  const Item* y = *static_cast<Item* const*>(b);
  return (x->key > y->key) - (x->key < y->key);
}

std::vector<int> Forward(const TList<Item*>& list) {
  std::vector<int> keys;
  for (void* pos = list.GetHeadPosition(); pos != nullptr;) keys.push_back(list.GetNext(pos)->key);
  return keys;
}

std::vector<int> Backward(const TList<Item*>& list) {
  std::vector<int> keys;
  for (void* pos = list.GetTailPosition(); pos != nullptr;) keys.push_back(list.GetPrev(pos)->key);
  return keys;
}

TEST(TList, EmptyListHasNoPositions) {
  TList<Item*> list;
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetTailPosition(), nullptr);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  list.Sort(CompareKey);  // nothing to do, must not touch anything
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(TList, SingleItemIsHeadAndTail) {
  Item a{7};
  TList<Item*> list;
  void* added = list.AddTail(&a);
  EXPECT_EQ(list.GetHeadPosition(), added);
  EXPECT_EQ(list.GetTailPosition(), added);
  EXPECT_EQ(list.GetAt(added), &a);
  void* pos = added;
  EXPECT_EQ(list.GetNext(pos), &a);
  EXPECT_EQ(pos, nullptr);
  pos = added;
  EXPECT_EQ(list.GetPrev(pos), &a);
  EXPECT_EQ(pos, nullptr);
  list.Sort(CompareKey);
  EXPECT_EQ(list.GetHeadPosition(), added);  // the node stays where it was
  EXPECT_EQ(list.GetAt(added), &a);
}

TEST(TList, AddTailKeepsOrderBothWays) {
  Item items[] = {{1}, {2}, {3}, {4}};
  TList<Item*> list;
  for (Item& it : items) {
    void* pos = list.AddTail(&it);
    EXPECT_EQ(list.GetAt(pos), &it);
    EXPECT_EQ(list.GetTailPosition(), pos);
  }
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Backward(list), (std::vector<int>{4, 3, 2, 1}));
}

TEST(TList, SortOrdersItemsAndKeepsThem) {
  Item items[] = {{300}, {100}, {200}, {100}, {-5}};
  TList<Item*> list;
  for (Item& it : items) list.AddTail(&it);
  list.Sort(CompareKey);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(Forward(list), (std::vector<int>{-5, 100, 100, 200, 300}));
  EXPECT_EQ(Backward(list), (std::vector<int>{300, 200, 100, 100, -5}));
  // The stored pointers are the same items, each exactly once.
  std::vector<Item*> seen;
  for (void* pos = list.GetHeadPosition(); pos != nullptr;) seen.push_back(list.GetNext(pos));
  for (Item& it : items) EXPECT_EQ(std::count(seen.begin(), seen.end(), &it), 1);
}

TEST(TList, RemoveAllLeavesItemsToTheirOwner) {
  std::vector<Item*> owned = {new Item{1}, new Item{2}, new Item{3}};
  TList<Item*> list;
  for (Item* it : owned) list.AddTail(it);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetTailPosition(), nullptr);
  // The items are still alive and usable (ASan would flag a free).
  EXPECT_EQ(owned[0]->key + owned[1]->key + owned[2]->key, 6);
  for (Item* it : owned) delete it;
  // The list is usable again after being emptied.
  Item again{9};
  list.AddTail(&again);
  EXPECT_EQ(Forward(list), (std::vector<int>{9}));
}

TEST(TList, AssignmentSharesTheNodes) {
  Item a{1}, b{2};
  TList<Item*> source;
  source.AddTail(&a);
  source.AddTail(&b);
  TList<Item*> view;
  view = source;
  EXPECT_EQ(view.GetHeadPosition(), source.GetHeadPosition());
  EXPECT_EQ(view.GetTailPosition(), source.GetTailPosition());
  EXPECT_EQ(view.GetCount(), 2);
  // Only one of the two may free the shared nodes: forget them in the view.
  TList<Item*> empty;
  view = empty;
}

}  // namespace
