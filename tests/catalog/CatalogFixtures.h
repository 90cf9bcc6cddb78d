#pragma once

#include "catalog/CDInfoManager.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace catalogtest {

// Records what a store asked of the copy-progress window; sets Cancelled
// after a chosen number of per-file steps.
class RecordingProgress : public TCopyProgress {
public:
    explicit RecordingProgress(int cancelAfterFileSteps = -1) : m_cancelAfter(cancelAfterFileSteps) {}
    void SetFileName(const std::string &name) override { events.push_back("name " + name); }
    void StartFile(int steps) override { events.push_back("start " + std::to_string(steps)); }
    void StepFile() override
    {
        events.push_back("step");
        if (++m_fileSteps == m_cancelAfter)
            m_cancelled = true;
    }
    void StepOverall() override { events.push_back("overall"); }
    bool Cancelled() const override { return m_cancelled; }
    void ProcessPendingEvents() override { events.push_back("events"); }

    std::vector<std::string> events;
    int count(const std::string &event) const;

private:
    int m_cancelAfter;
    int m_fileSteps = 0;
    bool m_cancelled = false;
};

// A title file whose sections stand in the given order, each with an Author
// that names its id ("a<id>") and Seconds <id> * 10.
std::string titleFileText(const std::vector<std::string> &ids);

// A file of `size` bytes whose bytes differ from chunk to chunk.
void writePattern(const std::filesystem::path &path, size_t size);

} // namespace catalogtest
