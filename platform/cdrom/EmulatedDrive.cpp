/*
 * Plays the part of a CD drive in software: it answers SCSI commands and direct calls from a
 * DiscImage, and runs audio play against the virtual card's clock. Option words become
 * DriveOptions, and the vendor and product texts among them select a VendorBehaviour, which
 * decides the read commands and byte order offered. SCSI reads and readAudio meet in readLocked,
 * so they share the same checks, injected failures and positioning errors. Play state is a start
 * position plus a clock mark, from which the current frame is worked out on demand. Public methods
 * take m_mutex; the methods ending in Locked expect it to be held already.
 */
#include "platform/cdrom/EmulatedDrive.h"

#include "platform/base/Text.h"
#include "platform/wave/VirtualCard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace platform::cdrom {

namespace {

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool startsWithAny(const std::string &text, std::initializer_list<const char *> prefixes)
{
    for (const char *p : prefixes)
        if (startsWith(text, p))
            return true;
    return false;
}

// Gives the fixed-width text an INQUIRY reply carries: underscores turn into blanks, short text is
// filled up and long text is cut. With width 8, "ACME_CD" becomes "ACME CD" and one more blank.
std::string padded(std::string text, size_t width)
{
    for (char &c : text)
        if (c == '_')
            c = ' ';
    text.resize(width, ' ');
    return text;
}

// Takes the value only if the number uses up all of it: for "12x" stoi stops after 2 of 3
// characters, so it throws. A value too large for an int ends in the same error.
int toInt(const std::string &key, const std::string &value)
{
    size_t used = 0;
    int n = 0;
    try {
        n = std::stoi(value, &used);
    } catch (...) {
        used = 0;
    }
    // A failed conversion leaves `used` at 0, which an empty value would match; hence the separate
    // test for empty.
    if (used != value.size() || value.empty())
        throw std::runtime_error("bad number in " + key + "=" + value);
    return n;
}

// Option numbers that make sense for a disc: a shift of at most a full
// disc (100 minutes of samples), a count or a frame that is not negative, a
// clock that stays finite when it multiplies a play time.
constexpr int MaxSampleShift = 100 * 60 * 44100;
constexpr double MaxClock = 10000;

int toIntWithin(const std::string &key, const std::string &value, int lowest, int highest)
{
    const int n = toInt(key, value);
    if (n < lowest || n > highest)
        throw std::runtime_error("out of range: " + key + "=" + value);
    return n;
}

// Widening each byte to uint32_t first keeps the shift by 24 out of an int's sign bit. Callers
// cast the result to int32_t, so addresses from 0x80000000 up turn negative and readLocked refuses
// them as out of range.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBe32(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }

// Sense data that go with a drive that is not ready.
ScsiReply notReady(bool trayOpen) { return ScsiReply::check(0x02, 0x3A, trayOpen ? 0x02 : 0x01); }
// The arguments are the sense key, the additional sense code and, where given, its qualifier. Key
// 0x05 blames the request, key 0x03 the disc, so a caller can tell a command the drive will not
// take from a read that failed.
const ScsiReply InvalidOpcode = ScsiReply::check(0x05, 0x20);
const ScsiReply InvalidField = ScsiReply::check(0x05, 0x24);
const ScsiReply OutOfRange = ScsiReply::check(0x05, 0x21);
const ScsiReply WrongTrackMode = ScsiReply::check(0x05, 0x64);
const ScsiReply MediumError = ScsiReply::check(0x03, 0x11, 0x05);

} // namespace

