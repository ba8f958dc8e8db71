#pragma once

#include <string>
#include <vector>

namespace modfix {

// The ordered texts that one routine reported.
using MessageList = std::vector<std::string>;

// Appends `message` to `messages` and writes it, with a line break, to
// standard output at once.
void log_message(MessageList& messages, const std::string& message);

// Reports a failure in the two-message form: `heading` (the line that names
// the file, such as "Error processing file: {name}"), then `description`, the
// error's own text, as a message of its own.
void report_failure(MessageList& messages, const std::string& heading, const std::string& description);

// Appends the messages of a stage to its caller's list (they were printed
// already when the stage reported them).
void append_messages(MessageList& messages, const MessageList& stage_messages);

}  // namespace modfix
