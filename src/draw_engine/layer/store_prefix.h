#pragma once
// Pushes a key prefix onto a store for one scope, and pops it again on every way out.

#include <QString>

#include "storage/byte_store.h"

class StorePrefix {
 public:
  StorePrefix(ByteStore& store, const QString& prefix) : store_(store), depth_(store.keyPrefixes.size()) {
    store_.keyPrefixes.append(prefix);
  }
  ~StorePrefix() {
    while (store_.keyPrefixes.size() > depth_) store_.keyPrefixes.removeLast();
  }
  StorePrefix(const StorePrefix&) = delete;
  StorePrefix& operator=(const StorePrefix&) = delete;

 private:
  ByteStore& store_;
  qsizetype depth_;
};
