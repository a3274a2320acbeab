#pragma once
// The settings file's reserve of disk blocks: a hidden file of zeros beside it in its folder,
// "." + the file's name + ".reserve", whose blocks are really allocated. A save that finds the
// disk full removes it and spends its blocks on the temporary file; once the new text is in
// place the old file's blocks are free again and the reserve is made anew. The reserve never
// holds settings and never takes the place of the file. Used by IniFile's save; no Qt.

#include <cstddef>
#include <string>

namespace platform {

std::string ReserveName(const std::string& fileName);

// The reserve for a file of `textBytes`: room for one save's temporary file, and then some,
// at least 64 KiB.
std::size_t ReserveBytes(std::size_t textBytes);

// Makes the reserve of the file `fileName` in the folder open as `folderFd` hold at least
// ReserveBytes(textBytes) of allocated blocks: writes zeros over it and flushes it, unless it
// already holds them. Best effort: on a disk that has filled up it holds what it could get,
// and where the folder cannot be written there is none. Never touches anything but a regular
// file with no other link under the reserve's name.
void KeepReserve(int folderFd, const std::string& fileName, std::size_t textBytes);

// Removes the reserve so that its blocks can take a save: true when there was one to remove.
bool SpendReserve(int folderFd, const std::string& fileName);

}  // namespace platform
