#pragma once

#include "platform/winmsg/Messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What one message looks like on a window's socket. Internal to the message
// layer; tests use it to speak to a window the way a stranger would.
//
// Request: "TMW1", u32 body length, then the body: u8 kind (1 send, 2 post),
// u8 message form (0 plain number: u32; 1 registered: u16 length + name),
// then wParam and lParam, each u8 form (0 number: u64; 1 atom: u16 length +
// text). A send a handler took is answered with "TMWR" and the i64 result;
// any other send, and a post, is not.
// Integers are little-endian.
namespace winmsg::wire {

enum class Kind : std::uint8_t { Send = 1, Post = 2 };

struct Arg {
    bool isAtom = false;
    std::uint64_t value = 0;  // plain number
    std::string text;         // atom text
};

struct Frame {
    Kind kind = Kind::Send;
    bool registered = false;
    Msg number = 0;    // plain message
    std::string name;  // registered message
    Arg wParam;
    Arg lParam;
};

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kMaxBody = 4096;
inline constexpr size_t kReplySize = 12;

std::string encode(const Frame &frame);
// The body length a header announces; nothing for a bad magic or a body
// over kMaxBody.
std::optional<size_t> bodySize(std::string_view header);
std::optional<Frame> decodeBody(std::string_view body);

std::string encodeReply(LResult result);
std::optional<LResult> decodeReply(std::string_view reply);

} // namespace winmsg::wire
