/*
 * Builds each line whole in memory, then writes and flushes it to standard error under one mutex,
 * so lines from several threads do not mix.
 */
#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace base {

namespace {
std::mutex g_log_mutex;
}

void log_line(std::string_view line)
{
    std::string text = "tarvel-quorbs: ";
    text.append(line);
    text.push_back('\n');
    std::lock_guard lock(g_log_mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void log(std::string_view area, std::string_view message)
{
    std::string line(area);
    if (!area.empty())
        line.append(": ");
    line.append(message);
    log_line(line);
}

}
