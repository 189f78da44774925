// The OEM hook's log: the tag "OvrelOEM", error priority for failures and
// info priority for the registration line.
#pragma once

#include <android/log.h>

#define OEM_LOG_TAG "OvrelOEM"
#define OEM_LOGI(...) __android_log_print(ANDROID_LOG_INFO, OEM_LOG_TAG, __VA_ARGS__)
#define OEM_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, OEM_LOG_TAG, __VA_ARGS__)
