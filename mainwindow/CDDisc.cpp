/*
 * Holds the track rows of one disc and answers questions about them by row index. SetTracks
 * replaces the rows and resets their titles, so stored or edited titles have to be applied after
 * it. Lengths stay in packed MSF and are converted to frames on demand; sizes and seconds derive
 * from that frame count.
 */
#include "mainwindow/CDDisc.h"

#include "cdda/MMCDATyp.h"
#include "mainwindow/CDPageTexts.h"
#include "mainwindow/StreamEstimates.h"

uint32_t CDDiscTrack::Frames() const { return cdda::MSFToFrames(Length); }

// The division drops a started second: 449 frames give 5, not 6.
int32_t CDDiscTrack::Seconds() const { return int32_t(Frames() / uint32_t(cdda::FramesPerSecond)); }

int32_t CDDiscTrack::SizeKB() const { return TrackKBFromFrames(Frames()); }

std::string CDDiscTrack::NumberText() const { return TrackNumberText(Number); }

std::string CDDiscTrack::SizeText() const { return TrackSizeText(Length); }

void CDDisc::Clear()
{
    m_tracks.clear();
    Artist.clear();
    Title.clear();
}

void CDDisc::SetTracks(std::vector<CDDiscTrack> tracks)
{
    m_tracks = std::move(tracks);
    // Overwrites whatever title the caller left in the rows.
    for (CDDiscTrack &track : m_tracks)
        track.Title = track.Audio ? std::string() : std::string("DATA");
}

const CDDiscTrack *CDDisc::Track(int row) const
{
    // The pointer leads into m_tracks, so it must not be kept across SetTracks or Clear.
    return row >= 0 && row < TrackCount() ? &m_tracks[size_t(row)] : nullptr;
}

std::vector<TTocTrack> CDDisc::Toc() const
{
    std::vector<TTocTrack> toc;
    toc.reserve(m_tracks.size());
    for (const CDDiscTrack &track : m_tracks)
        toc.push_back({track.Start, track.Length});
    return toc;
}

void CDDisc::LoadStoredTitles(const std::vector<std::string> &titles)
{
    // Titles go by position: one that falls on a data track is dropped, not passed on to the next
    // track. Tracks beyond the list keep their title.
    for (size_t i = 0; i < titles.size() && i < m_tracks.size(); ++i)
        m_tracks[i].Title = m_tracks[i].Audio ? titles[i] : std::string("DATA");
}

void CDDisc::SetTrackTitle(int row, const std::string &title)
{
    if (row >= 0 && row < TrackCount())
        m_tracks[size_t(row)].Title = title;
}

std::string CDDisc::TrackTitle(int row) const
{
    const CDDiscTrack *track = Track(row);
    return track ? track->Title : std::string();
}

std::vector<std::string> CDDisc::TrackTitles() const
{
    std::vector<std::string> titles;
    titles.reserve(m_tracks.size());
    for (const CDDiscTrack &track : m_tracks)
        titles.push_back(track.Title);
    return titles;
}

int32_t CDDisc::SelectionMB(const std::vector<int> &rows) const
{
    std::vector<uint32_t> frames;
    // A row listed twice counts twice.
    for (int row : rows)
        if (const CDDiscTrack *track = Track(row); track && track->Audio)
            frames.push_back(track->Frames());
    return RemainingMBFromFrames(frames);
}
