// The argument parsers of the control commands that take arguments, apart
// from what the commands then do (so that they can be checked on their own).
// Each reads the blank-delimited word after the command's "=" of the first
// length bytes of buffer.
#pragma once

#include <cstddef>

// "AT+SUDDLMOD=0,<mode>": 0 with the mode (cut to 9 characters), -1 when
// refused (length of 300 or more, first token not "0", not two tokens).
constexpr size_t SUD_MODE_SIZE = 10;
int parse_sud_args(const char* buffer, int length, char (&mode)[SUD_MODE_SIZE]);

// "AT+DISSTRNO=0,<msg1>,<msg2>,<index>": 0 with the four tokens (each cut to
// 29 characters; msg1 and msg2 letters only, index digits only),
// -1 when refused.
constexpr size_t DISSTRNO_TOKEN_SIZE = 30;
int parse_disstrno_args(const char* buffer, int length, char (&tokens)[4][DISSTRNO_TOKEN_SIZE]);

// "AT+INITTEST=1,0,0": 0 for exactly these three tokens, -1 otherwise.
int parse_inittest_args(const char* buffer, int length);

// "AT+REACTIVE=<attr>...": what the word asks for. key holds the unlock
// key of REACTIVE_ACCEPT and REACTIVE_COMPLETE ("2,0,<key>", "2,1,<key>").
constexpr size_t REACTIVE_WORD_SIZE = 513;  // 512 characters and the zero
enum ReactiveRequest {
    REACTIVE_NONE,      // an attribute other than 1 and 2: no reply text
    REACTIVE_STATUS,    // attribute 1: the status query checks the word
    REACTIVE_ACCEPT,    // first unlock step
    REACTIVE_COMPLETE,  // second unlock step
    REACTIVE_INVALID,   // attribute 2 with another step
};
ReactiveRequest parse_reactive_args(const char* buffer, int length,
                                    char (&word)[REACTIVE_WORD_SIZE],
                                    char (&key)[REACTIVE_WORD_SIZE]);
