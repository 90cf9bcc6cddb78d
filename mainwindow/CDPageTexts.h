#pragma once

// Texts of the CD page that depend only on the disc: the cells of a track
// row, the disc's section name in the disc database and the default
// copyright text. Pure functions.

#include <cstdint>
#include <string>

// The "Track" cell: two digits at least.
std::string TrackNumberText(int number);
// The "Size" cell: the length's frames as 2352-byte frames in MB, one decimal.
std::string TrackSizeText(uint32_t lengthMSF);
// The "Copyright" cell: "Yes" for a copy-protected track, else "No".
std::string CopyrightCellText(int32_t copyProtected);
// The disc database section of a disc id: upper-case hexadecimal, four digits
// at least.
std::string DiscSectionName(int32_t discId);
// The disc title without surrounding blanks, " (CD ", the id in upper-case
// hexadecimal with seven digits at least, ")".
std::string DefaultCopyrightText(const std::string &discTitle, int32_t discId);
