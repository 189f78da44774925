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

// Copies into destination the text between the first open_tag and the next
// close_tag of the file at path; destination is left empty when the file or
// a tag is missing.
void get_customer(const char* open_tag, const char* close_tag, char* destination, const char* path);

// Appends the PC-sync application's phone lock status to the reply buffer;
// the buffer's new length, or a negative result.
int dr_process_get_lock_status(char* buffer, int length);

// Appends the PC-sync application's IT policy lock status to the reply
// buffer; the buffer's new length, or a negative result.
int dr_process_get_itpoicy_lock_status(char* buffer, int length);

// The current Android user's id, asked of the activity service through
// binder; a negative result when it cannot be asked.
int getCurrentUserInfo();
