// Every line of the capture library goes to the Android log at VERBOSE under
// the tag "QuarnCaptureImage".
#pragma once

#include <android/log.h>

#include "pixdump.h"

#define CAPTURE_LOG(...) __android_log_print(ANDROID_LOG_VERBOSE, pixdump::LOG_TAG, __VA_ARGS__)
