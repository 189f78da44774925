// Status codes of the platform's utilities and binder calls.
#pragma once

#include <cstdint>

namespace android {

using status_t = int32_t;

enum : status_t {
    OK = 0,
    NO_ERROR = 0,
    UNKNOWN_ERROR = INT32_MIN,
    NO_MEMORY = -12,
    BAD_VALUE = -22,
    NAME_NOT_FOUND = -2,
    DEAD_OBJECT = -32,
    UNKNOWN_TRANSACTION = -74,
};

}  // namespace android
