// Reads the host log back into its records: the level letter, tag, process id
// and the text exactly as the caller passed it (platform/src/log.cpp writes
// one line "P/tag(pid): text" per message, with \\, \n, \r, \t and \xNN
// standing for the bytes that it escapes).
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

struct LogRecord {
    char level = '?';
    std::string tag;
    int pid = 0;
    std::string text;
};

// The text of one line's escaped part; false when the line holds an escape
// that the log never writes.
inline bool unescape_log_text(const std::string& escaped, std::string& text) {
    text.clear();
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i >= escaped.size())
            return false;
        switch (escaped[i]) {
            case '\\':
                text += '\\';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'x': {
                if (i + 2 >= escaped.size() ||
                    !isxdigit(static_cast<unsigned char>(escaped[i + 1])) ||
                    !isxdigit(static_cast<unsigned char>(escaped[i + 2])))
                    return false;
                text += static_cast<char>(strtol(escaped.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// One record per line of log; a line that is not a record is given back
// whole as the text of a record of level '?'.
inline std::vector<LogRecord> parse_log_records(const std::string& log) {
    std::vector<LogRecord> records;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 1;
        LogRecord r;
        size_t open = line.find('(');
        size_t close = line.find("): ", open == std::string::npos ? 0 : open);
        if (line.size() < 2 || line[1] != '/' || open == std::string::npos ||
            close == std::string::npos || !unescape_log_text(line.substr(close + 3), r.text)) {
            r.text = line;
            records.push_back(r);
            continue;
        }
        r.level = line[0];
        r.tag = line.substr(2, open - 2);
        r.pid =
            static_cast<int>(strtol(line.substr(open + 1, close - open - 1).c_str(), nullptr, 10));
        records.push_back(r);
    }
    return records;
}
