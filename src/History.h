#pragma once
// The history of cleared counters: one CSV row for each refuel ("tank") and each reset of the
// trip ("trip"), appended to a file the user names in [History] file. The row's format and its
// parse live here side by side, for the program that writes the file and for nivra-history
// that reads it. Nothing here prints.
//
// The file: UTF-8, LF line ends, kHistoryHeader as its first line, then one row per command:
//   time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost
// time is local time with its UTC offset (2026-12-21T07:25:41+03:00); the doubles are
// FloatToIniText (a full stop, 15 significant digits), cyl is decimal.

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/LiveData.h"

inline constexpr std::string_view kHistoryHeader =
    "time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost\n";

enum class HistoryKind { Tank, Trip };

// "tank" or "trip".
std::string_view HistoryKindName(HistoryKind kind);
// The kind of "tank" or "trip"; empty for any other text.
std::optional<HistoryKind> HistoryKindNamed(std::string_view name);

struct HistoryRow {
  std::time_t time = 0;
  std::int32_t utcOffsetMinutes = 0;  // of the local time the row was written in
  HistoryKind kind = HistoryKind::Tank;
  double distanceKm = 0;
  double fuelLitres = 0;
  double litresPer100Km = 0;
  double cost = 0;
  double hours = 0;
  double avgSpeedKmh = 0;
  double injVol = 0;  // cm³ per minute, the setting in force when the counter was cleared
  std::int32_t cyl = 0;
  double literCost = 0;
};

// The row of `counter` as it is cleared at `time` (in the process's time zone), its figures as
// UpdateTripStats derives them. `kind` is "tank" or "trip"; any other text is a fault of the
// caller (std::invalid_argument).
HistoryRow MakeHistoryRow(std::time_t time, std::string_view kind, const TripCounter& counter,
                          double injVol, std::int32_t cyl, double literCost);
// "2026-12-21T07:25:41+03:00" in the process's time zone.
std::string LocalTimeText(std::time_t time);
// The row's time as the file holds it, in the row's own UTC offset. Years 0 to 9999 read back.
std::string HistoryTimeText(const HistoryRow& row);
// `time` as the file holds it, at `utcOffsetMinutes` ahead of UTC.
std::string HistoryTimeText(std::time_t time, std::int32_t utcOffsetMinutes);
// A time text as the file holds it (2026-12-21T07:25:41+03:00, or ...Z); false when it is none.
bool ParseHistoryTime(std::string_view text, std::time_t& time, std::int32_t& utcOffsetMinutes);
// A finite decimal with a full stop and nothing around it, as the file holds it.
std::optional<double> ParseHistoryNumber(std::string_view text);
// The row's line, ending in LF.
std::string HistoryRowText(const HistoryRow& row);

// Reads a row's line (without its line end) into `row`. Empty when it is a row; otherwise what
// is wrong with it, naming the field ("expected 11 fields, found 3", "fuel_l '3x.1' is not a
// number"), and `row` holds nothing useful. Only what the program writes is a row: a time
// like 2026-12-21T07:25:41+03:00 (or ...Z), "tank" or "trip", finite decimals with a full stop
// and nothing around them, a whole number of cylinders.
std::optional<std::string> ParseHistoryRow(std::string_view line, HistoryRow& row);

struct HistoryError {
  int line = 0;         // 1-based; 0 when the file could not be read at all
  std::string message;  // "expected 11 fields, found 3"
};

struct HistoryReadResult {
  std::vector<HistoryRow> rows;
  std::optional<HistoryError> error;  // set: rows holds nothing useful
  std::string cutLastLine;  // a last line without line end that is no whole row, left out
};

// The rows of a history file's text. An empty text, a wrong header and the first damaged row
// are errors. A CR before an LF and a UTF-8 byte-order mark are tolerated. A last line without
// its line end is read when it is a whole row (an editor may write no line end at the end);
// part of a row (an append killed part way) or of the header is left out, in cutLastLine.
HistoryReadResult ParseHistory(std::string_view text);

// The fields of a line of the history's files between its commas, empty ones too: "a,,b" is
// three.
std::vector<std::string_view> SplitHistoryFields(std::string_view line);

