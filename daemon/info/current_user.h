// The current Android user.
#pragma once

// The current Android user's id (0 the device owner), asked of the activity
// service through binder; -1 when there is no service, the transaction
// fails or the reply carries an exception.
int getCurrentUserInfo();
