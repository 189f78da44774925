// The daemon's log switch and its two log levels. Every message goes to the
// Android log under the tag "tramix", and only while debug_level is not 0.
#pragma once

#include <android/log.h>

extern unsigned char debug_level;

#define TRAMIX_LOG_TAG "tramix"

#define LOGD(...)                                                                \
    do {                                                                         \
        if (debug_level)                                                         \
            __android_log_print(ANDROID_LOG_DEBUG, TRAMIX_LOG_TAG, __VA_ARGS__); \
    } while (0)

#define LOGE(...)                                                                \
    do {                                                                         \
        if (debug_level)                                                         \
            __android_log_print(ANDROID_LOG_ERROR, TRAMIX_LOG_TAG, __VA_ARGS__); \
    } while (0)
