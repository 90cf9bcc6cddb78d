/*
 * Builds a job from one CR-separated text by cutting fields off its front, so the order of the
 * calls is the order of the fields.
 */
#include "encoder/protocol/AtomJob.h"

#include "encoder/protocol/JobFile.h"

namespace encoder {

bool splitFirstLine(std::string &text, std::string &field)
{
    size_t cr = text.find('\r');
    if (cr == std::string::npos || cr == 0)
        return false;
    field = text.substr(0, cr);
    text.erase(0, cr + 1);
    return true;
}

std::optional<AtomJob> parseAtomJob(std::string text)
{
    std::string index;
    AtomJob job;
    if (!splitFirstLine(text, index))
        return std::nullopt;
    auto value = parseInteger(index);
    if (!value)
        return std::nullopt;
    job.flavorIndex = *value;
    if (!splitFirstLine(text, job.title) || !splitFirstLine(text, job.author) || !splitFirstLine(text, job.copyright)
        || !splitFirstLine(text, job.wavPath))
        return std::nullopt;
    // What is left is the output path, any further CRs included; unlike the five fields before it,
    // it may be empty.
    job.raPath = std::move(text);
    return job;
}

} // namespace encoder