// Turns key=value words into options, throwing on the first bad one, so a caller gets a full set
// or none. Keys ignore case. When a word is repeated the last one counts, except for "fail" and
// "hang", whose entries add up.
DriveOptions DriveOptions::parse(const std::vector<std::string> &words)
{
    DriveOptions o;
    for (const auto &word : words) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("option without a value: " + word);
        const std::string key = toLowerAscii(word.substr(0, eq));
        const std::string value = word.substr(eq + 1);
        if (key == "vendor")
            o.vendor = value;
        else if (key == "product")
            o.product = value;
        else if (key == "readcd")
            o.readCd = toInt(key, value) != 0;
        else if (key == "fail") {
            // Ranges are inclusive and separated by commas: "10-12,20" gives (10,12) and (20,20).
            // The loop also runs when pos equals the size, so an empty part, as after a trailing
            // comma, reaches toInt and is refused.
            size_t pos = 0;
            while (pos <= value.size()) {
                size_t comma = value.find(',', pos);
                if (comma == std::string::npos)
                    comma = value.size();
                const std::string part = value.substr(pos, comma - pos);
                const size_t dash = part.find('-');
                const int from = toInt(key, part.substr(0, dash));
                const int to = dash == std::string::npos ? from : toInt(key, part.substr(dash + 1));
                if (from < 0 || to < from)
                    throw std::runtime_error("bad frame range in " + key + "=" + value);
                o.failRanges.emplace_back(from, to);
                pos = comma + 1;
            }
        } else if (key == "failcount")
            o.failCount = toIntWithin(key, value, 0, std::numeric_limits<int>::max());
        else if (key == "offset")
            o.offsetSamples = toIntWithin(key, value, -MaxSampleShift, MaxSampleShift);
        else if (key == "jitter")
            o.jitterSamples = std::abs(toIntWithin(key, value, -MaxSampleShift, MaxSampleShift));
        else if (key == "hang") {
            size_t pos = 0;
            while (pos <= value.size()) {
                size_t comma = value.find(',', pos);
                if (comma == std::string::npos)
                    comma = value.size();
                o.hang.insert(toLowerAscii(value.substr(pos, comma - pos)));
                pos = comma + 1;
            }
        } else if (key == "clock") {
            // The test is written as a negated "in range" so that NaN, which fails both
            // comparisons, is refused too. The upper bound matters to positionLocked, which
            // converts the scaled play time to an integer.
            char *end = nullptr;
            o.clock = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(o.clock > 0 && o.clock <= MaxClock))
                throw std::runtime_error("bad clock=" + value);
        } else if (key == "tray")
            o.trayOpen = toLowerAscii(value) == "open";
        else
            throw std::runtime_error("unknown drive option " + key);
    }
    return o;
}

// Derives the drive's habits from prefixes of the upper-cased, trimmed names. One vendor can match
// several groups, for instance the old byte order and a vendor read command together.
VendorBehaviour VendorBehaviour::of(const std::string &vendorText, const std::string &productText)
{
    const std::string vendor = toUpperAscii(trim(vendorText));
    const std::string product = toUpperAscii(trim(productText));
    VendorBehaviour b;
    const bool oldByteOrder = startsWithAny(vendor, {"HP", "PHILIPS", "KODAK", "MITSUMI", "GRUNDIG",
                                                     "PLASMON", "IMS", "RICOH"});
    // The product prefixes lift only the byte swap. READ CD below depends on oldByteOrder rather
    // than on bigEndian, so such a product sends little-endian samples and still lacks READ CD.
    b.bigEndian = oldByteOrder && !startsWith(product, "MP") && !startsWith(product, "MS");
    b.density82 = startsWithAny(vendor, {"TOSHIBA", "IBM", "DEC"});
    if (startsWith(vendor, "NEC"))
        b.vendorRead = 0xD4;
    else if (startsWithAny(vendor, {"SONY", "HITACHI", "PIONEER", "PLEXTOR", "TEAC", "RICOH"}))
        b.vendorRead = 0xD8;
    // READ CD is offered only when none of the older traits applies; the "readcd" option can
    // overrule this in setOptions.
    b.readCd = !(oldByteOrder || b.density82 || b.vendorRead || startsWithAny(vendor, {"MATSHITA", "CYBER"}));
    return b;
}

