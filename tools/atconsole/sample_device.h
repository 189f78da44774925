// The sample device of the simulated phone: the properties and files that
// the daemon's commands read.
#pragma once

#include "device_sandbox.h"

bool lay_out_sample_device(DeviceSandbox& sandbox);
