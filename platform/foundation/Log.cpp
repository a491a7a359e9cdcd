/*
 * Filters log lines by level and writes them to stderr. The printf-style methods pass their
 * arguments to vwrite, which formats the text and hands it to write, where level and tag are put
 * in front. The level is an atomic, read without the output mutex.
 */
#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace lv {
namespace {

LogLevel levelFromEnv() {
    const char* env = std::getenv("LUMIVO_LOG_LEVEL");
    if (!env) return LogLevel::Info;
    std::string v(env);
    if (v == "debug") return LogLevel::Debug;
    if (v == "warning") return LogLevel::Warning;
    if (v == "error") return LogLevel::Error;
    if (v == "off") return LogLevel::Off;
    // An unknown value, also one in other letter case such as "DEBUG", counts as Info.
    return LogLevel::Info;
}

std::atomic<int>& currentLevel() {
    // Being local to the function, the level is set from the environment on first use, so even a
    // static initialiser elsewhere can log.
    static std::atomic<int> level{static_cast<int>(levelFromEnv())};
    return level;
}

std::mutex& outputMutex() {
    static std::mutex m;
    return m;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    default: return "";
    }
}

} // namespace

void Log::setLevel(LogLevel level) { currentLevel().store(static_cast<int>(level)); }
LogLevel Log::level() { return static_cast<LogLevel>(currentLevel().load()); }
// Off is the highest value, so as the threshold it stops every real level. The second test refuses
// a message given the level Off itself, which would pass the comparison.
bool Log::enabled(LogLevel level) { return static_cast<int>(level) >= currentLevel().load() && level != LogLevel::Off; }

void Log::write(LogLevel level, std::string_view tag, std::string_view message) {
    if (!enabled(level)) return;
    // Trailing newlines in messages (kit diagnostics often carry one) are folded.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
    std::string line;
    line.reserve(message.size() + tag.size() + 16);
    line += '[';
    line += levelName(level);
    line += "] ";
    if (!tag.empty()) {
        line += tag;
        line += ": ";
    }
    line += message;
    line += '\n';
    // The line is complete before the lock is taken; the mutex covers just the write.
    std::lock_guard<std::mutex> lock(outputMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Log::vwrite(LogLevel level, std::string_view tag, const char* fmt, va_list args) {
    if (!enabled(level)) return;
    char stackBuf[512];
    // Formatting uses up a va_list, so the first try takes a copy and leaves args fresh for the
    // second.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    // n does not count the closing null: 511 characters fit the 512-byte buffer, while 512 go to a
    // string of 513 bytes.
    if (static_cast<size_t>(n) < sizeof stackBuf) {
        write(level, tag, std::string_view(stackBuf, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, args);
    big.resize(static_cast<size_t>(n));
    write(level, tag, big);
}

#define LV_LOG_IMPL(name, lvl)                                  \
    void Log::name(std::string_view tag, const char* fmt, ...) { \
        va_list args;                                           \
        va_start(args, fmt);                                    \
        vwrite(lvl, tag, fmt, args);                            \
        va_end(args);                                           \
    }
LV_LOG_IMPL(debug, LogLevel::Debug)
LV_LOG_IMPL(info, LogLevel::Info)
LV_LOG_IMPL(warning, LogLevel::Warning)
LV_LOG_IMPL(error, LogLevel::Error)
#undef LV_LOG_IMPL

} // namespace lv
