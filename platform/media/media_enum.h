// Enumerators over a snapshot of counted objects (filters of a graph, pins of
// a filter): IEnumFilters and IEnumPins share this one implementation.
#pragma once

#include <atomic>
#include <vector>

#include "media_filter.h"
#include "pl_dshow.h"

namespace plm {

// Reference counting and QueryInterface of an object with one interface I
// (identified by iid), deleted with its last reference.
template <class I>
class SingleInterface : public I {
 public:
  explicit SingleInterface(const IID& iid) : iid_(iid) {}
  virtual ~SingleInterface() = default;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) return hand_out(static_cast<I*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  IID iid_;

 private:
  std::atomic<ULONG> refs_{1};
};

template <class Enum, class Item>
class Enumerator final : public SingleInterface<Enum> {
 public:
  Enumerator(std::vector<Item*> items, const IID& iid) : SingleInterface<Enum>(iid), items_(std::move(items)) {
    for (Item* i : items_) i->AddRef();
  }
  ~Enumerator() {
    for (Item* i : items_) i->Release();
  }
  // Hands out up to count items, each with a reference; S_FALSE when fewer were left.
  HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_++];
      out[n]->AddRef();
      n++;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    if (pos_ > items_.size()) {
      pos_ = items_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** out) override {
    if (!out) return E_POINTER;
    auto* e = new Enumerator(items_, this->iid_);
    e->pos_ = pos_;
    *out = e;
    return S_OK;
  }

 private:
  std::vector<Item*> items_;
  size_t pos_ = 0;
};

}  // namespace plm
