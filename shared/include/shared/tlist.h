// TList<T>: the doubly linked list of pointers that the media libraries use
// and export (a caption list of the playback library, the browser's file
// list). Every member is a plain inline function so that a caller and a
// library built apart see the same layout: {head, tail, count}, each node
// {next, prev, item}. A position is an untyped node pointer; null is none.
//
// The list owns its nodes, never the items: the owner frees the items first
// and then calls RemoveAll.
#pragma once

#include <cstdlib>
#include <new>

template <typename T>
struct TListNode {
  TListNode* next;
  TListNode* prev;
  T item;
};

template <typename T>
class TList {
 public:
  TList() : m_pHead(nullptr), m_pTail(nullptr), m_nCount(0) {}
  ~TList() { RemoveAll(); }

  // A copy would free the same nodes twice; share a list with operator=.
  TList(const TList&) = delete;

  // Copies head, tail and count, not the nodes: the two lists then share
  // their nodes, and only one of them may be emptied or destroyed.
  TList& operator=(const TList& other) {
    m_pHead = other.m_pHead;
    m_pTail = other.m_pTail;
    m_nCount = other.m_nCount;
    return *this;
  }

  // Appends item; returns the new node's position, or null when no node
  // could be allocated (the list is then unchanged).
  void* AddTail(T item) {
    Node* node = new (std::nothrow) Node{nullptr, m_pTail, item};
    if (node == nullptr) return nullptr;
    if (m_pTail != nullptr)
      m_pTail->next = node;
    else
      m_pHead = node;
    m_pTail = node;
    ++m_nCount;
    return node;
  }

  int GetCount() const { return m_nCount; }
  void* GetHeadPosition() const { return m_pHead; }
  void* GetTailPosition() const { return m_pTail; }

  // pos must be a valid position: returns its item and moves pos on
  // (null past the tail, or before the head for GetPrev).
  T GetNext(void*& pos) const {
    Node* node = static_cast<Node*>(pos);
    pos = node->next;
    return node->item;
  }
  T GetPrev(void*& pos) const {
    Node* node = static_cast<Node*>(pos);
    pos = node->prev;
    return node->item;
  }
  T GetAt(void* pos) const { return static_cast<Node*>(pos)->item; }

  // Frees every node (not the items); the list is then empty.
  void RemoveAll() {
    Node* node = m_pHead;
    while (node != nullptr) {
      Node* next = node->next;
      delete node;
      node = next;
    }
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
  }

  // Orders the items with qsort; compare receives two T* and returns
  // negative, zero or positive. Not stable. The sorted items are written
  // back into the existing nodes, so nothing is lost when memory is short:
  // without room for the scratch array the list stays as it was.
  void Sort(int (*compare)(const void*, const void*)) {
    if (m_nCount < 2) return;
    T* items = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(m_nCount)));
    if (items == nullptr) return;
    int i = 0;
    for (Node* node = m_pHead; node != nullptr; node = node->next) items[i++] = node->item;
    std::qsort(items, static_cast<size_t>(m_nCount), sizeof(T), compare);
    i = 0;
    for (Node* node = m_pHead; node != nullptr; node = node->next) node->item = items[i++];
    std::free(items);
  }

 private:
  typedef TListNode<T> Node;
  Node* m_pHead;
  Node* m_pTail;
  int m_nCount;
};
