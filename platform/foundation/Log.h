#pragma once
// One small logger for the whole program: plain console output with levels.
// Thread-safe; each call writes one whole line to stderr.
#include <cstdarg>
#include <string_view>

namespace lv {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

class Log {
public:
    // Lines below this level are dropped. Default Info; LUMIVO_LOG_LEVEL=debug|info|warning|error|off.
    static void setLevel(LogLevel level);
    static LogLevel level();
    static bool enabled(LogLevel level);

    static void write(LogLevel level, std::string_view tag, std::string_view message);
    static void debug(std::string_view tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static void info(std::string_view tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static void warning(std::string_view tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static void error(std::string_view tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static void vwrite(LogLevel level, std::string_view tag, const char* fmt, va_list args);
};

} // namespace lv
