#pragma once

#include <optional>
#include <string>

// A whole job in one text, as message 1455 carries it in an atom: flavor
// index, title, author, copyright, WAV path and output path separated by CR
// (the output path is everything after the fifth CR).
namespace encoder {

struct AtomJob {
    int flavorIndex = 0;
    std::string title, author, copyright, wavPath, raPath;
};

// Takes the text before the first CR into `field` and leaves the rest in
// `text`. False, with `text` unchanged, when there is no CR or the field
// would be empty.
bool splitFirstLine(std::string &text, std::string &field);

// The job, or nothing when the text has fewer than five CRs, an empty field
// among the first five, or a first field that is no integer.
std::optional<AtomJob> parseAtomJob(std::string text);

} // namespace encoder
