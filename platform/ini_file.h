#pragma once
// The settings file: a Windows profile file (the VCL's TIniFile), read whole at construction
// and written whole by UpdateFile.
//
// Format: "[name]" opens a section, "key=value" gives a value (spaces and tabs around names
// and values are ignored), ';' starts a comment line. A line ends at LF, CR-LF or a lone CR; a
// UTF-8 byte-order mark at the very start of the file is no part of the first line. Section and
// key names match without regard to ASCII case; with duplicates the first section and the first
// key win, for reading and for writing. A write replaces the value of an existing key, or
// appends the key after the last non-blank line of its section, or appends the section at the
// end of the file. Every line the writes do not own is written back byte for byte: its line
// ending, comments, lines without '=', bytes that are not text; so is the byte-order mark. The
// one change to a foreign line is a line ending added to a last line that has none when
// something is appended after it. New lines take the line ending of the file's first line (LF
// in a new file); a lone CR becomes CR-LF before a blank line ending in LF, which it would join.
//
// No file handle stays open between calls. Not thread-safe: one thread uses an object.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_text.h"

namespace platform {

// A save the system refused. what() is "Unable to write to " followed by the file's path;
// error() is the system's reason (an errno value, 0 when none is known).
class IniWriteError : public std::runtime_error {
 public:
  explicit IniWriteError(const std::string& path, int error = 0);
  int error() const { return error_; }

 private:
  int error_;
};

class IniFile {
 public:
  // Reads the file (open, read whole, close). A missing or unreadable file reads as empty, so
  // every read gives its default. Nothing is created.
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }
  // Why the read at construction failed (an errno value): 0 when the file was read or when
  // nothing at all is at the path. A symbolic link whose target is missing gives ENOENT.
  int LoadError() const { return loadError_; }

  // Reads see the file as read at construction, with this object's writes applied.
  const IniText& Text() const { return text_; }
  // The value as it stands in the text, trimmed; nullopt when the section or key is missing.
  std::optional<std::string> ReadText(std::string_view section, std::string_view key) const;
  // Missing section or key: `def`.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal or "$"/"0x" hexadecimal (ParseInteger); any other text: `def`.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // Read as an integer, non-zero is true; text that is not an integer: `def`.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Full stop or comma (ParseFloat); empty or unparsable: `def`.
  double ReadFloat(std::string_view section, std::string_view key, double def) const;

  // Writes change this object only; UpdateFile commits them. Names must be non-empty, free of
  // line breaks and NUL, and not begin or end with a space or tab; a key must not contain '='
  // nor start with '[' or ';'; a section name must not contain ']'; a value must be free of
  // line breaks and NUL: std::invalid_argument otherwise, and nothing is written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  // FloatToIniText: reads back unchanged to 15 significant digits.
  void WriteFloat(std::string_view section, std::string_view key, double value);

  // Commits the writes made since the last successful UpdateFile in one atomic replacement:
  // the file as it is now on disk (empty when missing) gets the writes applied, the text goes
  // to a temporary file in the same folder, is flushed to disk, renamed over the file, and the
  // folder is flushed. A process killed or a power cut at any point leaves the old file or the
  // new one, never a mixture. Only when the folder cannot take a temporary file (this user may
  // not write to it) is an existing file written in place, cut to its new length and flushed;
  // that write is not atomic. Symbolic links are followed to the file at the end of the chain,
  // which is written (and created, when missing, in its folder); the links stay. Temporary
  // files left by killed processes are removed by the next save. Creates the file (mode 0666
  // less the umask); keeps the mode of an existing one.
  // A disk that has filled up does not stop the save: a save that lands in its folder keeps
  // the save reserve there (see KeepSaveReserve), and a temporary file that the disk refuses
  // (ENOSPC, EDQUOT) is tried once more on the reserve's blocks.
  // Returns once the new text is the file, and the writes are then done (no longer pending):
  // 0, or the errno of the flush of the folder when only that failed, after the rename. The
  // file then holds the new text, though a power cut before the system writes the folder out
  // may yet bring back the old one; tell the user, do not save the same writes again.
  // Throws IniWriteError, with the system's reason, when the save is refused: a file this user
  // may not write (EACCES, EROFS...), a folder missing or not writable with no file to write in
  // place, disk full with no reserve to spend, the path a folder, a chain of links without end
  // (ELOOP), the existing file unreadable... The file stays as it was, no temporary file is
  // left, and the writes stay pending for a later call. (Should the write in place fail midway,
  // the file may hold part of the new text.)
  int UpdateFile();

 private:
  struct PendingWrite {
    std::string section;
    std::string key;
    std::string value;
  };

  std::string path_;
  int loadError_ = 0;
  IniText text_;
  std::vector<PendingWrite> pending_;
};

// Makes sure the save reserve of the settings file at `settingsPath` (after its links) is in
// place: ".<name>.reserve" beside the file, a hidden file of zeros whose blocks are really
// allocated, enough for one save's temporary file (at least 64 KiB, twice the file's size).
// The program calls it at start, so that a disk that fills during the run still takes the
// counters; each save that lands keeps it too. The reserve never holds settings. Best effort
// and silent: a folder that cannot be written (where saves write in place) gets none.
void KeepSaveReserve(const std::string& settingsPath);

}  // namespace platform
