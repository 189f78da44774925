// System property reads. On the host the values come from a key=value file
// (platform/src/properties.cpp), read afresh on every call.
#pragma once

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of key (at most PROPERTY_VALUE_MAX - 1 characters and a
// zero byte) into value and returns its length. An unset or empty property
// yields default_value (or an empty text when it is null).
int property_get(const char* key, char* value, const char* default_value);

#ifdef __cplusplus
}
#endif
