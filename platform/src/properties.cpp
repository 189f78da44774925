// Host properties: "key=value" lines of the file named by
// ANDROID_PROPERTY_FILE, read afresh on every call so that a test can change
// a value between two commands. Without the file every property is unset.
#include <cutils/properties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int copy_value(char* value, std::string_view text) {
    size_t n = text.size() < PROPERTY_VALUE_MAX - 1 ? text.size() : PROPERTY_VALUE_MAX - 1;
    memcpy(value, text.data(), n);
    value[n] = 0;
    return static_cast<int>(n);
}

// Finds key in the property file; the last line naming it wins.
bool lookup(const char* key, char* found, size_t found_size) {
    const char* path = getenv("ANDROID_PROPERTY_FILE");
    if (!path || !*path)
        return false;
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    bool hit = false;
    char line[1024];
    std::string_view wanted(key);
    while (fgets(line, sizeof(line), f)) {
        std::string_view l(line);
        while (!l.empty() && (l.back() == '\n')) l.remove_suffix(1);
        size_t eq = l.find('=');
        if (eq == std::string_view::npos || l.substr(0, eq) != wanted)
            continue;
        std::string_view v = l.substr(eq + 1);
        size_t n = v.size() < found_size - 1 ? v.size() : found_size - 1;
        memcpy(found, v.data(), n);
        found[n] = 0;
        hit = true;
    }
    fclose(f);
    return hit;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
    char found[PROPERTY_VALUE_MAX];
    if (key && lookup(key, found, sizeof(found)) && found[0])
        return copy_value(value, found);
    if (default_value)
        return copy_value(value, default_value);
    value[0] = 0;
    return 0;
}