EmulatedDrive::EmulatedDrive(std::shared_ptr<DiscImage> disc, DriveOptions options)
    : m_disc(std::move(disc))
{
    wave::virtualcard::addCdSource(m_output);
    // The tray option is taken here alone, and before `options` is moved from. A later setOptions
    // leaves the tray as it is.
    m_trayOpen = options.trayOpen;
    setOptions(std::move(options));
}

void EmulatedDrive::setOptions(DriveOptions options)
{
    std::lock_guard lock(m_mutex);
    // A play under way goes on from where it is at the new speed.
    const uint64_t now = wave::virtualcard::clockFrames();
    // The position must be worked out while the old clock factor is still in m_options; after the
    // swap, the time already played would be counted at the new speed.
    const bool playing = m_playMode == AudioMode::Playing;
    if (playing) {
        m_position = positionLocked(now);
        m_mark = now;
    }
    m_options = std::move(options);
    // positionLocked may have found the play finished and set it to Stopped, so the mode is tested
    // again before the sound is restarted with the new clock.
    if (playing && m_playMode == AudioMode::Playing)
        soundLocked();
    m_behaviour = VendorBehaviour::of(m_options.vendor, m_options.product);
    if (m_options.readCd)
        m_behaviour.readCd = *m_options.readCd;
}

std::string EmulatedDrive::vendor() const
{
    std::lock_guard lock(m_mutex);
    return padded(m_options.vendor, 8);
}

std::string EmulatedDrive::product() const
{
    std::lock_guard lock(m_mutex);
    return padded(m_options.product, 16);
}

// A new disc closes the tray and starts with fresh failure counts, so frames in the "fail" ranges
// fail again as often as failCount says. The medium lock is not consulted.
void EmulatedDrive::insertDisc(std::shared_ptr<DiscImage> disc)
{
    std::lock_guard lock(m_mutex);
    m_disc = std::move(disc);
    m_trayOpen = false;
    haltLocked(wave::virtualcard::clockFrames(), AudioMode::Stopped);
    // Must follow haltLocked, which stores the old disc's play position in m_position.
    m_position = 0;
    m_failures.clear();
}

// Leaves the tray state and the failure counts alone; insertDisc resets both.
void EmulatedDrive::removeDisc()
{
    std::lock_guard lock(m_mutex);
    m_disc.reset();
    haltLocked(wave::virtualcard::clockFrames(), AudioMode::Stopped);
    m_position = 0;
}

std::shared_ptr<DiscImage> EmulatedDrive::disc() const
{
    std::lock_guard lock(m_mutex);
    return m_disc;
}

std::filesystem::path EmulatedDrive::discPath() const
{
    std::lock_guard lock(m_mutex);
    return m_disc ? m_disc->cuePath() : std::filesystem::path();
}

bool EmulatedDrive::locked() const
{
    std::lock_guard lock(m_mutex);
    return m_locked;
}

uint32_t EmulatedDrive::blockLength() const
{
    std::lock_guard lock(m_mutex);
    return m_blockLength;
}

std::vector<LoggedCommand> EmulatedDrive::commandLog() const
{
    std::lock_guard lock(m_mutex);
    // Oldest first: once the ring is full, the slot written next is the oldest.
    std::vector<LoggedCommand> log(m_log.begin() + std::ptrdiff_t(m_logNext), m_log.end());
    // Until the ring is full m_logNext stays 0, so the first part is the whole log and this adds
    // nothing. Afterwards, with m_logNext at 3, slots 3 to the end come first and then 0 to 2.
    log.insert(log.end(), m_log.begin(), m_log.begin() + std::ptrdiff_t(m_logNext));
    return log;
}

void EmulatedDrive::clearCommandLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
    m_logNext = 0;
}

