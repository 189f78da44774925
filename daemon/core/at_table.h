// The fixed table of 54 AT commands and its lookup.
#pragma once

#include "at_handler.h"

constexpr int DATA_PATH_DEFAULT = -1;           // no row matched: "NA"
constexpr int DATA_PATH_DR_DEVICE_MANAGER = 0;  // forwarded to the service application
constexpr int DATA_PATH_INTERNAL = 2;           // answered by the row's handler

constexpr int AT_COMMAND_FIELD = 100;
constexpr int AT_COMMAND_COUNT = 54;

struct AtCommandEntry {
    char command[AT_COMMAND_FIELD];
    int command_length;
    char response_prefix[AT_COMMAND_FIELD];
    AtHandler handler;
    int path;
};

extern const AtCommandEntry at_command_table[AT_COMMAND_COUNT];

// Skips leading CR LF pairs of text, then finds the row whose command begins
// the text (letter case ignored). On a match stores the row in *index and its
// command length in *length and returns its path; otherwise stores -1 in
// *index and returns DATA_PATH_DEFAULT.
int find_path(const char* text, int* length, int* index);

// Compares the first n bytes of a and b without regard to letter case: 0 when
// equal, else the difference of the first differing lowered bytes; -1 when
// no working memory could be had.
int compare_at_command(const char* a, const char* b, int n);
