// The channel's log: error priority under the tag "Ovrel".
#pragma once

#include <android/log.h>

#define KCHANNEL_LOG_TAG "Ovrel"
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, KCHANNEL_LOG_TAG, __VA_ARGS__)