void EmulatedDrive::log(const uint8_t *cdb, size_t cdbLength, const uint8_t *out, size_t outLength, bool ok)
{
    // Enough for any test; a long copy keeps only its latest commands. The
    // slots are reused, so logging a read allocates nothing once the ring
    // is full.
    constexpr size_t Capacity = 20000;
    LoggedCommand *c;
    if (m_log.size() < Capacity) {
        c = &m_log.emplace_back();
    } else {
        c = &m_log[m_logNext];
        m_logNext = (m_logNext + 1) % Capacity;
    }
    c->cdb.assign(cdb, cdb + cdbLength);
    // For a command that sends no data `out` is null, and the empty range from null to null clears
    // what a reused slot held.
    c->dataOut.assign(out, out ? out + outLength : out);
    c->ok = ok;
}

// Only tells whether the "hang" option names this command's group or "all"; no waiting happens
// here, and execute does not ask. The four read opcodes share the name "read".
bool EmulatedDrive::hangs(const uint8_t *cdb) const
{
    std::lock_guard lock(m_mutex);
    if (m_options.hang.empty())
        return false;
    if (m_options.hang.count("all"))
        return true;
    const char *name = "";
    switch (cdb[0]) {
    case 0x12: name = "inquiry"; break;
    case 0x43: name = "toc"; break;
    case 0x28: case 0xBE: case 0xD4: case 0xD8: name = "read"; break;
    case 0x1E: name = "lock"; break;
    case 0x1B: name = "tray"; break;
    case 0x15: name = "modeselect"; break;
    }
    return m_options.hang.count(name) > 0;
}

// Counts failures per frame, not per command. With failCount 2, the first two reads that touch a
// listed frame fail and the third passes; a negative failCount never runs out.
bool EmulatedDrive::failsLocked(int32_t first, int32_t count)
{
    bool fails = false;
    for (const auto &[from, to] : m_options.failRanges) {
        const int32_t lo = std::max(first, from), hi = int32_t(std::min<int64_t>(int64_t(first) + count - 1, to));
        // The loop does not stop at the first failing frame: each listed frame in the request uses
        // up one failure, so one long read wears down a whole range at once.
        for (int32_t f = lo; f <= hi; ++f) {
            int &n = m_failures[f];
            if (m_options.failCount < 0 || n < m_options.failCount) {
                ++n;
                fails = true;
            }
        }
    }
    return fails;
}

// Reads whole frames, displaced by the offset and a random jitter when the request overlaps the
// previous one. A sample is 4 bytes, so offset=10 moves the data by 40 bytes. The sum is kept in
// 64 bits because a late frame plus both shifts at their limits exceeds 32 bits.
bool EmulatedDrive::readFramesLocked(int32_t first, int32_t count, uint8_t *out)
{
    // Seeking back into frames just read is where the drive misses its
    // target; reads from a fresh place or straight on land exactly.
    int64_t offset = int64_t(first) * FrameBytes;
    // After a read of frames 100 to 109 the end is 110: a read from 110 goes straight on and is
    // exact, one from 108 overlaps and is displaced. A seek back to before frame 100 that ends
    // there is exact as well.
    if (first < m_lastReadEnd && first + count > m_lastReadStart) {
        offset += int64_t(m_options.offsetSamples) * 4;
        if (m_options.jitterSamples > 0) {
            std::uniform_int_distribution<int> d(-m_options.jitterSamples, m_options.jitterSamples);
            offset += int64_t(d(m_random)) * 4;
        }
    }
    m_lastReadStart = first;
    m_lastReadEnd = first + count;
    return m_disc->readBytes(offset, size_t(count) * FrameBytes, out);
}

ScsiReply EmulatedDrive::execute(const uint8_t *cdb, size_t cdbLength, Direction direction,
                                 uint8_t *data, size_t length)
{
    std::lock_guard lock(m_mutex);
    // executeLocked looks at cdb[0] at once, so an empty command must be turned away here. It is
    // logged like the others.
    ScsiReply r = cdbLength ? executeLocked(cdb, cdbLength, data, length) : InvalidOpcode;
    const bool out = direction == Direction::Out;
    log(cdb, cdbLength, out ? data : nullptr, out ? length : 0, r.ok);
    return r;
}

