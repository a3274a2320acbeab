#pragma once
// Widths of texts in one font, kept once measured: shaping a text costs more than looking it
// up, and a paint asks for the same labels again and again. The store is bounded: when it holds
// `capacity` texts, the next one kept forgets all the others first (the dial's few labels are
// soon measured again; the needle's changing values cannot fill memory). No Qt here; one
// thread at a time uses a store.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform {

class TextWidths {
 public:
  explicit TextWidths(std::size_t capacity);

  // The width kept for `text`; none when it was not kept or has been forgotten.
  std::optional<int> Find(const std::string& text) const;
  void Keep(const std::string& text, int widthPx);
  std::size_t size() const { return widthsPx_.size(); }

 private:
  std::size_t capacity_;
  std::unordered_map<std::string, int> widthsPx_;
};

}  // namespace platform
