/*
 * Records a variable's present value before each change and writes the records back on
 * destruction.
 */
#pragma once

// Variables a test sets or removes, each put back as it was when the object
// goes, last change first.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        // With A=1, setting 2 and then 3 records 1 and 2; walking backwards restores 2 and then 1,
        // the value A began with.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void set(const char *name, const std::string &value)
    {
        save(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char *name)
    {
        save(name);
        ::unsetenv(name);
    }

private:
    void save(const char *name)
    {
        const char *old = std::getenv(name);
        // The old text is copied because the change that follows may invalidate getenv's pointer;
        // nullopt marks a variable that did not exist.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace testsupport
