/*
 * A hash map from text to width, emptied whole when a new text finds it full.
 */
#include "platform/text_widths.h"

namespace platform {

TextWidths::TextWidths(std::size_t capacity) : capacity_(capacity) {}

std::optional<int> TextWidths::Find(const std::string& text) const {
  const auto found = widthsPx_.find(text);
  if (found == widthsPx_.end()) return std::nullopt;
  return found->second;
}

void TextWidths::Keep(const std::string& text, int widthPx) {
  if (capacity_ == 0) return;
  // Updating a kept text clears nothing: at capacity 2 with A and B kept, B again keeps both, C
  // leaves only C.
  if (widthsPx_.size() >= capacity_ && widthsPx_.find(text) == widthsPx_.end()) {
    widthsPx_.clear();
  }
  widthsPx_[text] = widthPx;
}

}  // namespace platform
