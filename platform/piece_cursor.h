#pragma once
// How far a transfer of several pieces has come (the serial port's ReadPieces and
// WritePieces): the piece being moved, the bytes moved into it, and the rest as the iovec list
// that readv and writev take. Pieces of 0 bytes are passed over.

#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace platform {

template <class Piece>
class PieceCursor {
 public:
  explicit PieceCursor(std::span<const Piece> pieces) : pieces_(pieces) { SkipEmpty(); }

  bool Done() const { return index_ == pieces_.size(); }
  // The piece being moved; only while not Done.
  const Piece& Current() const { return pieces_[index_]; }
  // Bytes of the current piece moved so far.
  int CurrentMoved() const { return offset_; }
  // Bytes of all pieces moved so far.
  int Moved() const { return moved_; }

  // Bytes still to move, in this piece and all after it.
  int Remaining() const {
    int left = 0;
    for (size_t i = index_; i < pieces_.size(); ++i) left += pieces_[i].n > 0 ? pieces_[i].n : 0;
    return left - offset_;
  }

  // Where the rest goes, or comes from.
  std::vector<iovec> Rest() const {
    std::vector<iovec> rest;
    for (size_t i = index_; i < pieces_.size(); ++i) {
      if (pieces_[i].n <= 0) continue;
      const int skip = i == index_ ? offset_ : 0;
      rest.push_back({const_cast<unsigned char*>(pieces_[i].buffer) + skip, size_t(pieces_[i].n - skip)});
    }
    return rest;
  }

  // Counts `bytes` (at most Remaining) as moved; returns the number of pieces that completed.
  int Advance(int bytes) {
    moved_ += bytes;
    int completed = 0;
    while (bytes > 0 && !Done()) {
      const int step = std::min(bytes, Current().n - offset_);
      offset_ += step;
      bytes -= step;
      if (offset_ == Current().n) {
        ++index_;
        offset_ = 0;
        ++completed;
        SkipEmpty();
      }
    }
    return completed;
  }

 private:
  void SkipEmpty() {
    while (index_ < pieces_.size() && pieces_[index_].n <= 0) ++index_;
  }

  std::span<const Piece> pieces_;
  size_t index_ = 0;
  int offset_ = 0;
  int moved_ = 0;
};

}  // namespace platform
