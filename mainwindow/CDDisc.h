#pragma once

// The disc in the drive as the CD page shows it and the stream run copies
// it: its tracks with their lengths, sizes and titles, the artist and the
// disc title. The page fills it when it reads a table of contents and the
// disc database, changes it when the user edits a title, and shows it in
// the track list; the stream run reads it. No widgets; UI thread only.

#include "catalog/cd_id.h"

#include <cstdint>
#include <string>
#include <vector>

struct CDDiscTrack {
    int Number = 0;              // as the "Track" column shows it
    uint32_t Start = 0;          // packed MSF, as the drive reports it
    uint32_t Length = 0;         // packed MSF
    bool Audio = true;
    std::string LengthText;      // the "Length" column, made by the page
    std::string Copyright;       // the "Copyright" column
    std::string Title;           // empty for a new audio track, "DATA" for a data track

    uint32_t Frames() const;     // 75 a second
    int32_t Seconds() const;     // whole seconds
    int32_t SizeKB() const;      // 2352-byte frames in KB of 1024 bytes
    std::string NumberText() const;
    std::string SizeText() const;
};

class CDDisc {
public:
    // No disc: no tracks, no titles.
    void Clear();
    // A table of contents just read: the tracks in order, each audio track
    // with an empty title and each data track titled "DATA". Artist and
    // title stay as they were until the page sets them.
    void SetTracks(std::vector<CDDiscTrack> tracks);

    int TrackCount() const { return int(m_tracks.size()); }
    // The track of a row of the list; null for a row the disc does not have.
    const CDDiscTrack *Track(int row) const;
    const std::vector<CDDiscTrack> &Tracks() const { return m_tracks; }
    // The track starts and lengths, for the CDDB record of the disc.
    std::vector<TTocTrack> Toc() const;

    // Titles from the disc database: the first ones go to the first
    // tracks, as far as both go; data tracks keep "DATA".
    void LoadStoredTitles(const std::vector<std::string> &titles);
    // Sets the title of one row, data tracks included; nothing for a row
    // the disc does not have.
    void SetTrackTitle(int row, const std::string &title);
    // The title of a row; empty for a row the disc does not have.
    std::string TrackTitle(int row) const;
    std::vector<std::string> TrackTitles() const;

    // MB (2^20 bytes) of the audio tracks among `rows`, summed exactly and
    // rounded half to even once; rows the disc does not have count nothing.
    int32_t SelectionMB(const std::vector<int> &rows) const;

    std::string Artist;
    std::string Title;

private:
    std::vector<CDDiscTrack> m_tracks;
};
