#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/prompt.h"
#include "base/report.h"

namespace modfix::testing {

// A report that keeps every line, and the files that error pairs named.
class RecordingReport final : public Report {
public:
    void line(std::string_view text) override { lines.emplace_back(text); }
    void failed(const std::filesystem::path& file, std::string_view description) override
    {
        failed_files.push_back(file);
        failure_descriptions.emplace_back(description);
    }

    std::vector<std::string> lines;
    std::vector<std::filesystem::path> failed_files;
    std::vector<std::string> failure_descriptions;  // beside failed_files
};

// A prompt that answers from a script, and then with the end of input. Each
// question goes to `report` with its answer, as a console shows them.
class ScriptedPrompt final : public Prompt {
public:
    ScriptedPrompt(Report& report, std::vector<std::string> answers) : report_(report), answers_(std::move(answers)) {}

    std::optional<std::string> ask(std::string_view question) override
    {
        if (next_ == answers_.size()) {
            pending_ = std::string(question);
            return std::nullopt;
        }
        report_.line(std::string(question) + "<" + answers_[next_] + ">");
        return answers_[next_++];
    }

    // The question that found the end of input, if any.
    [[nodiscard]] const std::string& unanswered() const { return pending_; }

private:
    Report& report_;
    std::vector<std::string> answers_;
    std::size_t next_ = 0;
    std::string pending_;
};

}  // namespace modfix::testing
