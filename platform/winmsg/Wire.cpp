/*
 * Turns a Frame or a handler's result into bytes and back. The put helpers append fields to a
 * string, and Reader takes them off a view in the same order, so encode and decodeBody must change
 * together. A receiver passes the eight header bytes to bodySize first, then hands a body of that
 * length to decodeBody. Malformed input yields nullopt.
 */
#include "platform/winmsg/Wire.h"

#include <cstring>

namespace winmsg::wire {

namespace {

constexpr char kMagic[4] = {'T', 'M', 'W', '1'};
constexpr char kReplyMagic[4] = {'T', 'M', 'W', 'R'};

void putInt(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putText(std::string &out, std::string_view text)
{
    putInt(out, text.size(), 2);
    out.append(text);
}

void putArg(std::string &out, const Arg &arg)
{
    out.push_back(arg.isAtom ? 1 : 0);
    if (arg.isAtom)
        putText(out, arg.text);
    else
        putInt(out, arg.value, 8);
}

class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}

    // Checks the length before touching anything, so a failed read leaves both the value and the
    // position as they were. Low byte first: 2C 01 read as two bytes gives 0x2C + (0x01 << 8) =
    // 300.
    bool getInt(std::uint64_t &value, int bytes)
    {
        if (m_data.size() < static_cast<size_t>(bytes))
            return false;
        value = 0;
        // The cast to unsigned char keeps bytes from 0x80 up from sign-extending over the higher
        // bits.
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(m_data[i])) << (8 * i);
        m_data.remove_prefix(bytes);
        return true;
    }

    // On a short text the two length bytes are already consumed, so the caller must give up on the
    // whole body.
    bool getText(std::string &text)
    {
        std::uint64_t size = 0;
        if (!getInt(size, 2) || m_data.size() < size)
            return false;
        text.assign(m_data.substr(0, size));
        m_data.remove_prefix(size);
        return true;
    }

    bool getArg(Arg &arg)
    {
        std::uint64_t form = 0;
        if (!getInt(form, 1) || form > 1)
            return false;
        arg.isAtom = form == 1;
        return arg.isAtom ? getText(arg.text) : getInt(arg.value, 8);
    }

    bool atEnd() const { return m_data.empty(); }

private:
    std::string_view m_data;
};

} // namespace

std::string encode(const Frame &frame)
{
    std::string body;
    body.push_back(static_cast<char>(frame.kind));
    body.push_back(frame.registered ? 1 : 0);
    if (frame.registered)
        putText(body, frame.name);
    else
        putInt(body, frame.number, 4);
    putArg(body, frame.wParam);
    putArg(body, frame.lParam);

    std::string out(kMagic, sizeof kMagic);
    // The length counts the body alone, without the eight header bytes. A plain message with two
    // number arguments gives 1 + 1 + 4 + 9 + 9 = 24.
    putInt(out, body.size(), 4);
    return out + body;
}

std::optional<size_t> bodySize(std::string_view header)
{
    if (header.size() < kHeaderSize || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    Reader r(header.substr(4));
    std::uint64_t size = 0;
    // Cannot fail: the size check above leaves at least four bytes after the magic.
    r.getInt(size, 4);
    if (size > kMaxBody)
        return std::nullopt;
    return size;
}

std::optional<Frame> decodeBody(std::string_view body)
{
    Reader r(body);
    Frame f;
    std::uint64_t kind = 0, form = 0;
    // The kind is checked before the cast below, so a decoded Frame holds only Send or Post.
    if (!r.getInt(kind, 1) || (kind != 1 && kind != 2) || !r.getInt(form, 1) || form > 1)
        return std::nullopt;
    f.kind = static_cast<Kind>(kind);
    f.registered = form == 1;
    if (f.registered) {
        if (!r.getText(f.name))
            return std::nullopt;
    } else {
        std::uint64_t number = 0;
        if (!r.getInt(number, 4))
            return std::nullopt;
        f.number = static_cast<Msg>(number);
    }
    // Bytes left over after lParam make the body invalid too.
    if (!r.getArg(f.wParam) || !r.getArg(f.lParam) || !r.atEnd())
        return std::nullopt;
    return f;
}

std::string encodeReply(LResult result)
{
    std::string out(kReplyMagic, sizeof kReplyMagic);
    // A negative result survives the trip: -1 travels as eight FF bytes and decodeReply casts it
    // back.
    putInt(out, static_cast<std::uint64_t>(result), 8);
    return out;
}

std::optional<LResult> decodeReply(std::string_view reply)
{
    if (reply.size() != kReplySize || std::memcmp(reply.data(), kReplyMagic, sizeof kReplyMagic) != 0)
        return std::nullopt;
    Reader r(reply.substr(4));
    std::uint64_t value = 0;
    r.getInt(value, 8);
    return static_cast<LResult>(value);
}

} // namespace winmsg::wire
