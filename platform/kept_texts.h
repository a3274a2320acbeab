#pragma once
// What was worked out from a text in one font (its width, its shaped glyphs), kept for the next
// time: shaping a text costs more than looking it up, and a paint asks for the same labels
// again and again. The store is bounded: when it holds `capacity` texts, keeping a new one
// forgets all the others first (the dial's few labels are soon worked out again; the needle's
// changing values cannot fill memory). No Qt here; one thread at a time uses a store.

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace platform {

template <typename Value>
class KeptTexts {
 public:
  // A capacity below one is one.
  explicit KeptTexts(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

  // The value kept for `text`, or a new default one now kept for it. The reference holds
  // until another text is kept.
  Value& For(const std::string& text) {
    if (const auto found = values_.find(text); found != values_.end()) return found->second;
    if (values_.size() >= capacity_) values_.clear();
    return values_[text];
  }
  bool Holds(const std::string& text) const { return values_.count(text) != 0; }
  std::size_t size() const { return values_.size(); }

 private:
  std::size_t capacity_;
  std::unordered_map<std::string, Value> values_;
};

}  // namespace platform