// The common path of the reads. `frameBytes` is the spacing of frames in `data`, which may exceed
// FrameBytes. The checks come before failsLocked, so a refused request uses up no injected failure
// and does not move the last read position.
ScsiReply EmulatedDrive::readLocked(uint8_t opcode, int32_t first, int32_t count, uint32_t frameBytes,
                                    bool swap, uint8_t *data, size_t length)
{
    if (!readyLocked())
        return notReady(m_trayOpen);
    // The sum is made in 64 bits so that a huge count cannot wrap round to a small end. A count of
    // 0 passes, even at the lead-out.
    if (first < 0 || count < 0 || int64_t(first) + count > m_disc->leadOut())
        return OutOfRange;
    if (size_t(count) * frameBytes > length)
        return InvalidField;
    // Every track the range touches must be an audio track.
    const auto &tracks = m_disc->tracks();
    // Steps from track to track instead of frame to frame. With tracks at 0 and 1000, a read of
    // 990 to 1009 looks up frames 990 and 1000, then jumps to the lead-out and ends.
    for (int32_t f = first; f < first + count;) {
        const DiscTrack *t = m_disc->trackAt(f);
        if (!t || !t->audio())
            return WrongTrackMode;
        const size_t next = size_t(t - tracks.data()) + 1;
        // Taking at least f + 1 keeps the loop moving even if the next track does not start later
        // than f.
        f = std::max(f + 1, next < tracks.size() ? tracks[next].start : m_disc->leadOut());
    }
    if (failsLocked(first, count))
        return MediumError;
    if (frameBytes == FrameBytes) {
        if (!readFramesLocked(first, count, data))
            return MediumError;
    } else {
        // Longer frames need a detour, as the disc gives frames packed at 2352 bytes. With
        // 2368-byte frames, frame 1 is copied from byte 2352 to byte 2368, and each frame gains 16
        // filler bytes.
        std::vector<uint8_t> frames(size_t(count) * FrameBytes);
        if (!readFramesLocked(first, count, frames.data()))
            return MediumError;
        for (int32_t i = 0; i < count; ++i) {
            uint8_t *sector = data + size_t(i) * frameBytes;
            std::memcpy(sector, frames.data() + size_t(i) * FrameBytes, FrameBytes);
            // The extra bytes carry sub-channel data; a reader must cut them.
            std::memset(sector + FrameBytes, 0xEE, frameBytes - FrameBytes);
        }
    }
    // Swaps the two bytes of each 16-bit sample, in the audio part alone; the extra bytes keep
    // their order.
    if (swap) {
        for (int32_t i = 0; i < count; ++i) {
            uint8_t *p = data + size_t(i) * frameBytes;
            for (int b = 0; b < FrameBytes; b += 2)
                std::swap(p[b], p[b + 1]);
        }
    }
    (void)opcode;
    return ScsiReply::good();
}

