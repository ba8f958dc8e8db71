/*
 * Keeps messages without a line break in the caller's list and writes them with one. Joining lists
 * writes nothing, so that a stage's messages don't appear on the console a second time.
 */
#include "app/log_message.h"

#include "io/console.h"

namespace modfix {

void log_message(MessageList& messages, const std::string& message)
{
    messages.push_back(message);
    std::string line = message;
    line.push_back('\n');
    write_output(line);
}

void report_failure(MessageList& messages, const std::string& heading, const std::string& description)
{
    log_message(messages, heading);
    log_message(messages, description);
}

void append_messages(MessageList& messages, const MessageList& stage_messages)
{
    messages.insert(messages.end(), stage_messages.begin(), stage_messages.end());
}

}  // namespace modfix
