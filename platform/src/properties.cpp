// Host properties: "key=value" lines of the file named by
// ANDROID_PROPERTY_FILE, read afresh on every call so that a test can change
// a value between two commands. Without the file every property is unset.
#include <cutils/properties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int copy_value(char* value, const char* text) {
    size_t length = strlen(text);
    size_t n = length < PROPERTY_VALUE_MAX - 1 ? length : PROPERTY_VALUE_MAX - 1;
    memcpy(value, text, n);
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
    size_t key_length = strlen(key);
    while (fgets(line, sizeof(line), f)) {
        size_t length = strlen(line);
        while (length > 0 && line[length - 1] == '\n') line[--length] = 0;
        const char* equals = strchr(line, '=');
        if (!equals || static_cast<size_t>(equals - line) != key_length ||
            memcmp(line, key, key_length) != 0)
            continue;
        const char* value = equals + 1;
        size_t value_length = length - key_length - 1;
        size_t n = value_length < found_size - 1 ? value_length : found_size - 1;
        memcpy(found, value, n);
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
