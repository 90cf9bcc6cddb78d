#pragma once

#include <string>
#include <vector>

// What an accepted CDDB lookup hands to the CD page: artist, disc title and
// one title per track, in track order.
struct TCDDBResult {
    std::string Artist;
    std::string Title;
    std::vector<std::string> TrackTitles;
};