// Decodes one command by its opcode. Multi-byte fields in the command are big-endian, and state
// such as the block length, lock and tray carries over to later commands.
ScsiReply EmulatedDrive::executeLocked(const uint8_t *cdb, size_t cdbLength, uint8_t *data, size_t length)
{
    switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
        return readyLocked() ? ScsiReply::good() : notReady(m_trayOpen);
    case 0x12: {  // INQUIRY
        uint8_t reply[56] = {};
        reply[0] = 0x05;
        reply[1] = 0x80;
        reply[2] = 0x02;
        reply[3] = 0x02;
        // The additional length counts the bytes after this one: 56 - 5 = 51.
        reply[4] = sizeof reply - 5;
        std::memcpy(reply + 8, padded(m_options.vendor, 8).data(), 8);
        std::memcpy(reply + 16, padded(m_options.product, 16).data(), 16);
        std::memcpy(reply + 32, "1.00", 4);
        // The copy is bounded by the caller's buffer as well as the allocation length in the
        // command, so a short request gets the start of the reply.
        std::memcpy(data, reply, std::min<size_t>({length, sizeof reply, cdb[4]}));
        return ScsiReply::good();
    }
    case 0x43: {  // READ TOC, format 0
        if (!readyLocked())
            return notReady(m_trayOpen);
        const bool msf = cdb[1] & 0x02;
        // Leaves out tracks below this number. The lead-out descriptor is added whatever the start
        // track is.
        const int startTrack = cdb[6];
        const size_t alloc = size_t(cdb[7]) << 8 | cdb[8];
        std::vector<uint8_t> reply(4);
        auto descriptor = [&](int number, uint8_t control, int32_t lba) {
            uint8_t d[8] = {0, uint8_t(0x10 | control), uint8_t(number), 0};
            if (msf) {
                // Minute, second and frame addresses count the 150 frames before block 0. Block
                // 10000 becomes 10150, which is 2 minutes, 15 seconds and 25 frames.
                const int32_t abs = lba + 150;
                d[5] = uint8_t(abs / 4500);
                d[6] = uint8_t(abs / 75 % 60);
                d[7] = uint8_t(abs % 75);
            } else {
                putBe32(d + 4, uint32_t(lba));
            }
            reply.insert(reply.end(), d, d + 8);
        };
        const auto &tracks = m_disc->tracks();
        for (const auto &t : tracks)
            if (t.number >= startTrack)
                descriptor(t.number, t.control, t.start);
        descriptor(0xAA, tracks.back().control, m_disc->leadOut());
        // The length field does not count its own two bytes: two tracks and the lead-out make 4 +
        // 3 * 8 = 28 bytes, reported as 26. It gives the full length even when the copy below is
        // cut short.
        const size_t dataLength = reply.size() - 2;
        reply[0] = uint8_t(dataLength >> 8);
        reply[1] = uint8_t(dataLength);
        reply[2] = uint8_t(tracks.front().number);
        reply[3] = uint8_t(tracks.back().number);
        std::memcpy(data, reply.data(), std::min({length, alloc, reply.size()}));
        return ScsiReply::good();
    }
    case 0xBE: {  // READ CD
        if (!m_behaviour.readCd)
            return InvalidOpcode;
        // The expected sector type sits in bits 2 to 4; 0 accepts any type and 1 asks for audio,
        // so 0x04 in this byte passes.
        const int type = (cdb[1] >> 2) & 7;
        if (type != 0 && type != 1)
            return WrongTrackMode;
        const int32_t count = int32_t(cdb[6]) << 16 | int32_t(cdb[7]) << 8 | cdb[8];
        return readLocked(cdb[0], int32_t(be32(cdb + 2)), count, FrameBytes, false, data, length);
    }
    case 0x28: {  // READ(10), in the block length MODE SELECT set
        // A block length of 2048 is for data sectors, so audio cannot be read until MODE SELECT
        // has set 2352 or 2368. A drive that is not ready reports that first.
        if (m_blockLength != FrameBytes && m_blockLength != 2368)
            return readyLocked() ? WrongTrackMode : notReady(m_trayOpen);
        const int32_t count = int32_t(cdb[7]) << 8 | cdb[8];
        return readLocked(cdb[0], int32_t(be32(cdb + 2)), count, m_blockLength, m_behaviour.bigEndian,
                          data, length);
    }
    case 0xD4:
    case 0xD8: {
        if (m_behaviour.vendorRead != cdb[0])
            return InvalidOpcode;
        // The two vendor commands place the count differently: 0xD4 has two bytes at 7 and 8, 0xD8
        // four bytes from 6 on.
        const int32_t count = cdb[0] == 0xD4 ? (int32_t(cdb[7]) << 8 | cdb[8])
                                             : int32_t(be32(cdb + 6));
        return readLocked(cdb[0], int32_t(be32(cdb + 2)), count, FrameBytes, m_behaviour.bigEndian,
                          data, length);
    }
    case 0x15: {  // MODE SELECT(6): header and one block descriptor
        // The 4-byte header and one 8-byte descriptor make 12 bytes. The length is tested first,
        // so data[3] is not read from a shorter buffer.
        if (length < 12 || data[3] != 8)
            return ScsiReply::check(0x05, 0x26);
        const uint8_t density = data[4];
        const uint32_t block = uint32_t(data[9]) << 16 | uint32_t(data[10]) << 8 | data[11];
        // The pair must match: 2368 goes only with density 0x82, and only on drives that know it.
        // A refused pair leaves the earlier setting in force.
        const bool ok = (density == 0 && (block == 2048 || block == FrameBytes))
                        || (density == 0x82 && block == 2368 && m_behaviour.density82);
        if (!ok)
            return ScsiReply::check(0x05, 0x26);
        m_density = density;
        m_blockLength = block;
        return ScsiReply::good();
    }
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
        m_locked = cdb[4] & 1;
        return ScsiReply::good();
    case 0x1B: {  // START STOP UNIT
        // Bit 1 asks for tray movement and bit 0 gives its direction: 2 opens, 3 closes. Without
        // bit 1 the command succeeds and changes nothing, so a play goes on.
        const bool loej = cdb[4] & 2, start = cdb[4] & 1;
        if (!loej)
            return ScsiReply::good();
        if (!start && m_locked)
            return ScsiReply::check(0x05, 0x53, 0x02);
        m_trayOpen = !start;
        haltLocked(wave::virtualcard::clockFrames(), AudioMode::Stopped);
        return ScsiReply::good();
    }
    default:
        return InvalidOpcode;
    }
}