// The lines of a file's text, one at a time, as every file of the history's kind is read: a
// UTF-8 byte-order mark skipped, LF line ends, a CR before an LF tolerated.
class FileLines {
 public:
  explicit FileLines(std::string_view text);

  bool AtEnd() const { return rest_.empty(); }
  // Takes the next line; false when none is left.
  bool Next();
  int Number() const { return number_; }  // 1-based
  std::string_view Line() const { return line_; }    // without its CR and LF
  std::string_view Whole() const { return whole_; }  // without its LF
  bool Ended() const { return ended_; }              // by an LF

  // Takes the first line as the header `header` (with its LF). Empty when it is the header, or
  // part of it without a line end (the file's first append was cut short): then `cut` holds
  // that part and no line follows. Otherwise the error, on line 1.
  std::optional<HistoryError> TakeHeader(std::string_view header, std::string& cut);

 private:
  std::string_view rest_;
  std::string_view line_;
  std::string_view whole_;
  bool ended_ = false;
  int number_ = 0;
};

// What a file of lines appended the history's way holds: its first line, and what makes any
// other line whole. The history's own, and the fuel log's companion file (FuelLog.h).
struct LineFileFormat {
  std::string_view header;  // with its LF
  // Empty when `line` (without its line end) is whole; otherwise what is wrong with it.
  std::optional<std::string> (*lineFault)(std::string_view line);
};
const LineFileFormat& HistoryFileFormat();

// The history file and the rows not yet in it. No handle stays open between calls. One thread
// at a time: a caller shared by threads keeps it under its own lock. The same for any file of
// `format`, whose lines are appended with AppendLine; what is said below of rows holds for
// its lines.
class HistoryFile {
 public:
  explicit HistoryFile(std::string path, const LineFileFormat& format = HistoryFileFormat())
      : path_(std::move(path)), format_(format) {}

  const std::string& Path() const { return path_; }
  std::size_t PendingRows() const { return pending_.size(); }
  // The queued rows' lines, oldest first, each with its LF.
  std::vector<std::string> PendingLines() const;

  // Queues the row and writes every row queued (Write). 0, or why the write was refused.
  int Append(const HistoryRow& row);
  // The same for a line of the file's format, with its LF.
  int AppendLine(std::string line);
  // Writes the queued rows, oldest first, in one append that is synced to disk (the header
  // first when the file is empty). 0 when they are on disk (or none were queued), and the
  // queue is empty. Otherwise the system's reason (an errno value): the file holds none of
  // them, and they stay queued for the next call.
  // The file's end is mended first: a last line without its line end that is a whole row (or
  // the header) gets its line end; part of a row, which a process killed in the middle of an
  // append leaves, is cut away, and a notice says so (TakeNotice).
  // Rows taken from a pending file (TakePendingFrom) whose exact text is already among the
  // file's last rows are not written again; once the rows are on disk, the pending file is
  // removed.
  int Write();

  // Puts the queued rows into `pendingPath` (a history file of its own, appended the same
  // way), to be taken up by the next run: at exit, when rows are still refused. 0 when they
  // are on disk there, and the queue is then empty; otherwise the system's reason, and they
  // stay queued. Rows taken from that same file are not written to it again.
  int KeepPendingIn(const std::string& pendingPath);
  // Queues the rows a former run kept in `pendingPath`, ahead of any queued now; the next Write
  // that lands removes the file. Once, at start. 0 when the rows are queued or there is no
  // such file; the system's reason when it cannot be read; EBADMSG, with a notice naming the
  // line, when it holds a line that is no row: then nothing is queued and the file is left.
  int TakePendingFrom(const std::string& pendingPath);

  // The oldest line the caller has not been told yet ("history.csv ended in part of a row
  // (15 bytes: "2026-12-21T07:2"), which was cut away"); empty when there is none.
  std::optional<std::string> TakeNotice();

 private:
  struct QueuedRow {
    std::string text;
    bool fromPendingFile = false;
  };

  std::string path_;
  const LineFileFormat& format_;
  std::vector<QueuedRow> pending_;
  std::string pendingFile_;  // where queued rows were taken from
  std::deque<std::string> notices_;
};
