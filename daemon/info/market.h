// Market probes shared by the handlers: the sales, region and country codes
// from the customer file.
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