bool EmulatedDrive::trayOpen()
{
    std::lock_guard lock(m_mutex);
    return m_trayOpen;
}

bool EmulatedDrive::discPresent()
{
    std::lock_guard lock(m_mutex);
    return readyLocked();
}

std::optional<TocData> EmulatedDrive::readToc()
{
    std::lock_guard lock(m_mutex);
    if (!readyLocked())
        return std::nullopt;
    TocData toc;
    for (const auto &t : m_disc->tracks())
        toc.tracks.push_back({t.number, t.control, t.start});
    toc.firstTrack = toc.tracks.front().number;
    toc.lastTrack = toc.tracks.back().number;
    toc.leadOut = m_disc->leadOut();
    return toc;
}

// Goes straight to readLocked, so it works even where the drive's READ CD command is refused, and
// it leaves no entry in the command log. A negative count is made 0 for the buffer size only;
// readLocked still refuses it.
bool EmulatedDrive::readAudio(int32_t first, int32_t count, uint8_t *out)
{
    std::lock_guard lock(m_mutex);
    return readLocked(0xBE, first, count, FrameBytes, false, out, size_t(std::max(count, 0)) * FrameBytes).ok;
}

bool EmulatedDrive::setMediumLock(bool lock)
{
    std::lock_guard guard(m_mutex);
    m_locked = lock;
    return true;
}

// The lock holds back opening only. A play ends even when the tray is already where it is asked to
// go.
bool EmulatedDrive::loadOrEject(bool load)
{
    std::lock_guard lock(m_mutex);
    if (!load && m_locked)
        return false;
    m_trayOpen = !load;
    haltLocked(wave::virtualcard::clockFrames(), AudioMode::Stopped);
    return true;
}

