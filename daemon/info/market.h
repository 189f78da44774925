// Market probes shared by the handlers: the sales, region and country codes
// from the customer file, the PC-sync application's lock-status files and
// the current Android user.
#pragma once

// Market flags set by init_Feature(); 0 until it has run.
extern int Salescode;
extern int Regioncode;
extern int Countrycode;

// Reads the customer file once and sets Salescode, Regioncode and
// Countrycode.
void init_Feature();

// Copies into destination (200 bytes) the text between open_tag and
// close_tag on the first line of the file at path that holds open_tag; the
// closing tag must be on that line. Destination is left as it was when the
// file, the line or the closing tag is missing; a longer text is cut to 199.
void get_customer(const char* open_tag, const char* close_tag, char* destination, const char* path);

// Reads the PC-sync application's screen-lock answer file into buffer
// (length bytes, at most length - 1 of them read, so it ends in a zero).
// 1 when the file opened, 0 (buffer unchanged) when not. count, when given,
// receives the number of bytes read (zero bytes among them count too), or
// length for a file of length bytes or more: an answer is whole and exact
// only when count is its length.
int dr_process_get_lock_status(char* buffer, int length, int* count = nullptr);

// The same for the PC-sync application's IT-policy answer file.
int dr_process_get_itpoicy_lock_status(char* buffer, int length, int* count = nullptr);

// The current Android user's id (0 the device owner), asked of the activity
// service through binder; -1 when there is no service, the transaction
// fails or the reply carries an exception.
int getCurrentUserInfo();
