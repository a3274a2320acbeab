#pragma once
// Reading the history file the trip computer appends to on each refuel ("tank") and trip reset
// ("trip"), as a stream: a row at a time, so that no length of history fills the memory. The
// rows and their parse are the program's own (src/History.h); the tool refuses besides what
// no counter can hold. The reader reports what it found; it never prints or exits. No Qt.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_reader.h"
#include "src/History.h"

namespace history {

// A row a day for a century takes under 4 MiB: beyond this a file is no history.
inline constexpr std::uint64_t kMaxHistoryBytes = std::uint64_t{256} << 20;
// Longer than any row the program writes, by far.
inline constexpr std::size_t kMaxLineBytes = 4096;

// Empty when the row's figures are those of a counter; otherwise what is wrong, naming the
// field ("distance_km -5 is negative"). Distances, litres, consumption, hours and speed are
// never negative.
std::optional<std::string> CheckRowFigures(const HistoryRow& row);

class HistorySource {
 public:
  // Opens the file: a regular file of at most kMaxHistoryBytes. The error (line 0) says why
  // not: the system's reason, the kind of file it is, or its size.
  std::optional<HistoryError> Open(const std::string& path);

  using RowSink = std::function<void(const HistoryRow&)>;
  using DamageSink = std::function<void(const HistoryError&)>;

  // Reads the file as it was when opened, from its start: `onRow` for each row in file order,
  // `onDamaged` for each line that is no row (ParseHistoryRow, CheckRowFigures, or longer than
  // kMaxLineBytes), which is then skipped; with `strict` the first such line is the error
  // instead. An empty file, a wrong header and a failed read are errors. A CR before an LF and
  // a UTF-8 byte-order mark are tolerated; a last line without line end is read when it is a
  // whole row, and left out when it is part of one (an append killed part way). May be called
  // again; each call reads the same bytes.
  std::optional<HistoryError> ForEachRow(bool strict, const RowSink& onRow,
                                         const DamageSink& onDamaged) const;

 private:
  platform::FileReader file_;
  std::uint64_t sizeBytes_ = 0;
};

}  // namespace history