// Has a side effect: once the end is reached it switches the mode to Stopped and stores m_playTo
// as the position. Before that it stores nothing, so m_position stays the frame that belongs to
// m_mark.
int32_t EmulatedDrive::positionLocked(uint64_t now)
{
    if (m_playMode == AudioMode::Playing) {
        // Clock ticks become CD frames at 75 a second; at a line rate of 44100 that is 588 ticks a
        // frame, or 294 with clock=2. A mark later than `now` counts as no time passed, as the
        // unsigned difference would wrap.
        const double frames = double(now > m_mark ? now - m_mark : 0) * m_options.clock
            / (wave::virtualcard::LineRate / 75.0);
        const int64_t pos = m_position + int64_t(frames);
        if (pos >= m_playTo) {
            m_playMode = AudioMode::Stopped;
            m_position = m_playTo;
        } else {
            return int32_t(pos);
        }
    }
    return m_position;
}

// Freezes the position before the mode changes, since positionLocked works out time only while
// Playing. If it finds the play finished, the mode is already Stopped, and a pause does not turn
// it into Paused.
void EmulatedDrive::haltLocked(uint64_t now, AudioMode mode)
{
    if (m_playMode == AudioMode::Playing)
        m_position = positionLocked(now);
    if (m_playMode == AudioMode::Playing || m_playMode == AudioMode::Paused)
        m_playMode = mode;
    m_output->halt(now);
}

// Hands over the current play state, so m_mark, m_position, m_playTo and the clock must be set
// before the call.
void EmulatedDrive::soundLocked()
{
    m_output->play(m_disc, m_mark, m_position, m_playTo, m_options.clock);
}

// `last` is inclusive while m_playTo is the frame after it: playing 0 to 99 stores 100. Only the
// first frame's track has to be audio. A play already under way is replaced.
bool EmulatedDrive::playAudio(int32_t first, int32_t last)
{
    std::lock_guard lock(m_mutex);
    if (!readyLocked() || first < 0 || last < first || last >= m_disc->leadOut())
        return false;
    const DiscTrack *t = m_disc->trackAt(first);
    if (!t || !t->audio())
        return false;
    m_playFrom = first;
    m_playTo = last + 1;
    m_position = first;
    m_mark = wave::virtualcard::clockFrames();
    m_playMode = AudioMode::Playing;
    soundLocked();
    return true;
}

bool EmulatedDrive::pauseAudio()
{
    std::lock_guard lock(m_mutex);
    if (!readyLocked())
        return false;
    haltLocked(wave::virtualcard::clockFrames(), AudioMode::Paused);
    return true;
}

// Play goes on from the position the pause froze. The fresh mark keeps the paused time from
// counting as played. With nothing paused the call succeeds and changes nothing.
bool EmulatedDrive::resumeAudio()
{
    std::lock_guard lock(m_mutex);
    if (!readyLocked())
        return false;
    if (m_playMode == AudioMode::Paused) {
        m_mark = wave::virtualcard::clockFrames();
        m_playMode = AudioMode::Playing;
        soundLocked();
    }
    return true;
}

bool EmulatedDrive::stopAudio()
{
    std::lock_guard lock(m_mutex);
    if (!readyLocked())
        return false;
    haltLocked(wave::virtualcard::clockFrames(), AudioMode::Stopped);
    return true;
}

AudioState EmulatedDrive::audioState()
{
    std::lock_guard lock(m_mutex);
    AudioState s;
    if (m_trayOpen || !m_disc) {
        s.mode = AudioMode::Open;
        return s;
    }
    // Must come before the mode is read, because this call is what notices that a play has reached
    // its end.
    s.position = positionLocked(wave::virtualcard::clockFrames());
    s.mode = m_playMode;
    // A play to the end of the disc stops at the lead-out, where there is no track: with a
    // lead-out of 5000, position 5000 is looked up as 4999 and still names the last track.
    const DiscTrack *t = m_disc->trackAt(std::min(s.position, m_disc->leadOut() - 1));
    s.track = t ? t->number : 0;
    return s;
}

} // namespace platform::cdrom
