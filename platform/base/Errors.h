#pragma once

#include <exception>
#include <string>

namespace platform {

// The text of a caught exception: its what() or "Unknown error".
std::string exceptionText(const std::exception_ptr &error);

} // namespace platform
